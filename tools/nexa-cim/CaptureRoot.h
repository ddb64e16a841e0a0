#pragma once
// The "capture-root" verb of nexa-cim: copies what the Linux host reads of
// this machine into a folder, which `--host linux:FOLDER` reads anywhere.

#include <CLI/CLI.hpp>

#include <iosfwd>
#include <string>

namespace nexa::tool {

struct CaptureRootOptions {
    std::string folder;
    std::string from = "/";  // a folder laid out like "/" instead of this machine
    bool noSmart = false;
};

// Adds "capture-root FOLDER [--from FOLDER] [--no-smart]".
CLI::App* addCaptureRootCommand(CLI::App& app, CaptureRootOptions& options);

// Exit status 0, or 1 when the folder cannot be made; what was left out
// goes to `err`.
int captureRoot(const CaptureRootOptions& options, std::ostream& out, std::ostream& err);

}  // namespace nexa::tool
