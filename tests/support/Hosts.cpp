// The bodies of Hosts.h, compiled once for every test that includes it: the
// twins host is built with nlohmann::json, whose templates are costly to
// compile in each test file.

#include "tests/support/Hosts.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <map>
#include <sstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "platform/sim/HostLoader.h"
#include "tests/support/FactoryClasses.h"
#include "tests/support/LinuxRoots.h"

namespace nexa::test {

namespace {

// Adds `delta` to every number under `value` that has room for it, so a
// twin's counters and readings differ from its original's.
void shiftNumbers(nlohmann::json& value, uint64_t delta) {
    if (value.is_number_unsigned()) {
        if (value.get<uint64_t>() < std::numeric_limits<uint64_t>::max() / 2) value = value.get<uint64_t>() + delta;
    } else if (value.is_number_integer()) {
        value = value.get<int64_t>() + static_cast<int64_t>(delta);
    } else if (value.is_structured()) {
        for (auto& item : value) shiftNumbers(item, delta);
    }
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Every string under `value` with `from` replaced by `to`.
void replaceInStrings(nlohmann::json& value, const std::string& from, const std::string& to) {
    if (value.is_string()) {
        value = replaced(value.get<std::string>(), from, to);
    } else if (value.is_structured()) {
        for (auto& item : value) replaceInStrings(item, from, to);
    }
}

}  // namespace

// The demo host plus a twin of its FCoE adapter (hyhba4, with the FCoE
// paths copied onto it) and of its local drive with SMART readings (its
// serial number changed, reached over the SAS adapter like the original).
nexa::model::HostModel twinsHost() {
    using nlohmann::json;
    json host = json::parse(nexa::sim::demoHostJson());
    json& adapters = host["adapters"];
    json& luns = host["luns"];
    json& paths = host["paths"];
    const json adaptersBefore = adapters, lunsBefore = luns, pathsBefore = paths;
    uint64_t delta = 7;
    for (const json& adapter : adaptersBefore) {
        if (adapter.value("kind", "") != "fcoe") continue;
        const std::string name = adapter["name"];
        const std::string twinName = "hyhba4";
        const std::string uid = adapter["uid"];
        const std::string twinUid = replaced(uid, "c4", "c6");
        json twin = adapter;
        replaceInStrings(twin, "b2:c4", "b2:c6");
        twin["name"] = twinName;
        twin["uid"] = twinUid;
        for (const char* part : {"portStats", "scsiStats"})
            if (twin.contains(part)) shiftNumbers(twin[part], delta);
        twin["fc"]["vlanId"] = twin["fc"].value("vlanId", 0) + 1;
        twin["fc"]["serialNumber"] = twin["fc"].value("serialNumber", "") + "2";
        if (twin.contains("pci")) twin["pci"]["bus"] = twin["pci"].value("bus", 0) + 1;
        adapters.push_back(twin);
        for (const json& path : pathsBefore) {
            if (path["adapter"] != name) continue;
            json copy = path;
            replaceInStrings(copy, name, twinName);
            replaceInStrings(copy, uid, twinUid);
            if (copy.contains("scsiStats")) shiftNumbers(copy["scsiStats"], delta);
            paths.push_back(copy);
        }
        delta += 7;
    }
    for (const json& lun : lunsBefore) {
        if (!lun.value("local", false) || !lun.contains("smart")) continue;
        const std::string name = lun["name"];
        const std::string serial = "S3Z1NB0K123456W";
        const std::string twinSerial = "S3Z1NB0K654321W";
        json twin = lun;
        replaceInStrings(twin, serial, twinSerial);
        if (twin["name"] == name) twin["name"] = name + "2";  // no serial to change
        const std::string twinName = twin["name"];
        twin["uids"] = json::array({twinName});
        for (json& reading : twin["smart"])
            if (reading["index"] != 0) shiftNumbers(reading["value"], delta);
        if (twin.contains("scsiStats")) shiftNumbers(twin["scsiStats"], delta);
        luns.push_back(twin);
        for (const json& path : pathsBefore) {
            if (path["device"] != name) continue;
            json copy = path;
            copy["device"] = twinName;
            copy["runtimeName"] = replaced(path["runtimeName"].get<std::string>(), ":T", ":T9");
            copy.erase("name");
            paths.push_back(copy);
        }
        delta += 7;
    }
    return nexa::sim::loadHostJson(host.dump(), "twins host");
}

// The demo host with adapters whose UID is empty: their statistics' key
// "AdapterUid" is "", which OpenPegasus hands to a provider as a null key.
nexa::model::HostModel blankUidHost() {
    nexa::model::HostModel host = nexa::sim::demoHost();
    for (auto& adapter : host.adapters) adapter.uid.clear();
    return host;
}

// A captured Linux system (tests/linux/roots), read once per process; with
// `libvirtUri`, with the virtual machines of that connection.
nexa::model::HostModel linuxRootModel(const std::string& name, const std::string& libvirtUri) {
    static std::map<std::string, nexa::model::HostModel> read;
    const std::string key = name + " " + libvirtUri;
    auto it = read.find(key);
    if (it == read.end()) it = read.emplace(key, LinuxRoot(name).read(libvirtUri)).first;
    return it->second;
}

// A file path as a test case name: its file name, letters and digits only.
std::string hostNameOf(const std::string& file) {
    std::string base = file.substr(file.find_last_of('/') + 1);
    base = base.substr(0, base.find('.'));
    std::string name = "file_";
    for (char c : base) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

const std::vector<TestHost>& harnessHosts() {
    static const std::vector<TestHost> hosts = [] {
        std::vector<TestHost> list{
            {"demo", [] { return nexa::sim::demoHost(); }, true, false},
            {"twins", [] { return twinsHost(); }, true, true},
            {"blank_uid", [] { return blankUidHost(); }, true, false},
            {"linux_lab", [] { return linuxRootModel("lab"); }, false, false},
            {"linux_odd", [] { return linuxRootModel("odd"); }, false, false},
            {"linux_lab_vms", [] { return linuxRootModel("lab", libvirtTestUri("lab")); }, false, false},
        };
        if (const char* extra = std::getenv("NEXA_TEST_HOSTS"); extra != nullptr) {
            std::stringstream files(extra);
            for (std::string file; std::getline(files, file, ':');)
                if (!file.empty()) list.push_back({hostNameOf(file), [file] { return nexa::sim::loadHostFile(file); }});
        }
        return list;
    }();
    return hosts;
}

const TestHost& harnessHost(const std::string& name) {
    for (const TestHost& host : harnessHosts())
        if (host.name == name) return host;
    throw std::invalid_argument("no test host " + name);
}

std::vector<HarnessCase> harnessCases(const std::string& kind) {
    std::vector<HarnessCase> cases;
    for (const TestHost& host : harnessHosts())
        for (const std::string& cls : classesWith(kind)) cases.push_back({host.name, cls});
    return cases;
}

}  // namespace nexa::test
