/*
 * Registers the dump-host verb and runs it: the host model is turned into JSON text, which goes to
 * standard output or, with -o, through writePrivateFile to a file.
 */
#include "tools/nexa-cim/DumpHost.h"

#include <ostream>

#include "platform/sim/HostWriter.h"
#include "tools/common/PrivateFile.h"
#include "tools/nexa-cim/Failure.h"

namespace nexa::tool {

CLI::App* addDumpHostCommand(CLI::App& app, DumpHostOptions& options) {
    auto* verb = app.add_subcommand("dump-host", "write the host in use as a host description (JSON)");
    // -o as nexa-gen-host spells it; here it names the file, not a format.
    verb->add_option("-o,--output", options.output,
                     "file to write (default: standard output); made anew with mode 0600, replacing a regular "
                     "file of that name; anything else there is refused")
        ->check([](const std::string& value) { return value.empty() ? std::string("needs a file name") : std::string(); });
    return verb;
}

int dumpHost(const model::HostModel& host, const DumpHostOptions& options, std::ostream& out, std::ostream& err) {
    std::string text;
    try {
        text = sim::writeHostJson(host);
    } catch (const sim::HostWriteError& e) {
        err << "nexa-cim: " << e.what() << "\n";
        return kRequestFailed;
    }
    if (options.output.empty()) {
        out << text << std::flush;
        // The stream's state after the flush tells whether the text was written; a failed write
        // gives kRequestFailed.
        return out ? 0 : kRequestFailed;
    }
    if (const std::string why = writePrivateFile(options.output, text); !why.empty()) {
        err << "nexa-cim: cannot write " << options.output << ": " << why << "\n";
        return kRequestFailed;
    }
    return 0;
}

}  // namespace nexa::tool
