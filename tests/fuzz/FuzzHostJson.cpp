// Host descriptions: any text either loads or is refused with the loader's
// own error; no other exception and no crash. A description the loader
// accepts must keep the naming rules, checked here apart from the loader:
// no name of a kind holds a control character, and no two names of a kind
// are equal once trailing blanks are dropped.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sim/HostLoader.h"

namespace {

void breaksRule(const char* kind, const std::string& name, const char* rule) {
    std::fprintf(stderr, "the loader accepted %s \"", kind);
    for (unsigned char c : name) std::fprintf(stderr, c < 0x20 || c >= 0x7f ? "\\x%02x" : "%c", c);
    std::fprintf(stderr, "\", which %s\n", rule);
    std::abort();
}

void checkNames(const char* kind, const std::vector<std::string>& names) {
    std::set<std::string> seen;
    for (const std::string& name : names) {
        for (unsigned char c : name)
            if (c < 0x20 || c == 0x7f) breaksRule(kind, name, "holds a control character");
        std::string key = name;
        while (!key.empty() && key.back() == ' ') key.pop_back();
        if (!seen.insert(key).second) breaksRule(kind, name, "equals another once trailing blanks are dropped");
    }
}

template <class Objects, class Name>
std::vector<std::string> namesOf(const Objects& objects, Name name) {
    std::vector<std::string> names;
    for (const auto& object : objects) names.push_back(name(object));
    return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    nexa::model::HostModel host;
    try {
        host = nexa::sim::loadHostJson(text, "fuzz.json");
    } catch (const nexa::sim::HostDescriptionError&) {
        return 0;
    } catch (...) {
        std::abort();
    }
    checkNames("an adapter name", namesOf(host.adapters, [](const auto& a) { return a.name; }));
    checkNames("a LUN name", namesOf(host.luns, [](const auto& l) { return l.name; }));
    checkNames("a path runtime name", namesOf(host.paths, [](const auto& p) { return p.runtimeName; }));
    checkNames("a datastore id", namesOf(host.datastores, [](const auto& d) { return d.id; }));
    return 0;
}
