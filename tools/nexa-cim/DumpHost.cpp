#include "tools/nexa-cim/DumpHost.h"

#include <fstream>
#include <ostream>

#include "platform/sim/HostWriter.h"
#include "tools/nexa-cim/Failure.h"

namespace nexa::tool {

CLI::App* addDumpHostCommand(CLI::App& app, DumpHostOptions& options) {
    auto* verb = app.add_subcommand("dump-host", "write the host in use as a host description (JSON)");
    verb->add_option("--output", options.output, "file to write (default: standard output)")
        ->check([](const std::string& value) { return value.empty() ? std::string("needs a file name") : std::string(); });
    return verb;
}

int dumpHost(const sim::HostModel& host, const DumpHostOptions& options, std::ostream& out, std::ostream& err) {
    std::string text;
    try {
        text = sim::writeHostJson(host);
    } catch (const sim::HostWriteError& e) {
        err << "nexa-cim: " << e.what() << "\n";
        return kRequestFailed;
    }
    if (options.output.empty()) {
        out << text << std::flush;
        return out ? 0 : kRequestFailed;
    }
    std::ofstream file(options.output, std::ios::binary | std::ios::trunc);
    file << text;
    file.close();
    if (!file) {
        err << "nexa-cim: cannot write " << options.output << "\n";
        return kRequestFailed;
    }
    return 0;
}

}  // namespace nexa::tool
