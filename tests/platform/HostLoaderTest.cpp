/*
 * Checks how a JSON host description is read into the model and what happens when it is malformed.
 * A parameterized suite feeds broken texts to the loader and requires a HostDescriptionError whose
 * message starts with the source name and contains the fault's place and kind. Further tests check
 * the values read from a full description, that paths default their transport from the adapter
 * they name in the same way the builder does, and which names count as distinct. The
 * EnvironmentHost fixture covers a host taken from the file named by NEXA_SIM_HOST when no host is
 * installed, including a malformed file and faults armed from the file.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include <unistd.h>

#include "HostTestSupport.h"
#include "platform/hostctl/Host.h"
#include "platform/registry/Registry.h"
#include "platform/sim/HostBuilder.h"
#include "platform/sim/HostLoader.h"

namespace {

namespace S = HostCtl::Storage;
using ::testing::HasSubstr;
using nexa::test::own;
using namespace std::string_literals;

// One refused description: a label that also becomes the test name, the text handed to the loader,
// and fragments the error must contain.
struct Malformed {
    const char* what;
    std::string text;
    std::vector<std::string> expected;  // parts of the message
};

class RefusedDescription : public ::testing::TestWithParam<Malformed> {};

// FAIL() returns from the test when the loader accepts the text. An exception of any other type
// escapes the catch, and gtest reports it as a failure.
TEST_P(RefusedDescription, NamesSourcePlaceAndFault) {
    const auto& c = GetParam();
    try {
        nexa::sim::loadHostJson(c.text, "lab.json");
        FAIL() << "accepted";
    } catch (const nexa::sim::HostDescriptionError& e) {
        EXPECT_THAT(e.what(), HasSubstr("lab.json: "));
        for (const auto& part : c.expected) EXPECT_THAT(e.what(), HasSubstr(part));
    }
}

// Places are written as slash-separated keys and array indexes counted from zero, so
// "/adapters/2/uid" is the third adapter. Texts built with the "s suffix are std::string literals,
// which keep the bytes after an embedded NUL. A plain C string would end at that NUL and hide the
// trailing text. Parse errors give line and column: in {"hostName": 1e999} the number takes
// columns 14 to 18, and column 18 is reported.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedDescription,
    ::testing::Values(
        Malformed{"syntax", "{\n \"hostName\": \"h\",\n \"adapters\": [ {\"name\": \"hyhba1\" \"kind\": \"fc\"} ]\n}",
                  {"line 3", "column"}},
        Malformed{"wrong type", R"({"adapters": [{"name": "a", "kind": "fc"}, {"name": "b", "kind": "fc"},
                   {"name": "c", "kind": "fc", "uid": 7}]})",
                  {"/adapters/2/uid", "expected a string, got a number"}},
        Malformed{"missing field", R"({"luns": [{"displayName": "x"}]})", {"/luns/0", "missing required field \"name\""}},
        Malformed{"unknown kind", R"({"adapters": [{"name": "a", "kind": "scsi"}]})",
                  {"/adapters/0/kind", "unknown adapter kind \"scsi\""}},
        Malformed{"other without type code", R"({"adapters": [{"name": "a", "kind": "other"}]})",
                  {"/adapters/0", "typeCode"}},
        Malformed{"unknown field", R"({"paths": [{"runtimeName": "p", "adapter": "a", "device": "d", "lunn": 1}]})",
                  {"/paths/0/lunn", "unknown field"}},
        Malformed{"out of range", R"({"adapters": [{"name": "a", "kind": "fc", "pci": {"bus": 256}}]})",
                  {"/adapters/0/pci/bus", "0 to 255"}},
        Malformed{"short speed list", R"({"adapters": [{"name": "a", "kind": "fc", "fc": {"supportedSpeeds": [4]}}]})",
                  {"/adapters/0/fc/supportedSpeeds", "8 integers"}},
        Malformed{"duplicate", R"({"luns": [{"name": "n"}, {"name": "n"}]})", {"/luns/1/name", "duplicate"}},
        Malformed{"not an object", "[1, 2]", {"expected an object"}},
        // The library's own range error, raised while parsing, gets the place too.
        Malformed{"number overflow", R"({"hostName": 1e999})",
                  {"parse error at line 1, column 18", "number overflow parsing '1e999'"}},
        Malformed{"negative overflow on a later line", "{\"adapters\": [\n  {\"name\": \"a\", \"typeCode\": -1e400}]}",
                  {"line 2, column 34", "number overflow parsing '-1e400'"}},
        Malformed{"names equal but for trailing blanks",
                  R"({"adapters": [{"name": "hyhba0", "kind": "fc"}, {"name": "hyhba0 ", "kind": "fc"}]})",
                  {"/adapters/1/name", "adapter name \"hyhba0 \" gives the same key as \"hyhba0\""}},
        Malformed{"text after a NUL", R"({"luns": [{"name": "naa.1"}, {"name": "naa.1\u0000x"}]})",
                  {"/luns/1/name", "LUN name \"naa.1\\x00x\" has a control character"}},
        Malformed{"control character", R"({"paths": [{"runtimeName": "p\u001b[0m", "adapter": "a", "device": "d"}]})",
                  {"/paths/0/runtimeName", "path runtime name \"p\\x1B[0m\" has a control character"}},
        Malformed{"datastore ids equal but for blanks", R"({"datastores": [{"id": "ds 1  "}, {"id": "ds 1"}]})",
                  {"/datastores/1/id", "datastore id \"ds 1\" gives the same key as \"ds 1  \""}},
        // The library ends the text at a NUL; what follows must not vanish.
        Malformed{"text after a NUL byte", "{\"hostName\": \"h\"}\0{\"adapters\": 5}"s,
                  {"parse error at line 1, column 18", "unexpected NUL byte"}},
        Malformed{"NUL byte at the end", "{\"hostName\": \"h\"}\n\0"s, {"line 2, column 1", "unexpected NUL byte"}},
        // The library keeps the last of two equal keys.
        Malformed{"duplicate key", R"({"hostName": "a", "hostName": "b"})", {"/hostName", "duplicate field"}},
        Malformed{"duplicate nested key",
                  R"({"adapters": [{"name": "a", "kind": "fc"}, {"name": "b", "kind": "fc", "fc": {"vlanId": 1, "vlanId": 1}}]})",
                  {"/adapters/1/fc/vlanId", "duplicate field"}},
        Malformed{"duplicate key in a list", R"({"sysinfo": [{"node": 1, "path": ["a/b~c"], "list": [], "list": []}]})",
                  {"/sysinfo/0/list", "duplicate field"}},
        Malformed{"unknown counter", R"({"adapters": [{"name": "a", "kind": "fc", "scsiStats": {"Aborts": 1, "Abort": 2}}]})",
                  {"/adapters/0/scsiStats/Abort", "unknown field"}},
        // An FC port has no virtual link counter; an FCoE port has one.
        Malformed{"counter of the other port kind",
                  R"({"adapters": [{"name": "a", "kind": "fcoe", "portStats": {"VlinkFailureCount": 1}},
                                   {"name": "b", "kind": "fc", "portStats": {"VlinkFailureCount": 1}}]})",
                  {"/adapters/1/portStats/VlinkFailureCount", "unknown field"}},
        Malformed{"counter type", R"({"paths": [{"runtimeName": "p", "adapter": "a", "device": "d",
                                                 "scsiStats": {"BlocksRead": -1}}]})",
                  {"/paths/0/scsiStats/BlocksRead", "expected an integer from 0 to 18446744073709551615, got -1"}},
        Malformed{"counters not an object", R"({"luns": [{"name": "n", "scsiStats": [1]}]})",
                  {"/luns/0/scsiStats", "expected an object, got an array"}},
        Malformed{"field in an array", R"({"vms": [{"displayName": "v", "worlds": [{"id": 1}, {"id": 2, "typ": 8}]}]})",
                  {"/vms/0/worlds/1/typ", "unknown field"}},
        Malformed{"string in an array", R"({"luns": [{"name": "n", "uids": ["a", "b", 3]}]})",
                  {"/luns/0/uids/2", "expected a string, got a number"}},
        Malformed{"unknown query", R"({"faults": {"queries": [{"query": "GetUID", "message": "m"}]}})",
                  {"/faults/queries/0/query", "unknown host query \"GetUID\""}},
        Malformed{"fault without message", R"({"faults": {"queries": [{"query": "GetUid"}]}})",
                  {"/faults/queries/0", "missing required field \"message\""}},
        Malformed{"call zero", R"({"faults": {"queries": [{"query": "GetUid", "fromCall": 0, "message": "m"}]}})",
                  {"/faults/queries/0/fromCall", "from 1"}},
        Malformed{"negative call", R"({"faults": {"queries": [{"query": "GetUid", "fromCall": -2, "message": "m"}]}})",
                  {"/faults/queries/0/fromCall", "expected an integer"}},
        Malformed{"unknown fault field",
                  R"({"faults": {"queries": [{"query": "GetUid", "objectName": "a", "message": "m"}]}})",
                  {"/faults/queries/0/objectName", "unknown field"}},
        Malformed{"unknown fault kind", R"({"faults": {"query": []}})", {"/faults/query", "unknown field"}},
        Malformed{"sysinfo fault without node", R"({"faults": {"sysinfo": [{"path": ["a"], "message": "m"}]}})",
                  {"/faults/sysinfo/0", "missing required field \"node\""}},
        Malformed{"sysinfo fault path", R"({"faults": {"sysinfo": [{"node": 1, "path": [true], "message": "m"}]}})",
                  {"/faults/sysinfo/0/path/0", "expected a string"}}),
    [](const auto& info) {
        // gtest accepts only letters, digits and underscores in parameter names, so every other
        // character of the label becomes '_'. The cast to unsigned char keeps isalnum defined for
        // bytes above 127.
        std::string name = info.param.what;
        for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

// A single description that touches adapters, LUNs, paths, IP interfaces and both kinds of faults,
// so each reader is exercised once.
TEST(HostLoader, ReadsEveryKindOfEntry) {
    const auto host = nexa::sim::loadHostJson(R"({
        "hostName": "h1.example",
        "adapters": [{"name": "hyhba1", "kind": "fc", "uid": "fc.1:2", "driver": {"name": "qla", "version": "9"},
                      "fc": {"vendorSpecificId": "0x1077", "supportedSpeeds": [0, 4, 0, 8, 16, 0, 0, 0]},
                      "portStats": {"LipCount": 18446744073709551615}}],
        "luns": [{"name": "naa.1", "smart": [{"index": 8, "value": 35, "flags": 1}],
                  "scsiStats": {"TotalPAECommands": 9, "IssueTime": "0x10"}},
                 {"name": "naa.2"}],
        "paths": [{"runtimeName": "hyhba1:C0:T2:L5", "adapter": "hyhba1", "device": "naa.1"}],
        "ipInterfaces": [{"name": "mgmt0", "portGroup": "Management Network", "ipv4Address": "10.0.1.5"}],
        "faults": {"queries": [{"query": "GetUid", "object": "hyhba1", "fromCall": 3, "message": "uid gone"},
                               {"query": "GetLuns", "message": "no LUNs"}],
                   "sysinfo": [{"node": 2115, "path": ["qla", 7], "message": "driver node down"}]}
    })", "inline");
    ASSERT_EQ(host.adapters.size(), 1u);
    // The string "0x1077" is read as a hexadecimal number.
    EXPECT_EQ(host.adapters[0].attrs.vendorSpecificId, 0x1077u);
    // The largest 64-bit counter value, 18446744073709551615, reads back as counterNotAvailable.
    EXPECT_EQ(host.adapters[0].fcPortStats.lipCount, S::counterNotAvailable);
    EXPECT_EQ(host.luns[0].smart->parameters[8].value, 35);
    // The SMART list sets only the parameter it indexes; index 8 is filled and its neighbour 7
    // stays zero.
    EXPECT_EQ(host.luns[0].smart->parameters[7].value, 0);
    EXPECT_EQ(host.luns[0].scsiStats.totalPaeCommands, 9u);
    // Counter values may be given as hex strings: "0x10" gives 16.
    EXPECT_EQ(host.luns[0].scsiStats.issueTime, 16u);
    EXPECT_EQ(host.luns[1].smart, nullptr);
    // Target and LUN numbers come from the runtime name: "hyhba1:C0:T2:L5" gives target 2 and LUN
    // 5.
    EXPECT_EQ(host.paths[0].target, 2u);
    EXPECT_EQ(host.paths[0].lun, 5u);
    ASSERT_TRUE(host.paths[0].transport);
    // The path has no transport entry of its own, so it takes fibreChannel from its FC adapter.
    EXPECT_EQ(host.paths[0].transport->type, S::PathTransportType::fibreChannel);
    EXPECT_EQ(host.ipInterfaces[0].ipv4Address, 0x0A000105u);
    ASSERT_EQ(host.queryFaults.size(), 2u);
    EXPECT_EQ(host.queryFaults[0].query, "GetUid");
    EXPECT_EQ(host.queryFaults[0].objectName, "hyhba1");
    EXPECT_EQ(host.queryFaults[0].fromCall, 3u);
    EXPECT_EQ(host.queryFaults[0].message, "uid gone");
    EXPECT_EQ(host.queryFaults[1].objectName, "");
    // A query fault that gives no object or fromCall applies to every object from the first call
    // on.
    EXPECT_EQ(host.queryFaults[1].fromCall, 1u);
    ASSERT_EQ(host.sysinfoFaults.size(), 1u);
    EXPECT_EQ(host.sysinfoFaults[0].node, 2115u);
    // Sysinfo path parts may be numbers in the JSON; they are stored as strings, so 7 becomes "7".
    EXPECT_EQ(host.sysinfoFaults[0].pathPrefix, (std::vector<std::string>{"qla", "7"}));
    EXPECT_EQ(host.sysinfoFaults[0].message, "driver node down");
}

// Paths take their transport from the adapter they name, looked up by name
// whatever the adapter's place; the loader and the builder agree.
TEST(HostLoader, PathDefaultsFollowTheNamedAdapter) {
    // Paths are listed out of adapter order and include one naming an absent adapter, so a lookup
    // by position instead of by name would give the wrong transport.
    const auto loaded = nexa::sim::loadHostJson(R"({
        "adapters": [{"name": "a0", "kind": "other", "typeCode": 1}, {"name": "a1", "kind": "fc", "uid": "fc.1"},
                     {"name": "a2", "kind": "fcoe", "uid": "fcoe.2"}],
        "luns": [{"name": "naa.1"}],
        "paths": [{"runtimeName": "a2:C1:T2:L3", "adapter": "a2", "device": "naa.1"},
                  {"runtimeName": "a1:C0:T0:L7", "adapter": "a1", "device": "naa.1"},
                  {"runtimeName": "a0:C0:T0:L1", "adapter": "a0", "device": "naa.1"},
                  {"runtimeName": "gone:C0:T0:L2", "adapter": "gone", "device": "naa.1"},
                  {"runtimeName": "p5", "adapter": "a1", "device": "naa.1", "transport": {"targetDetails": "t"}}]
    })", "inline");
    nexa::sim::HostBuilder b;
    // The builder takes the type code directly; the kind is set on the model so that it matches
    // the loaded "other" adapter with typeCode 1.
    b.adapter("a0", 1).model().kind = nexa::model::AdapterKind::other;
    b.fcAdapter("a1").uid("fc.1");
    b.fcoeAdapter("a2").uid("fcoe.2");
    b.lun("naa.1");
    for (const auto& [name, adapter] : std::vector<std::pair<std::string, std::string>>{
             {"a2:C1:T2:L3", "a2"}, {"a1:C0:T0:L7", "a1"}, {"a0:C0:T0:L1", "a0"}, {"gone:C0:T0:L2", "gone"}, {"p5", "a1"}})
        b.path(name, adapter, "naa.1");
    // The last path is p5 on a1. Setting only targetDetails keeps the FC transport that the
    // builder derived from the adapter, just as the loader merges a partial "transport" entry.
    b.model().paths.back().transport->targetDetails = "t";
    const auto built = b.build();

    struct Expected {
        std::optional<int> type;
        std::string adapterDetails, targetDetails;
        uint32_t channel, target, lun;
    };
    // One row per path in declaration order. The FCoE path gets its adapter's uid and 1/2/3 from
    // "C1:T2:L3". The "other" adapter and the absent "gone" get no transport. p5 has no C:T:L
    // parts, so channel, target and LUN are all zero.
    const std::vector<Expected> expected{
        {S::PathTransportType::fcoe, "fcoe.2", "", 1, 2, 3},
        {S::PathTransportType::fibreChannel, "fc.1", "", 0, 0, 7},
        {std::nullopt, "", "", 0, 0, 1},
        {std::nullopt, "", "", 0, 0, 2},
        {S::PathTransportType::fibreChannel, "fc.1", "t", 0, 0, 0},
    };
    // The same table is checked against the loaded and the built model, so the two must agree
    // field by field.
    for (const auto* host : {&loaded, &built}) {
        ASSERT_EQ(host->paths.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const auto& path = host->paths[i];
            SCOPED_TRACE(path.runtimeName);
            ASSERT_EQ(path.transport.has_value(), expected[i].type.has_value());
            if (path.transport) {
                EXPECT_EQ(path.transport->type, *expected[i].type);
                EXPECT_EQ(path.transport->adapterDetails, expected[i].adapterDetails);
                EXPECT_EQ(path.transport->targetDetails, expected[i].targetDetails);
            }
            EXPECT_EQ(path.channel, expected[i].channel);
            EXPECT_EQ(path.target, expected[i].target);
            EXPECT_EQ(path.lun, expected[i].lun);
        }
    }
}

// Only names that differ in trailing blanks clash, as the refused cases show; a difference in
// letter case or in inner or leading blanks keeps the names apart.
TEST(HostLoader, NamesDifferingInLetterCaseOrInnerBlanksAreDistinct) {
    const auto host = nexa::sim::loadHostJson(R"({
        "adapters": [{"name": "hyhba0", "kind": "fc"}, {"name": "HYHBA0", "kind": "fc"}],
        "luns": [{"name": "naa 1"}, {"name": "naa  1"}, {"name": " naa 1"}]
    })", "inline");
    EXPECT_EQ(host.adapters.size(), 2u);
    EXPECT_EQ(host.luns.size(), 3u);
}

// The error for an unreadable file must carry the path that was asked for.
TEST(HostLoader, MissingFileIsNamed) {
    EXPECT_THAT([] { nexa::sim::loadHostFile("no/such/host.json"); },
                ::testing::ThrowsMessage<nexa::sim::HostDescriptionError>(HasSubstr("no/such/host.json")));
}

// NEXA_SIM_HOST is read when the host is first needed and none is installed.
class EnvironmentHost : public ::testing::Test {
protected:
    // The pid makes the file name unique per process. uninstall() clears any installed host, so
    // the first GetHost() of each test must read the variable.
    void SetUp() override {
        // One file per process: ctest runs these tests side by side.
        path_ = ::testing::TempDir() + "nexa_env_host_" + std::to_string(getpid()) + ".json";
        nexa::registry::uninstall();
    }
    // Undoes everything SetUp and write() changed, so the next test starts with no variable, no
    // file and no installed host.
    void TearDown() override {
        unsetenv("NEXA_SIM_HOST");
        std::remove(path_.c_str());
        nexa::registry::uninstall();
    }
    // The temporary stream is flushed and closed at the end of the statement, so the file is
    // complete before the variable points to it.
    void write(const std::string& text) {
        std::ofstream(path_) << text;
        setenv("NEXA_SIM_HOST", path_.c_str(), 1);
    }
    std::string path_;
};

TEST_F(EnvironmentHost, FileNamedByTheVariableIsUsed) {
    write(R"({"hostName": "fromfile.example"})");
    auto system = own(HostCtl::HostFactory::GetHost()->GetSystemInfo());
    EXPECT_EQ(system->GetHostName(true), "fromfile.example");
}

// Asked twice, and both times the query throws: a failed load is not kept as a usable host. The
// loader's error arrives as a HostCtlException that still names the file and the place.
TEST_F(EnvironmentHost, MalformedFileMakesEveryQueryThrowItsMessage) {
    write(R"({"adapters": [{"name": "a", "kind": "fc", "uid": 7}]})");
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            own(HostCtl::HostFactory::GetHost()->GetStorageInfo());
            FAIL() << "a half-loaded host was used";
        } catch (const HostCtl::Lib::HostCtlException& e) {
            EXPECT_THAT(e.what(), HasSubstr(path_));
            EXPECT_THAT(e.what(), HasSubstr("/adapters/0/uid"));
        }
    }
}

// The file's faults are armed before its host answers the first query.
TEST_F(EnvironmentHost, FileFaultsHoldFromTheFirstQuery) {
    write(R"({"hostName": "faulty.example",
              "faults": {"queries": [{"query": "GetStorageInfo", "message": "storage down"},
                                     {"query": "GetHostName", "fromCall": 2, "message": "name gone"}]}})");
    // GetStorageInfo has no fromCall, so its first call already fails.
    EXPECT_THAT([] { own(HostCtl::HostFactory::GetHost()->GetStorageInfo()); },
                ::testing::ThrowsMessage<HostCtl::Lib::HostCtlException>("storage down"));
    auto system = own(HostCtl::HostFactory::GetHost()->GetSystemInfo());
    // With fromCall 2 the first GetHostName call still answers; only the second throws.
    EXPECT_EQ(system->GetHostName(true), "faulty.example");
    EXPECT_THAT([&] { system->GetHostName(true); },
                ::testing::ThrowsMessage<HostCtl::Lib::HostCtlException>("name gone"));
}

TEST_F(EnvironmentHost, WithoutTheVariableTheDemoHostIsUsed) {
    // Clears any value inherited from the environment, so the built-in demo host is the one that
    // answers.
    unsetenv("NEXA_SIM_HOST");
    auto system = own(HostCtl::HostFactory::GetHost()->GetSystemInfo());
    EXPECT_EQ(system->GetHostName(true), "hykhost01.lab.local");
}

}  // namespace
