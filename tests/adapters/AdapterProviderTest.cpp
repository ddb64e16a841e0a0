// NEXA_FCAdapter and NEXA_FCoEAdapter through the broker, on simulated hosts.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/ProviderFixture.h"
#include "tests/support/TestNames.h"

namespace {

namespace nb = nexa::broker;
using nexa::sim::AdapterBuilder;
using nexa::sim::HostBuilder;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

using nexa::test::hostName;
using nexa::test::boom;

// Drives the FC and FCoE adapter classes through the broker against simulated hosts. It checks
// what each instance carries: key and property order, texts trimmed of host padding, numbers and
// arrays converted from host records, and the log lines written along the way. Each test builds a
// host with HostBuilder and hands it to install(). It then calls enumerate, enumerateNames or get
// and reads the result through the fixture's helpers. Faults injected by query name each end one
// guarded fill region, so the tests list which properties survive a failure and which single error
// line it leaves.
class AdapterProviderTest : public nexa::test::ProviderFixture {
protected:
    // An FC adapter with every attribute set, the texts padded as hosts pad them.
    static AdapterBuilder fullFc(HostBuilder& b, const std::string& name) {
        // Every text carries two trailing blanks to show that the provider trims them. The speed
        // table has zeros around 4 and 8, which are dropped, so SupportedPortSpeeds reads 4, 8.
        // The vendor-specific id 0x1a comes out as the text 001a, and the fabric name loses its
        // colons.
        auto a = b.fcAdapter(name)
                     .uid("fc.20000000c9a1b2c3:10000000c9a1b2c3  ")
                     .driver("qlnativefc", "4.1.9.0")
                     .pci("QLogic Corp  ", "ISP2532  ", 3, 0, 1)
                     .portSpeed(8)
                     .supportedSpeeds({0, 4, 0, 8, 0, 0, 0, 0})
                     .fabricName("10:00:00:05:1e:7a:7a:00  ")
                     .vendorSpecificId(0x1a);
        // The remaining attributes are written straight into the record that attrs() returns. The
        // texts are padded like the others, and maxFrameSize is a plain number expected back as
        // 2048.
        auto& attrs = a.attrs();
        attrs.serialNumber = "SN123  ";
        attrs.modelDescription = "8Gb FC HBA  ";
        attrs.nodeSymbolicName = "node-sym  ";
        attrs.hardwareVersion = "HW2  ";
        attrs.optionRomVersion = "ROM3  ";
        attrs.firmwareVersion = "FW4  ";
        attrs.portFcId = "010200  ";
        attrs.portType = "NPort  ";
        attrs.portState = "Online  ";
        attrs.maxFrameSize = 2048;
        return a;
    }

    // Gives an empty list both when SupportedPortSpeeds is missing and when it is null, so an
    // all-zero speed table compares equal to {}. The value must be a Uint32 array, and each
    // element is widened to uint64_t for the comparison.
    static std::vector<uint64_t> speeds(const nb::Instance& instance) {
        std::vector<uint64_t> values;
        const nb::Value* v = instance.property("SupportedPortSpeeds");
        if (v == nullptr || v->isNull) return values;
        EXPECT_TRUE(v->isArray);
        EXPECT_EQ(v->type, nb::CimType::Uint32);
        for (const auto& e : v->elements()) values.push_back(e.asUnsigned());
        return values;
    }

    // The FC adapter "hyhba2" of a host that has one FCoE adapter beside it.
    void installFcAndFcoe() {
        HostBuilder b;
        b.hostName(hostName);
        fullFc(b, "hyhba2");
        // The FCoE adapter gets only a UID and a driver; tests tell it apart from hyhba2 by class
        // and DeviceID.
        b.fcoeAdapter("hyhba40").uid("fcoe.1000:2000").driver("bnx2fc", "1.0");
        install(b);
    }
};

TEST_F(AdapterProviderTest, FcAdapterCarriesKeysAndPropertiesInOrder) {
    HostBuilder b;
    b.hostName(hostName);
    // The device name is given with trailing blanks, yet the DeviceID key and the Name property
    // come back as hyhba2.
    fullFc(b, "hyhba2  ");
    install(b);

    const nb::Result result = enumerate("NEXA_FCAdapter");
    const nb::Instance& fc = only(result);

    std::vector<std::string> keyNames;
    for (const auto& [name, value] : fc.path.keys) keyNames.push_back(name);
    EXPECT_THAT(keyNames, ElementsAre("CreationClassName", "SystemCreationClassName", "SystemName", "DeviceID"));
    EXPECT_EQ(fc.path.key("CreationClassName")->asString(), "NEXA_FCAdapter");
    EXPECT_EQ(fc.path.key("SystemCreationClassName")->asString(), "NEXA_HostComputerSystem");
    EXPECT_EQ(fc.path.key("SystemName")->asString(), hostName);
    EXPECT_EQ(fc.path.key("DeviceID")->asString(), "hyhba2");

    // The first four properties repeat the keys in the same order, ahead of everything else.
    EXPECT_THAT(propertyNames(fc),
                ElementsAre("CreationClassName", "SystemCreationClassName", "SystemName", "DeviceID", "Vendor",
                            "Model", "PciBus", "PciSlot", "PciFunction", "DriverName", "DriverVersion", "Name",
                            "AdapterUid", "HostNodeName", "HostPortName", "UnderlyingTransport", "Adapter",
                            "InstanceID", "SerialNumber", "ModelDescription", "NodeSymbolicName", "HardwareVersion",
                            "OptionROMVersion", "FirmwareVersion", "VendorSpecificId", "PortFcID", "PortSpeed",
                            "SupportedPortSpeeds", "FabricName", "MaxFrameSize", "PortType", "PortState"));

    // HostNodeName and HostPortName are the two halves of the UID around ':' after the fc. prefix.
    // UnderlyingTransport is the text before the '.', and InstanceID repeats the trimmed UID.
    const std::vector<std::pair<std::string, std::string>> texts{
        {"Vendor", "QLogic Corp"},
        {"Model", "ISP2532"},
        {"DriverName", "qlnativefc"},
        {"DriverVersion", "4.1.9.0"},
        {"Name", "hyhba2"},
        {"AdapterUid", "fc.20000000c9a1b2c3:10000000c9a1b2c3"},
        {"HostNodeName", "20000000c9a1b2c3"},
        {"HostPortName", "10000000c9a1b2c3"},
        {"UnderlyingTransport", "fc"},
        {"Adapter", "hyhba2"},
        {"InstanceID", "fc.20000000c9a1b2c3:10000000c9a1b2c3"},
        {"SerialNumber", "SN123"},
        {"ModelDescription", "8Gb FC HBA"},
        {"NodeSymbolicName", "node-sym"},
        {"HardwareVersion", "HW2"},
        {"OptionROMVersion", "ROM3"},
        {"FirmwareVersion", "FW4"},
        {"VendorSpecificId", "001a"},
        {"PortFcID", "010200"},
        {"FabricName", "100000051e7a7a00"},
        {"PortType", "NPort"},
        {"PortState", "Online"},
    };
    for (const auto& [name, expected] : texts) EXPECT_EQ(text(fc, name), expected) << name;
    EXPECT_EQ(number(fc, "PciBus"), 3u);
    EXPECT_EQ(number(fc, "PciSlot"), 0u);
    EXPECT_EQ(number(fc, "PciFunction"), 1u);
    EXPECT_EQ(number(fc, "PortSpeed"), 8u);
    EXPECT_EQ(number(fc, "MaxFrameSize"), 2048u);
    EXPECT_THAT(speeds(fc), ElementsAre(4u, 8u));

    // A fully populated adapter leaves no error line from any fill step.
    EXPECT_THAT(logs.texts(LOG_ERR), ElementsAre());
}

// The log lines every adapter and statistics class writes: loading, the
// filter trace, a filter for another system, and a failing base fill step.
TEST_F(AdapterProviderTest, EachClassWritesItsLogLines) {
    // Each case gives the class, the key holding the device name, the base class loaded before it,
    // the host query its base fill step runs, and the exact error prefix that step logs.
    struct Case {
        const char* className;
        const char* ownKey;
        const char* device;
        const char* base;
        const char* failingQuery;
        const char* baseError;
    };
    const std::vector<Case> cases{
        {"NEXA_FCAdapter", "DeviceID", "hyhba2", "NEXA_SCSIAdapter", "GetDriverName",
         "Exception in populateObjectProperties()) : "},
        {"NEXA_FCoEAdapter", "DeviceID", "hyhba40", "NEXA_SCSIAdapter", "GetDriverName",
         "Exception in populateObjectProperties()) : "},
        {"NEXA_FCAdapterStats", "InstanceID", "hyhba2", "NEXA_SCSIAdapterStats", "GetStats",
         "Exception in populateObjectProperties() : "},
        {"NEXA_FCoEAdapterStats", "InstanceID", "hyhba40", "NEXA_SCSIAdapterStats", "GetStats",
         "Exception in populateObjectProperties() : "},
    };
    // One host serves all four classes, since the statistics classes report on the same two
    // adapters.
    installFcAndFcoe();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.className);
        const std::string cls = c.className;
        logs.clear();
        // Logs are cleared just before this first enumeration, so the Loading lines checked below
        // come from this call alone.
        const nb::ObjectPath path = onlyPath(cls);
        std::vector<std::string> loading;
        for (const auto& line : logs.texts(LOG_DEBUG)) {
            // rfind with position 0 matches only at the start, so this keeps the lines that begin
            // with "Loading ".
            if (line.rfind("Loading ", 0) == 0) loading.push_back(line);
        }
        // The shared instance layer loads first, then the base class, then the class itself.
        EXPECT_THAT(loading, ElementsAre("Loading NEXA_InstanceMI", std::string("Loading ") + c.base, "Loading " + cls));

        logs.clear();
        ASSERT_TRUE(get(path).ok());
        // A get writes the requested path, as text, after the filter trace at debug level.
        EXPECT_TRUE(logs.contains(LOG_DEBUG, cls + "::getInstances - filter " + path.toString())) << path.toString();

        logs.clear();
        // Naming another system makes the get fail with NOT_FOUND and leaves exactly two error
        // lines.
        EXPECT_EQ(get(withKey(path, "SystemName", "esx2.example.com")).rc, CMPI_RC_ERR_NOT_FOUND);
        EXPECT_THAT(logs.texts(LOG_ERR),
                    ElementsAre(cls + "::getInstances: One of the keys or key values not provided or correct",
                                "Exception in getInstances(): Unhandled Exception"));

        logs.clear();
        // The failing base query is aimed at this case's device. The instance still comes back
        // with its own key, and the single error line is the base step's prefix followed by the
        // thrown text.
        nexa::faults::faults().throwOn(c.failingQuery, boom, c.device);
        const nb::Instance instance = only(get(path));
        // Faults are cleared right after the get, so the next case starts without them.
        nexa::faults::faults().clear();
        EXPECT_EQ(instance.path.key(c.ownKey)->asString(), c.device);
        EXPECT_THAT(logs.texts(LOG_ERR), ElementsAre(std::string(c.baseError) + boom));
    }
}

TEST_F(AdapterProviderTest, UidIsCutIntoTransportNodeAndPort) {
    // An empty optional means the property must be absent. cutFails marks a UID whose cut throws,
    // after which nothing later in the specific fill is set.
    struct Case {
        const char* className;
        const char* uid;
        std::optional<std::string> node, port, transport;
        bool cutFails;
    };
    // For example, fc.2000aa:1000bb gives transport fc, node 2000aa and port 1000bb. Without a
    // '.', there is no transport. Without the class's own prefix (sas. on FC, fc. on FCoE), there
    // is a transport but no node or port. Without a ':', the node runs to the end and the port is
    // the whole UID.
    const std::vector<Case> cases{
        {"NEXA_FCAdapter", "fc.2000aa:1000bb", "2000aa", "1000bb", "fc", false},
        {"NEXA_FCAdapter", "", {}, {}, {}, false},
        {"NEXA_FCAdapter", "sas.500605b0", {}, {}, "sas", false},
        {"NEXA_FCAdapter", "fc.20000000c9a1b2c3", "20000000c9a1b2c3", "fc.20000000c9a1b2c3", "fc", false},
        {"NEXA_FCAdapter", "fc", {}, {}, {}, true},
        // The node name's length counts from the start of the UID, not from "fc".
        {"NEXA_FCAdapter", "x.fc1:ab", ":a", "ab", "x", false},
        {"NEXA_FCAdapter", "fc.", "", "fc.", "fc", false},
        {"NEXA_FCoEAdapter", "fcoe.", "", "fcoe.", "fcoe", false},
        {"NEXA_FCoEAdapter", "fcoe.2000aa:1000bb", "2000aa", "1000bb", "fcoe", false},
        {"NEXA_FCoEAdapter", "fc.2000aa:1000bb", {}, {}, "fc", false},
        {"NEXA_FCoEAdapter", "fcoe", {}, {}, {}, true},
    };
    HostBuilder b;
    b.hostName(hostName);
    // Case i becomes adapter hyhba followed by i, so each result of either class can be matched
    // back to its case.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const bool fcoe = std::string(cases[i].className) == "NEXA_FCoEAdapter";
        (fcoe ? b.fcoeAdapter("hyhba" + std::to_string(i)) : b.fcAdapter("hyhba" + std::to_string(i)))
            .uid(cases[i].uid)
            .driver("drv", "1.0");
    }
    install(b);

    // Each class has exactly one throwing cut (fc and fcoe), and its enumeration still succeeds,
    // with one error line for it.
    for (const char* cls : {"NEXA_FCAdapter", "NEXA_FCoEAdapter"}) {
        logs.clear();
        const nb::Result result = enumerate(cls);
        ASSERT_TRUE(result.ok()) << result.message;
        EXPECT_EQ(logs.count(LOG_ERR, "Exception in populateObjectSpecificProperties(): Unhandled Exception"), 1u)
            << cls;
    }
    const nb::Result fc = enumerate("NEXA_FCAdapter");
    const nb::Result fcoe = enumerate("NEXA_FCoEAdapter");
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(std::string(c.className) + " uid '" + c.uid + "'");
        const nb::Instance* instance =
            find(std::string(c.className) == "NEXA_FCAdapter" ? fc : fcoe, "DeviceID", "hyhba" + std::to_string(i));
        ASSERT_NE(instance, nullptr);
        EXPECT_EQ(text(*instance, "Name"), "hyhba" + std::to_string(i));
        // An empty UID yields no AdapterUid at all. InstanceID is still present, holding the empty
        // text it is compared with below.
        EXPECT_EQ(text(*instance, "AdapterUid"),
                  *c.uid == '\0' ? std::nullopt : std::optional<std::string>(c.uid));
        EXPECT_EQ(text(*instance, "HostNodeName"), c.node);
        EXPECT_EQ(text(*instance, "HostPortName"), c.port);
        EXPECT_EQ(text(*instance, "UnderlyingTransport"), c.transport);
        // A throwing cut ends the specific fill region, so Adapter, InstanceID, SerialNumber and
        // PortState are all lost.
        if (c.cutFails) {
            EXPECT_FALSE(has(*instance, "Adapter"));
            EXPECT_FALSE(has(*instance, "InstanceID"));
            EXPECT_FALSE(has(*instance, "SerialNumber"));
            EXPECT_FALSE(has(*instance, "PortState"));
        } else {
            EXPECT_EQ(text(*instance, "InstanceID"), c.uid);
            EXPECT_TRUE(has(*instance, "PortState"));
        }
    }
}

TEST_F(AdapterProviderTest, DriverRecordIsReadUnderTheUntrimmedDriverName) {
    HostBuilder b;
    b.hostName(hostName);
    // Both driver texts are padded. The version record is still found under the padded name, and
    // only DriverName is trimmed.
    b.fcAdapter("hyhba2").uid("fc.1:2").driver("qlnativefc  ", "4.1.9.0  ");
    install(b);
    const nb::Instance adapter = only(enumerate("NEXA_FCAdapter"));
    EXPECT_EQ(text(adapter, "DriverName"), "qlnativefc");
    // The version is the record's text as it stands, blanks and all.
    EXPECT_EQ(text(adapter, "DriverVersion"), "4.1.9.0  ");
    EXPECT_TRUE(logs.texts(LOG_ERR).empty());
}

TEST_F(AdapterProviderTest, FcoeAttributeFailureEndsTheLeafRegion) {
    installFcAndFcoe();
    // The attribute read fails after Name and InstanceID are set, so those remain, while the
    // serial number and the Ethernet-side properties that come after it are lost.
    nexa::faults::faults().throwOn("GetFcoeAttrs", boom);
    const nb::Instance adapter = only(enumerate("NEXA_FCoEAdapter"));
    EXPECT_EQ(text(adapter, "Name"), "hyhba40");
    EXPECT_EQ(text(adapter, "InstanceID"), "fcoe.1000:2000");
    for (const char* absent : {"SerialNumber", "HynicName", "VLANID"}) EXPECT_FALSE(has(adapter, absent)) << absent;
    EXPECT_THAT(logs.texts(LOG_ERR),
                ElementsAre(std::string("Exception in populateObjectSpecificProperties() : ") + boom));
}

TEST_F(AdapterProviderTest, VendorSpecificIdFabricNameAndSpeedsAreConverted) {
    struct Case {
        uint32_t vendorSpecificId;
        std::string vendorText;
        std::string fabric;
        std::string fabricText;
        std::array<uint32_t, 8> speeds;
        std::vector<uint64_t> speedList;
    };
    // Three hundred characters show the cap: after the colon and blanks go, FabricName stops at
    // 255 characters.
    const std::string longName(300, 'a');
    // 0 and 0xffff give four hex digits, while 0x10000 and 0xdeadbeef give eight, zero-padded, as
    // in 00010000. Fabric names lose colons and trailing blanks, so ":::  " becomes an empty but
    // present text. Zero speeds are dropped wherever they sit, so 16 and 32 at both ends of the
    // table list as 16, 32, and an all-zero table lists nothing.
    const std::vector<Case> cases{
        {0, "0000", "", "", {}, {}},
        {0xffff, "ffff", "20:00:00:0d:ec:a3:7f:41", "2000000deca37f41", {0, 4, 0, 8, 0, 0, 0, 0}, {4, 8}},
        {0x10000, "00010000", ":::  ", "", {16, 0, 0, 0, 0, 0, 0, 32}, {16, 32}},
        {0xdeadbeef, "deadbeef", longName + ":" + "  ", std::string(255, 'a'), {1, 2, 4, 8, 16, 32, 64, 128},
         {1, 2, 4, 8, 16, 32, 64, 128}},
    };
    HostBuilder b;
    b.hostName(hostName);
    // Each case is built twice, as FC adapter hyhba plus i and as FCoE adapter hyhba plus 100 plus
    // i, so both classes convert the same inputs.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        b.fcAdapter("hyhba" + std::to_string(i))
            .driver("drv", "1.0")
            .vendorSpecificId(cases[i].vendorSpecificId)
            .fabricName(cases[i].fabric)
            .supportedSpeeds(cases[i].speeds);
        b.fcoeAdapter("hyhba" + std::to_string(100 + i))
            .driver("drv", "1.0")
            .vendorSpecificId(cases[i].vendorSpecificId)
            .fabricName(cases[i].fabric)
            .supportedSpeeds(cases[i].speeds);
    }
    install(b);

    const nb::Result fc = enumerate("NEXA_FCAdapter");
    const nb::Result fcoe = enumerate("NEXA_FCoEAdapter");
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // The FC and FCoE instance of each case must give the same three converted values.
        for (const nb::Instance* instance : {find(fc, "DeviceID", "hyhba" + std::to_string(i)),
                                             find(fcoe, "DeviceID", "hyhba" + std::to_string(100 + i))}) {
            ASSERT_NE(instance, nullptr);
            SCOPED_TRACE(instance->path.className + " case " + std::to_string(i));
            EXPECT_EQ(text(*instance, "VendorSpecificId"), cases[i].vendorText);
            EXPECT_EQ(text(*instance, "FabricName"), cases[i].fabricText);
            EXPECT_EQ(speeds(*instance), cases[i].speedList);
        }
    }
}

TEST_F(AdapterProviderTest, FcoeAdapterAddsTheEthernetSide) {
    HostBuilder b;
    b.hostName(hostName);
    // The first hynic name is padded and comes back trimmed; VLAN ids 0 and 4094 are the values
    // tested.
    b.fcoeAdapter("hyhba40").uid("fcoe.1000:2000").driver("bnx2fc", "1.0").hynic("hynic4  ").vlan(0);
    b.fcoeAdapter("hyhba41").uid("fcoe.1001:2001").driver("bnx2fc", "1.0").hynic("hynic5").vlan(4094);
    install(b);

    const nb::Result result = enumerate("NEXA_FCoEAdapter");
    ASSERT_EQ(result.instances.size(), 2u);
    const nb::Instance& first = result.instances[0];
    EXPECT_EQ(text(first, "CreationClassName"), "NEXA_FCoEAdapter");
    const auto names = propertyNames(first);
    ASSERT_GE(names.size(), 2u);
    // The Ethernet-side properties come last, after everything an FC adapter also carries.
    EXPECT_THAT(std::vector<std::string>(names.end() - 2, names.end()), ElementsAre("HynicName", "VLANID"));
    EXPECT_EQ(text(first, "HynicName"), "hynic4");
    EXPECT_EQ(number(first, "VLANID"), 0u);
    ASSERT_NE(first.property("VLANID"), nullptr);
    // VLANID is checked to be typed Uint16.
    EXPECT_EQ(first.property("VLANID")->type, nb::CimType::Uint16);
    EXPECT_EQ(number(result.instances[1], "VLANID"), 4094u);
}

TEST_F(AdapterProviderTest, AdapterWithoutPciDeviceLacksOnlyThePciProperties) {
    HostBuilder b;
    b.hostName(hostName);
    // noPci takes away only the PCI device of the otherwise full adapter.
    fullFc(b, "hyhba2").noPci();
    install(b);

    const nb::Instance& fc = only(enumerate("NEXA_FCAdapter"));
    // Vendor and Model come from the PCI device, so they vanish with bus, slot and function.
    for (const char* name : {"Vendor", "Model", "PciBus", "PciSlot", "PciFunction"}) EXPECT_FALSE(has(fc, name));
    for (const char* name : {"DriverName", "DriverVersion", "Name", "InstanceID", "PortState"}) {
        EXPECT_TRUE(has(fc, name)) << name;
    }
}

TEST_F(AdapterProviderTest, DriverRecordWithoutNulEndsAtTheRecord) {
    HostBuilder b;
    b.hostName(hostName);
    // The version is longer than the record can hold, so no NUL ends it inside the record.
    b.fcAdapter("hyhba2").driver("lpfc", std::string(800, 'v'));
    install(b);

    // 737-byte record, text from byte 32: at most 705 characters.
    EXPECT_EQ(text(only(enumerate("NEXA_FCAdapter")), "DriverVersion"), std::string(705, 'v'));
}

TEST_F(AdapterProviderTest, HostLibraryFailureEndsOnlyItsGuardedRegion) {
    struct Case {
        const char* query;
        std::string line;
        std::vector<std::string> present, absent;
    };
    const std::string msg = boom;
    // A failure in the base region ends it early: a failed PCI lookup also loses the driver and
    // Name, while a failed driver read keeps the PCI numbers. A failure in the specific region
    // keeps every base property: a failed UID read loses AdapterUid and all that follows, while a
    // failed attribute read keeps Name and InstanceID.
    const std::vector<Case> cases{
        {"GetPciDevice", "Exception in populateObjectProperties()) : " + msg, {},
         {"Vendor", "DriverName", "Name", "InstanceID"}},
        {"GetDriverName", "Exception in populateObjectProperties()) : " + msg, {"PciFunction"}, {"DriverName", "Name"}},
        {"GetUid", "Exception in populateObjectSpecificProperties() : " + msg, {"DriverVersion", "Name"},
         {"AdapterUid", "Adapter", "SerialNumber"}},
        {"GetFcAttrs", "Exception in populateObjectSpecificProperties() : " + msg, {"Name", "InstanceID"},
         {"SerialNumber", "PortState"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        // Each case installs the host again before setting its fault on hyhba2, and logs are
        // cleared afterwards so only the enumeration's lines count.
        installFcAndFcoe();
        nexa::faults::faults().throwOn(c.query, boom, "hyhba2");
        logs.clear();
        const nb::Result result = enumerate("NEXA_FCAdapter");
        const nb::Instance& fc = only(result);
        EXPECT_EQ(fc.path.key("DeviceID")->asString(), "hyhba2");
        EXPECT_THAT(logs.texts(LOG_ERR), ElementsAre(c.line));
        for (const auto& name : c.present) EXPECT_TRUE(has(fc, name)) << name;
        for (const auto& name : c.absent) EXPECT_FALSE(has(fc, name)) << name;
    }
}

// A host that cannot name an adapter's driver: the driver properties are
// empty, every other property is there, and nothing is logged as an error.
TEST_F(AdapterProviderTest, AdapterWithoutDriverNameKeepsItsOtherProperties) {
    HostBuilder b;
    b.hostName(hostName);
    // No driver is given, so the host cannot name one.
    b.fcAdapter("hyhba3").uid("fc.20000000c9a1b2c4:10000000c9a1b2c4").portSpeed(16);
    install(b);
    const nb::Instance& fc = only(enumerate("NEXA_FCAdapter"));
    EXPECT_EQ(text(fc, "DriverName"), "");
    EXPECT_EQ(text(fc, "DriverVersion"), "");
    EXPECT_EQ(text(fc, "Name"), "hyhba3");
    EXPECT_EQ(text(fc, "HostPortName"), "10000000c9a1b2c4");
    EXPECT_EQ(number(fc, "PortSpeed"), 16u);
    EXPECT_THAT(logs.texts(LOG_ERR), ElementsAre());
}

TEST_F(AdapterProviderTest, FailedDriverRecordReadEndsTheBaseRegion) {
    installFcAndFcoe();
    // The failing record read comes after DriverName and before DriverVersion, so the base region
    // ends between them and Name is lost too.
    nexa::faults::faults().failSysinfo(2115, {}, boom);
    const nb::Instance& fc = only(enumerate("NEXA_FCAdapter"));
    EXPECT_TRUE(has(fc, "DriverName"));
    EXPECT_FALSE(has(fc, "DriverVersion"));
    EXPECT_FALSE(has(fc, "Name"));
    ASSERT_EQ(logs.texts(LOG_ERR).size(), 1u);
    // rfind at position 0 checks only that the one error line starts with the base-region prefix.
    EXPECT_EQ(logs.texts(LOG_ERR)[0].rfind("Exception in populateObjectProperties()) : ", 0), 0u);
}

TEST_F(AdapterProviderTest, FailedAdapterListGivesAnEmptyAnswer) {
    installFcAndFcoe();
    // With the FCoE adapter list unreadable, the enumeration still reports success but returns no
    // instances.
    nexa::faults::faults().throwOn("GetFcoeAdapters", boom);
    const nb::Result result = enumerate("NEXA_FCoEAdapter");
    EXPECT_TRUE(result.ok());
    EXPECT_TRUE(result.instances.empty());
    EXPECT_THAT(logs.texts(LOG_ERR), ElementsAre(std::string("Exception in getInstances() : ") + boom));
}

TEST_F(AdapterProviderTest, FailedKeyLeavesThePathWithoutDeviceId) {
    installFcAndFcoe();
    nexa::faults::faults().throwOn("GetName", boom, "hyhba2");
    // enumerateNames returns paths only, which is what the specific key step fills.
    const nb::Result result = enumerateNames("NEXA_FCAdapter");
    EXPECT_TRUE(logs.contains(LOG_ERR, std::string("Exception in populateObjectSpecificKeys() : ") + boom));
    // The instance still goes out, its path without the own key.
    ASSERT_TRUE(result.ok()) << result.message;
    ASSERT_EQ(result.paths.size(), 1u);
    EXPECT_NE(result.paths[0].key("CreationClassName"), nullptr);
    EXPECT_EQ(result.paths[0].key("DeviceID"), nullptr);
}

TEST_F(AdapterProviderTest, GetInstanceSelectsByDeviceIdOfItsOwnKind) {
    installFcAndFcoe();
    const nb::ObjectPath fcPath = onlyPath("NEXA_FCAdapter");
    // The FCoE path is the FC path with its class and CreationClassName swapped, so it still names
    // hyhba2.
    nb::ObjectPath fcoePath = withKey(fcPath, "CreationClassName", "NEXA_FCoEAdapter");
    fcoePath.className = "NEXA_FCoEAdapter";

    struct Case {
        const char* what;
        nb::ObjectPath path;
        std::size_t found;
        std::vector<std::string> errors;
    };
    // SystemName and CreationClassName match regardless of letter case. A DeviceID of the other
    // kind, or an unknown one, gives NOT_FOUND without an error line. Only another system logs the
    // two key-check lines.
    const std::vector<Case> cases{
        {"own adapter", fcPath, 1, {}},
        {"fixed keys in another case",
         withKey(withKey(fcPath, "SystemName", "ESX1.EXAMPLE.COM"), "CreationClassName", "nexa_fcadapter"), 1, {}},
        {"FCoE adapter on the FC class", withKey(fcPath, "DeviceID", "hyhba40"), 0, {}},
        {"FC adapter on the FCoE class", fcoePath, 0, {}},
        {"own FCoE adapter", withKey(fcoePath, "DeviceID", "hyhba40"), 1, {}},
        {"unknown adapter", withKey(fcPath, "DeviceID", "hyhba9"), 0, {}},
        {"other system",
         withKey(fcPath, "SystemName", "esx2.example.com"),
         0,
         {"NEXA_FCAdapter::getInstances: One of the keys or key values not provided or correct",
          "Exception in getInstances(): Unhandled Exception"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        logs.clear();
        const nb::Result result = get(c.path);
        EXPECT_EQ(result.rc, c.found != 0 ? CMPI_RC_OK : CMPI_RC_ERR_NOT_FOUND) << result.message;
        EXPECT_EQ(result.instances.size(), c.found);
        EXPECT_THAT(logs.texts(LOG_ERR), ElementsAreArray(c.errors));
    }
    logs.clear();
    get(fcPath);
    EXPECT_THAT(logs.texts(LOG_DEBUG),
                ::testing::Contains(::testing::StartsWith("NEXA_FCAdapter::getInstances - filter ")));
}

}  // namespace
