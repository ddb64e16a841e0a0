// Writes the description of a generated host with N objects of each kind,
// for `nexa-cim --host FILE` or NEXA_SIM_HOST=FILE.

#include <CLI/CLI.hpp>

#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "platform/sim/HostGenerator.h"
#include "tools/common/Documentation.h"
#include "tools/common/PrivateFile.h"

// Parses the options, refuses a terminal as implicit output, then builds the whole host JSON in
// memory. The JSON goes to standard output or to a private file.
int main(int argc, char** argv) {
    CLI::App app{"Write the JSON description of a simulated host with N adapters, N LUNs (4 paths each), "
                 "N datastores and N of each virtual-volume object.",
                 "nexa-gen-host"};
    std::size_t size = 1000;
    std::string output = "-";
    // Sizes run from 1 to 16777216 (1 << 24) objects per kind.
    app.add_option("-n,--size", size, "objects of each kind (default: 1000)")->check(CLI::Range(std::size_t{1}, std::size_t{1} << 24));
    auto* outputOption = app.add_option(
        "-o,--output", output, "file to write; - for standard output (the default, unless it is a terminal); made anew with mode 0600, "
        "replacing a regular file of that name; anything else there is refused");
    // Returning an empty string accepts the value; "-o ''" is refused.
    outputOption->check([](const std::string& value) { return value.empty() ? std::string("needs a file name") : std::string(); });
    app.set_version_flag("--version", NEXA_VERSION, "print the version and exit");
    app.footer("Example:\n  nexa-gen-host --size 1000 --output big.json && nexa-cim --host big.json ein NEXA_SCSIPath");
    nexa::tool::ToolDocs docs;
    docs.version = NEXA_VERSION;
    docs.seeAlso = {"nexa-cim(1)"};
    nexa::tool::addDocumentationFlags(app, docs);
    // app.exit gives 0 for --help and --version, so those end with 0, and other parse errors end
    // with 2.
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // Bad arguments end with 2, as in nexa-cim.
        return app.exit(e) == 0 ? 0 : 2;
    }

    // Megabytes of JSON are no use on a screen; "--output -" still asks for it.
    if (outputOption->count() == 0 && isatty(STDOUT_FILENO) == 1) {
        // Only an implicit standard output is refused; an explicit "--output -" still writes to a
        // terminal.
        std::fprintf(stderr, "nexa-gen-host: standard output is a terminal: give --output FILE, or redirect it\n");
        return 2;
    }
    const std::string text = nexa::sim::generateHostJson(size);
    if (output == "-") {
        std::cout.write(text.data(), static_cast<std::streamsize>(text.size()));
        std::cout.flush();
        // Checking after the flush also catches write errors that were buffered until then.
        if (!std::cout) {
            std::fprintf(stderr, "nexa-gen-host: cannot write to standard output\n");
            return 1;
        }
        return 0;
    }
    // writePrivateFile answers an empty string on success, otherwise the reason it failed.
    if (const std::string why = nexa::tool::writePrivateFile(output, text); !why.empty()) {
        std::fprintf(stderr, "nexa-gen-host: cannot write %s: %s\n", output.c_str(), why.c_str());
        return 1;
    }
    return 0;
}
