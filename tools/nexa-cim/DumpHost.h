#pragma once
// The "dump-host" verb of nexa-cim: writes the host the tool runs on as a
// host description, so that a machine can be captured for a bug report and
// loaded anywhere with --host.

#include <CLI/CLI.hpp>

#include <iosfwd>
#include <string>

#include "platform/model/Model.h"

namespace nexa::tool {

struct DumpHostOptions {
    std::string output;  // empty: standard output
};

// Adds "dump-host [-o,--output FILE]".
CLI::App* addDumpHostCommand(CLI::App& app, DumpHostOptions& options);

// Writes `host` to the file or to `out`; problems go to `err`. Exit status
// 0, 1 when the host cannot be written as a description or the file cannot
// be written.
int dumpHost(const model::HostModel& host, const DumpHostOptions& options, std::ostream& out, std::ostream& err);

}  // namespace nexa::tool
