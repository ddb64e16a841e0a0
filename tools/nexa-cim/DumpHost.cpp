#include "tools/nexa-cim/DumpHost.h"

#include <fstream>
#include <ostream>

#include "platform/sim/HostWriter.h"

namespace nexa::tool {

namespace {
constexpr int kFailed = 1;
}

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
        return kFailed;
    }
    if (options.output.empty()) {
        out << text << std::flush;
        return out ? 0 : kFailed;
    }
    std::ofstream file(options.output, std::ios::binary | std::ios::trunc);
    file << text;
    file.close();
    if (!file) {
        err << "nexa-cim: cannot write " << options.output << "\n";
        return kFailed;
    }
    return 0;
}

}  // namespace nexa::tool
