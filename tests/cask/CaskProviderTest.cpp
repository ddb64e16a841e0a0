// The six virtual-volume instance classes through the broker: enumeration in
// the kernel's order with unreadable objects skipped, single-instance
// requests by id, the container, endpoint and volume properties with their
// lists and code tables, and the statistics counters.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/cask/CaskFixture.h"
#include "tests/cask/RecordBytes.h"
#include "tests/support/TestNames.h"

namespace {

namespace nb = nexa::broker;
using nexa::sim::HostBuilder;
using nexa::test::CaskClass;
using nexa::test::caskClasses;
using nexa::test::RecordBytes;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

using nexa::test::cask::hostName;
using nexa::test::allOnes;

using CaskProviderTest = nexa::test::CaskFixture;

// Containers, endpoints and volumes X, Y and Z, with nothing in their lists.
HostBuilder threeOfEachKind() {
    HostBuilder b;
    b.hostName(hostName);
    for (const char* id : {"X", "Y", "Z"}) {
        b.caskContainer(id);
        b.caskEndpoint(id);
        // All three volumes name X as their container, while X's own volume list stays empty.
        b.caskVolume(id, "X");
    }
    return b;
}

// For every class, Y is made unreadable in two ways: by a record one byte shorter than the class's
// record size, or by a failing read. Either way enumeration must return X and Z in the kernel's
// order and log one warning for Y.
TEST_F(CaskProviderTest, EnumerationKeepsKernelOrderAndSkipsTheObjectItCannotRead) {
    for (const CaskClass& cls : caskClasses()) {
        for (const bool shortRecord : {false, true}) {
            SCOPED_TRACE(std::string(cls.name) + (shortRecord ? ", record one byte short" : ", read fails"));
            HostBuilder b = threeOfEachKind();
            // A container record of 15 bytes, where 16 are needed, counts as unreadable just like
            // a failed read.
            if (shortRecord) b.sysinfoRecord(cls.infoNode, "cask", {"Y"}, std::vector<uint8_t>(cls.recordSize - 1));
            install(b);
            if (!shortRecord) nexa::faults::faults().failSysinfo(cls.infoNode, {"Y"});
            logs.clear();
            const nb::Result listed = enumerate(cls.name);
            ASSERT_TRUE(listed.ok()) << listed.message;
            EXPECT_THAT(keyValues(listed, cls.idKey), ElementsAre("X", "Z"));
            EXPECT_THAT(logs.texts(LOG_WARNING), ElementsAre(std::string(cls.name) + ": Failed to get info for Y"));
            // The class's first request makes its provider.
            EXPECT_TRUE(shortRecord || logs.contains(LOG_DEBUG, std::string("Loading ") + cls.name));

            // X's path must carry exactly the four keys in this order, with the host's system name
            // and the class itself as the creation class.
            const nb::ObjectPath& path = listed.instances.at(0).path;
            std::vector<std::string> keyNames;
            for (const auto& [name, value] : path.keys) keyNames.push_back(name);
            EXPECT_THAT(keyNames, ElementsAre("SystemCreationClassName", "SystemName", "CreationClassName", cls.idKey));
            EXPECT_EQ(path.key("SystemCreationClassName")->asString(), "NEXA_HostComputerSystem");
            EXPECT_EQ(path.key("SystemName")->asString(), hostName);
            EXPECT_EQ(path.key("CreationClassName")->asString(), cls.name);
        }
    }
}

// Each class is tried on three hosts: one with no objects, one whose objects exist but whose
// module is absent, and one whose list read fails.
TEST_F(CaskProviderTest, EmptyListsAndAnAbsentModuleAnswerNothingWithoutError) {
    HostBuilder withoutObjects;
    withoutObjects.hostName(hostName);
    HostBuilder withoutModule = threeOfEachKind();
    // The model keeps its objects, but the module is marked as not loaded.
    withoutModule.model().caskLoaded = false;
    for (const CaskClass& cls : caskClasses()) {
        SCOPED_TRACE(cls.name);
        install(withoutObjects);
        logs.clear();
        const nb::Result empty = enumerateNames(cls.name);
        ASSERT_TRUE(empty.ok()) << empty.message;
        EXPECT_THAT(empty.paths, IsEmpty());
        EXPECT_THAT(logs.texts(LOG_WARNING), IsEmpty());

        install(withoutModule);
        logs.clear();
        const nb::Result absent = enumerate(cls.name);
        ASSERT_TRUE(absent.ok()) << absent.message;
        EXPECT_THAT(absent.instances, IsEmpty());
        // A host without the module (every Linux host) has nothing to warn of.
        EXPECT_THAT(logs.texts(LOG_WARNING), IsEmpty());
        EXPECT_THAT(logs.texts(LOG_ERR), IsEmpty());

        // A list the kernel fails to give is worth a warning.
        install(threeOfEachKind());
        // Failing the class's listNode must still give a successful, empty answer, but unlike the
        // absent module it logs "Failed to get a list".
        nexa::faults::faults().failSysinfo(cls.listNode);
        logs.clear();
        const nb::Result failed = enumerate(cls.name);
        ASSERT_TRUE(failed.ok()) << failed.message;
        EXPECT_THAT(failed.instances, IsEmpty());
        EXPECT_THAT(logs.texts(LOG_WARNING), ElementsAre(std::string(cls.name) + ": Failed to get a list"));
    }
}

// The path names another system and another creation class, yet Y is found and answered with the
// host's real keys, so only the id key selects the object.
TEST_F(CaskProviderTest, GetInstanceLooksUpTheIdAloneAndReportsAnUnknownOne) {
    install(threeOfEachKind());
    for (const CaskClass& cls : caskClasses()) {
        SCOPED_TRACE(cls.name);
        logs.clear();
        const nb::ObjectPath elsewhere = pathOf(cls, "Y", "other.example.com", "NEXA_SomethingElse");
        const nb::Instance found = only(get(elsewhere));
        EXPECT_EQ(found.path.key(cls.idKey)->asString(), "Y");
        EXPECT_EQ(found.path.key("SystemName")->asString(), hostName);
        EXPECT_EQ(found.path.key("CreationClassName")->asString(), cls.name);
        // The provider's debug log must have a line that starts with the class's getInstances
        // filter prefix and contains the requested system name.
        bool filterLine = false;
        for (const std::string& line : logs.texts(LOG_DEBUG))
            filterLine = filterLine || (line.rfind(std::string(cls.name) + "::getInstances - filter ", 0) == 0 &&
                                        line.find("other.example.com") != std::string::npos);
        EXPECT_TRUE(filterLine);

        logs.clear();
        // W is not on the host: the get is not found, with the same warning that an unreadable
        // record gives during enumeration.
        const nb::Result unknown = get(pathOf(cls, "W"));
        EXPECT_EQ(unknown.rc, CMPI_RC_ERR_NOT_FOUND);
        EXPECT_THAT(logs.texts(LOG_WARNING), ElementsAre(std::string(cls.name) + ": Failed to get info for W"));
    }
}

TEST_F(CaskProviderTest, IdsReachTheKernelWithTheirExactLength) {
    const CaskClass& containers = caskClasses().at(0);
    HostBuilder b;
    b.hostName(hostName);
    // The list holds an empty id and "c1", and each has its own 16-byte record.
    b.sysinfoList(5023, "cask", {}, {"", "c1"});
    b.sysinfoRecord(5024, "cask", {""}, RecordBytes(16));
    b.sysinfoRecord(5024, "cask", {"c1"}, RecordBytes(16));
    install(b);
    EXPECT_THAT(keyValues(enumerate(containers.name), "DeviceID"), ElementsAre("", "c1"));

    struct Case {
        std::string id;
        bool found;
    };
    // Only exact ids match. "c" is a prefix, "c1 " has a trailing space and "c10" is one character
    // longer, and all three miss, so an id is neither cut, padded nor matched by prefix.
    for (const Case& c : {Case{"", true}, Case{"c1", true}, Case{"c", false}, Case{"c1 ", false}, Case{"c10", false}}) {
        SCOPED_TRACE("\"" + c.id + "\"");
        logs.clear();
        const nb::Result result = get(pathOf(containers, c.id));
        if (c.found) {
            EXPECT_EQ(only(result).path.key("DeviceID")->asString(), c.id);
            EXPECT_THAT(logs.texts(LOG_WARNING), IsEmpty());
        } else {
            EXPECT_EQ(result.rc, CMPI_RC_ERR_NOT_FOUND);
            EXPECT_THAT(logs.texts(LOG_WARNING), ElementsAre("NEXA_CaskContainer: Failed to get info for " + c.id));
        }
    }
}

TEST_F(CaskProviderTest, StatisticsExistForExactlyTheIdsTheObjectKindLists) {
    struct Pair {
        const char* objects;
        const char* statistics;
        uint32_t statsNode;
    };
    for (const Pair& p : {Pair{"NEXA_CaskContainer", "NEXA_CaskContainerStats", 5025},
                          Pair{"NEXA_CaskProtocolEndpoint", "NEXA_CaskProtocolEndpointStats", 5018},
                          Pair{"NEXA_CaskDevice", "NEXA_CaskDeviceStats", 5013}}) {
        SCOPED_TRACE(p.statistics);
        install(threeOfEachKind());
        // The statistics ids must equal the object ids, in the same order.
        EXPECT_EQ(keyValues(enumerateNames(p.statistics), "InstanceID"),
                  keyValues(enumerateNames(p.objects), "DeviceID"));
        EXPECT_THAT(keyValues(enumerateNames(p.statistics), "InstanceID"), ElementsAre("X", "Y", "Z"));
        // Failing Z's statistics record drops Z from the statistics class only, while the object
        // class still lists it.
        nexa::faults::faults().failSysinfo(p.statsNode, {"Z"});
        EXPECT_THAT(keyValues(enumerateNames(p.statistics), "InstanceID"), ElementsAre("X", "Y"));
        EXPECT_THAT(keyValues(enumerateNames(p.objects), "DeviceID"), ElementsAre("X", "Y", "Z"));
    }
}

// NumberOfPEs comes from the record's bytes 0..7 and NumberOfCasks from bytes 8..15, while the PEs
// and Casks lists come from the kernel.
TEST_F(CaskProviderTest, ContainerCountsComeFromItsRecordAndItsListsFromTheKernel) {
    struct Case {
        const char* what;
        uint64_t endpointCount;  // as the record gives it
        bool endpointListFails;
        uint64_t pes;
        std::vector<std::string> peIds;
    };
    const std::vector<Case> cases{
        // The list node has an endpoint, but a count of 0 means it is not asked.
        {"no endpoints, two volumes", 0, false, 0, {}},
        {"three endpoints whose list cannot be read", 3, true, 3, {}},
        {"three endpoints", 3, false, 3, {"pe-1", "pe-2", "pe-3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HostBuilder b;
        b.hostName(hostName);
        auto& container = b.caskContainer("c1");
        container.endpoints = {"pe-1", "pe-2", "pe-3"};
        container.volumes = {"v1", "v2"};
        // In the "three endpoints" case, bytes 0..7 hold 3 and bytes 8..15 hold 2, giving
        // NumberOfPEs 3 and NumberOfCasks 2.
        b.sysinfoRecord(5024, "cask", {"c1"}, RecordBytes(16).put<uint64_t>(0, c.endpointCount).put<uint64_t>(8, 2));
        install(b);
        // Node 5027 for c1 gives its endpoint list. Failing it keeps the count at 3 but leaves PEs
        // empty, and no warning is logged.
        if (c.endpointListFails) nexa::faults::faults().failSysinfo(5027, {"c1"});
        logs.clear();
        const nb::Instance found = only(enumerate("NEXA_CaskContainer"));
        EXPECT_EQ(number(found, "NumberOfPEs"), c.pes);
        EXPECT_EQ(number(found, "NumberOfCasks"), 2u);
        EXPECT_THAT(strings(found, "PEs"), ElementsAreArray(c.peIds));
        EXPECT_THAT(strings(found, "Casks"), ElementsAre("v1", "v2"));
        EXPECT_THAT(logs.texts(LOG_WARNING), IsEmpty());
        // The property order is fixed: the four keys, then both counts, then both lists.
        EXPECT_THAT(propertyNames(found),
                    ElementsAre("SystemCreationClassName", "SystemName", "CreationClassName", "DeviceID",
                                "NumberOfPEs", "NumberOfCasks", "PEs", "Casks"));
    }
}

// pe-1's record holds the instance name naa.600a0001, and its lists must be read under that name;
// lists planted under the DeviceID on nodes 5021 and 5020 must not appear.
TEST_F(CaskProviderTest, EndpointListsAreReadUnderTheNameItsRecordHolds) {
    HostBuilder b;
    b.hostName(hostName);
    auto& named = b.caskEndpoint("pe-1");
    named.instanceName = "naa.600a0001";
    named.backend = 0x0DEADEB1;
    named.containers = {"c1", "c2"};
    named.volumes = {"v1"};
    // Lists under the DeviceID that must not be read.
    b.sysinfoList(5021, "cask", {"pe-1"}, {"wrong"});
    b.sysinfoList(5020, "cask", {"pe-1"}, {"wrong"});
    // A name that fills its 128 bytes without a NUL, followed by the backend.
    const std::string longName(128, 'n');
    b.sysinfoList(5016, "cask", {}, {"pe-1", "pe-2"});
    // pe-2's record has counts 1 and 1 and a name at byte 16 that fills bytes 16..143 up to the
    // backend code at byte 144. Its lists are looked up under the full 128-character name, giving
    // c9 and v9.
    b.sysinfoRecord(5017, "cask", {"pe-2"},
                    RecordBytes(149).put<uint64_t>(0, 1).put<uint64_t>(8, 1).text(16, longName).put<uint32_t>(144, 0x0DEADEB0));
    b.sysinfoList(5021, "cask", {longName}, {"c9"});
    b.sysinfoList(5020, "cask", {longName}, {"v9"});
    install(b);

    const nb::Result result = enumerate("NEXA_CaskProtocolEndpoint");
    ASSERT_EQ(result.instances.size(), 2u);
    const nb::Instance& first = result.instances[0];
    EXPECT_EQ(number(first, "NumberOfContainers"), 2u);
    EXPECT_EQ(number(first, "NumberOfDevices"), 1u);
    // Backend code 0x0DEADEB1 on pe-1 reads "NFS" and 0x0DEADEB0 on pe-2 reads "SCSI", the same
    // mapping as in the volume code table below.
    EXPECT_EQ(text(first, "Backend"), "NFS");
    EXPECT_THAT(strings(first, "Containers"), ElementsAre("c1", "c2"));
    EXPECT_THAT(strings(first, "Devices"), ElementsAre("v1"));
    EXPECT_THAT(propertyNames(first),
                ElementsAre("SystemCreationClassName", "SystemName", "CreationClassName", "DeviceID",
                            "NumberOfContainers", "NumberOfDevices", "Backend", "Containers", "Devices"));
    const nb::Instance& second = result.instances[1];
    EXPECT_EQ(text(second, "Backend"), "SCSI");
    // c9 and v9 are found only if the name stops at byte 144, neither cut short nor running into
    // the backend bytes.
    EXPECT_THAT(strings(second, "Containers"), ElementsAre("c9"));
    EXPECT_THAT(strings(second, "Devices"), ElementsAre("v9"));
}

// As for a container: a count of 0 in the record means the list is not
// asked, whatever its node holds.
TEST_F(CaskProviderTest, EndpointWithoutContainersIgnoresTheListOnItsNode) {
    HostBuilder b;
    b.hostName(hostName);
    b.sysinfoList(5016, "cask", {}, {"pe-1"});
    // The record gives a container count of 0 and a device count of 1, while node 5021 holds c1
    // and c2 for pe-1; the containers must stay unread and the devices must be read.
    b.sysinfoRecord(5017, "cask", {"pe-1"},
                    RecordBytes(149).put<uint64_t>(0, 0).put<uint64_t>(8, 1).text(16, "pe-1").put<uint32_t>(144, 0x0DEADEB1));
    b.sysinfoList(5021, "cask", {"pe-1"}, {"c1", "c2"});
    b.sysinfoList(5020, "cask", {"pe-1"}, {"v1"});
    install(b);
    logs.clear();
    const nb::Instance found = only(enumerate("NEXA_CaskProtocolEndpoint"));
    EXPECT_EQ(number(found, "NumberOfContainers"), 0u);
    EXPECT_THAT(strings(found, "Containers"), IsEmpty());
    EXPECT_EQ(number(found, "NumberOfDevices"), 1u);
    EXPECT_THAT(strings(found, "Devices"), ElementsAre("v1"));
    EXPECT_THAT(logs.texts(LOG_WARNING), IsEmpty());
}

// Each volume gets a type, backend and bind-state code; codes in the provider's tables read as
// text and any other code reads "Unknown".
TEST_F(CaskProviderTest, VolumeCodesReadAsTextAndUnknownCodesAsUnknown) {
    struct Case {
        const char* id;
        uint32_t type, backend, bindState;
        const char *typeText, *backendText, *bindText;
    };
    // Type 5 and 0xFFFFFFFF read "Unknown", backends 0x0DEADEB2 and 0 read "Unknown", and bind
    // states 0x0BEDBAE6 and 0 read "Unknown".
    const std::vector<Case> cases{
        {"v0", 0, 0x0DEADEB0, 0x0BEDBADF, "Unknown", "SCSI", "Not bound"},
        {"v1", 1, 0x0DEADEB1, 0x0BEDBAE0, "hydk", "NFS", "Bind in progress"},
        {"v2", 2, 0x0DEADEB2, 0x0BEDBAE1, "checkpoint", "Unknown", "Bound"},
        {"v3", 3, 0, 0x0BEDBAE2, "config", "Unknown", "Unbind in progress"},
        {"v4", 4, 0x0DEADEB0, 0x0BEDBAE3, "hyswap", "SCSI", "RBZ issued"},
        {"v5", 5, 0x0DEADEB0, 0x0BEDBAE4, "Unknown", "SCSI", "IOs being drained"},
        {"v6", 0xFFFFFFFF, 0x0DEADEB0, 0x0BEDBAE5, "Unknown", "SCSI", "Inaccessible"},
        {"v7", 1, 0x0DEADEB0, 0x0BEDBAE6, "hydk", "SCSI", "Unknown"},
        {"v8", 1, 0x0DEADEB0, 0, "hydk", "SCSI", "Unknown"},
    };
    HostBuilder b;
    b.hostName(hostName);
    for (const Case& c : cases) {
        auto& v = b.caskVolume(c.id, "sc-1");
        v.type = c.type;
        v.backend = c.backend;
        v.bindState = c.bindState;
    }
    install(b);
    const nb::Result result = enumerate("NEXA_CaskDevice");
    // Instances come back in the order the volumes were added, so index i lines up with cases[i].
    ASSERT_EQ(result.instances.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].id);
        EXPECT_EQ(text(result.instances[i], "Type"), cases[i].typeText);
        EXPECT_EQ(text(result.instances[i], "Backend"), cases[i].backendText);
        EXPECT_EQ(text(result.instances[i], "BindState"), cases[i].bindText);
    }
}

TEST_F(CaskProviderTest, VolumeWithoutABindRecordKeepsItsOtherProperties) {
    HostBuilder b;
    b.hostName(hostName);
    for (const char* id : {"v1", "v2"}) {
        auto& v = b.caskVolume(id, "sc-1");
        // Each field holds its type's largest value, which must pass through neither widened nor
        // cut.
        v.openCount = 0xFFFFFFFF;
        v.idle = allOnes;
        v.unbindReady = 255;
        v.bindState = 0x0BEDBAE1;
        v.boundEndpoint = "pe-1";
        v.secondaryId = std::string("naa.600a0001:") + id;
    }
    install(b);
    // Node 5014 gives v1's bind record. Failing it removes BindState, PE and SecondaryID from v1
    // only, keeps its other properties and logs no warning.
    nexa::faults::faults().failSysinfo(5014, {"v1"});
    logs.clear();
    const nb::Result result = enumerate("NEXA_CaskDevice");
    ASSERT_EQ(result.instances.size(), 2u);
    const std::vector<std::string> keys{"SystemCreationClassName", "SystemName", "CreationClassName", "DeviceID"};
    std::vector<std::string> unbound = keys;
    for (const char* name : {"Container", "Backend", "Type", "OpenCount", "Idle", "UnbindReady"}) unbound.push_back(name);
    std::vector<std::string> bound = unbound;
    for (const char* name : {"BindState", "PE", "SecondaryID"}) bound.push_back(name);
    EXPECT_THAT(propertyNames(result.instances[0]), ElementsAreArray(unbound));
    EXPECT_THAT(propertyNames(result.instances[1]), ElementsAreArray(bound));
    for (const nb::Instance& volume : result.instances) {
        EXPECT_EQ(text(volume, "Container"), "sc-1");
        EXPECT_EQ(number(volume, "OpenCount"), 0xFFFFFFFFu);
        // The CIM types are checked as well, so OpenCount stays Uint32 and UnbindReady stays Uint8
        // at their largest values.
        EXPECT_EQ(volume.property("OpenCount")->type, nb::CimType::Uint32);
        EXPECT_EQ(number(volume, "Idle"), allOnes);
        EXPECT_EQ(number(volume, "UnbindReady"), 255u);
        EXPECT_EQ(volume.property("UnbindReady")->type, nb::CimType::Uint8);
    }
    EXPECT_EQ(text(result.instances[1], "PE"), "pe-1");
    EXPECT_EQ(text(result.instances[1], "SecondaryID"), "naa.600a0001:v2");
    EXPECT_THAT(logs.texts(LOG_WARNING), IsEmpty());
}

// No text here ends in a NUL. The 64-character container fills bytes 4..67 up to the backend at
// byte 68, the 128-character endpoint fills bytes 4..131, and the 2065-character secondary id runs
// from byte 132 to the record's last byte.
TEST_F(CaskProviderTest, VolumeTextsEndAtTheirWidthOrTheRecordsEnd) {
    const std::string container(64, 'c');
    const std::string endpoint(128, 'p');
    const std::string secondary(2197 - 132, 's');
    HostBuilder b;
    b.hostName(hostName);
    b.sysinfoList(5005, "cask", {}, {"v1"});
    b.sysinfoRecord(5012, "cask", {"v1"}, RecordBytes(86).put<uint32_t>(0, 1).text(4, container).put<uint32_t>(68, 0x0DEADEB1));
    b.sysinfoRecord(5014, "cask", {"v1"},
                    RecordBytes(2197).put<uint32_t>(0, 0x0BEDBAE1).text(4, endpoint).text(132, secondary));
    install(b);
    const nb::Instance volume = only(enumerate("NEXA_CaskDevice"));
    EXPECT_EQ(text(volume, "Container"), container);
    // The backend still reads "NFS", so the full-width container text did not take in its bytes.
    EXPECT_EQ(text(volume, "Backend"), "NFS");
    EXPECT_EQ(text(volume, "PE"), endpoint);
    EXPECT_EQ(text(volume, "SecondaryID"), secondary);
}

TEST_F(CaskProviderTest, StatisticsReportFifteenCountersAsTheKernelGivesThem) {
    const std::vector<std::string> counters{
        "TotalCommandsSent", "TotalReadCommandsSent", "TotalWriteCommandsSent", "TotalCommandsDone",
        "TotalReadCommandsDone", "TotalWriteCommandsDone", "CumulativeLatencyOfAllIssuedCommands",
        "CumulativeLatencyOfSuccessfulWrites", "CumulativeLatencyOfCommandsThatFailedBeforeIssue",
        "TotalCommandFailures", "TotalReadFailures", "TotalWriteFailures", "TotalCommandIssueFailures",
        "TotalReadCommandIssueFailures", "TotalWriteCommandIssueFailures"};
    // Record slots 0..15 are bytes 0..127, eight each; slot 7 (byte 56) is not reported.
    nexa::model::CaskStats distinct{};
    // Values 100 + i make each slot recognisable; for example, counters[7],
    // CumulativeLatencyOfSuccessfulWrites, must read slot 8, which holds 108.
    for (std::size_t i = 0; i < distinct.size(); ++i) distinct[i] = 100 + i;
    // Slot 7 gets a value outside that run, so reading it into any counter would show.
    distinct[7] = 0xBAD;
    nexa::model::CaskStats ones{};
    // All ones checks that full 64-bit values come through unchanged.
    ones.fill(allOnes);
    struct Case {
        const char* what;
        nexa::model::CaskStats stats;
    };
    // The "all zero" case uses a value-initialised CaskStats, so every slot is 0.
    for (const Case& c : {Case{"all zero", {}}, Case{"all ones", ones}, Case{"distinct", distinct}}) {
        SCOPED_TRACE(c.what);
        HostBuilder b;
        b.hostName(hostName);
        b.caskContainer("c1").stats = c.stats;
        b.caskEndpoint("pe-1").stats = c.stats;
        b.caskVolume("v1", "c1").stats = c.stats;
        install(b);
        // All three statistics classes share one record layout, so the same expectations apply to
        // each.
        for (const char* cls : {"NEXA_CaskContainerStats", "NEXA_CaskProtocolEndpointStats", "NEXA_CaskDeviceStats"}) {
            SCOPED_TRACE(cls);
            const nb::Instance stats = only(enumerate(cls));
            std::vector<std::string> expectedNames{"SystemCreationClassName", "SystemName", "CreationClassName",
                                                   "InstanceID"};
            expectedNames.insert(expectedNames.end(), counters.begin(), counters.end());
            EXPECT_THAT(propertyNames(stats), ElementsAreArray(expectedNames));
            for (std::size_t i = 0; i < counters.size(); ++i) {
                // Counters 0..6 map to slots 0..6 and counters 7..14 to slots 8..15, skipping slot
                // 7.
                const std::size_t slot = i < 7 ? i : i + 1;
                EXPECT_EQ(number(stats, counters[i]), c.stats[slot]) << counters[i];
                EXPECT_EQ(stats.property(counters[i])->type, nb::CimType::Uint64) << counters[i];
            }
        }
    }
}

}  // namespace
