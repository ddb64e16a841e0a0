/*
 * Registers the capture-root verb and runs it: the parsed options are copied into the Linux
 * capture's own options, the capture is run, and its counts are printed, with every entry it
 * skipped going to the error stream.
 */
#include "tools/nexa-cim/CaptureRoot.h"

#include <ostream>
#include <stdexcept>

#include "platform/linux/Capture.h"
#include "tools/nexa-cim/Failure.h"

namespace nexa::tool {

CLI::App* addCaptureRootCommand(CLI::App& app, CaptureRootOptions& options) {
    auto* verb = app.add_subcommand("capture-root",
                                    "copy what the Linux host reads of this machine, libvirt's domains "
                                    "included, into a new folder, for --host linux:FOLDER elsewhere");
    verb->add_option("FOLDER", options.folder, "the folder to make (it must not exist, or be empty)")->required();
    verb->add_option("--from", options.from, "a folder laid out like / to copy instead of this machine");
    verb->add_flag("--no-smart", options.noSmart, "do not ask smartctl for the local disks' SMART data");
    return verb;
}

int captureRoot(const CaptureRootOptions& options, std::ostream& out, std::ostream& err) {
    linuxhost::CaptureOptions capture;
    capture.folder = options.folder;
    capture.root = options.from;
    capture.runSmartctl = !options.noSmart;
    linuxhost::CaptureReport report;
    try {
        // Any exception from the capture ends the verb with kRequestFailed and its message;
        // nothing is printed to out then.
        report = linuxhost::captureRoot(capture);
    } catch (const std::exception& e) {
        err << "nexa-cim: " << e.what() << "\n";
        return kRequestFailed;
    }
    // Skipped entries are warnings only; the verb still answers 0 after listing them.
    for (const auto& line : report.skipped) err << "nexa-cim: left out " << line << "\n";
    out << options.folder << ": " << report.files << " files, " << report.links << " links, " << report.folders
        << " folders; read it with --host linux:" << options.folder << "\n";
    return 0;
}

}  // namespace nexa::tool
