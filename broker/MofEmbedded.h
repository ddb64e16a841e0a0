#pragma once
// The schema MOF files compiled into the broker library; the definition is
// generated at build time from mof/*.mof.

#include <span>
#include <string_view>

namespace nexa::broker::detail {

struct EmbeddedMof {
    std::string_view file;  // relative to the source tree, e.g. "mof/NEXA_Core.mof"
    std::string_view text;
};

// In load order: every file's superclasses come from files before it.
std::span<const EmbeddedMof> embeddedMof();

}  // namespace nexa::broker::detail
