// "GetVMToDeviceMapping" on hosts built for each case: which worlds count,
// which devices are looked at, one line per VM and device, and the failures
// that skip one world or one device.

#include <algorithm>
#include <string>
#include <vector>

#include "platform/log/Log.h"
#include "platform/model/Model.h"
#include "tests/service/ServiceFixture.h"

namespace {

namespace nb = nexa::broker;
namespace model = nexa::model;
namespace sim = nexa::sim;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// lunA and lunB are reached through the FC adapter hyhba1; localLun and sasLun are the devices
// that UnsupportedDevicesAreSkippedWithOneLineEach expects to be skipped as not supported.
constexpr const char* lunA = "naa.600a0b8000000a";
constexpr const char* lunB = "naa.600a0b8000000b";
constexpr const char* localLun = "naa.5000c500000001";
constexpr const char* sasLun = "naa.600a0b80000005";

class VmDeviceMapping : public nexa::test::ServiceFixture {
protected:
    // An FC adapter with two SAN devices behind it, a local device and a
    // device reached through a SAS adapter only.
    static sim::HostBuilder storageHost() {
        // Every test starts from this builder, so lunA and lunB are the only devices that can
        // produce a mapping line.
        sim::HostBuilder b = newHost();
        b.fcAdapter("hyhba1");
        b.adapter("hyhba0", HostCtl::Storage::AdapterType::sas);
        b.lun(lunA);
        b.path("hyhba1:C0:T0:L0", "hyhba1", lunA);
        b.lun(lunB);
        b.path("hyhba1:C0:T0:L1", "hyhba1", lunB);
        b.lun(localLun).local();
        b.lun(sasLun);
        b.path("hyhba0:C0:T0:L5", "hyhba0", sasLun);
        return b;
    }

    // The UUID and configuration file are derived from the name, so line() can rebuild the
    // expected text from the VM name alone.
    static void addVm(sim::HostBuilder& b, const std::string& name, std::vector<model::WorldModel> worlds,
                      std::vector<std::string> devices) {
        model::VmModel& vm = b.vm(name);
        vm.uuid = "uuid-" + name;
        vm.configFile = "/vmfs/" + name + ".vmx";
        vm.worlds = std::move(worlds);
        vm.devices = std::move(devices);
    }

    // For example, line("vm1", lunA) gives "vm1,uuid-vm1,/vmfs/vm1.vmx,naa.600a0b8000000a", which
    // matches what addVm stored for vm1.
    static std::string line(const std::string& vm, const std::string& device) {
        return vm + ",uuid-" + vm + ",/vmfs/" + vm + ".vmx," + device;
    }

    // EXPECT rather than ASSERT lets a failed call still return its (likely empty) texts, so the
    // caller's comparison reports too.
    std::vector<std::string> mappings(sim::HostBuilder& b) {
        install(b);
        const nb::Result result = call("GetVMToDeviceMapping", {{"Signature", signature()}});
        EXPECT_TRUE(result.ok()) << result.message;
        EXPECT_THAT(result, nexa::test::ReturnsUint8(0));
        return outTexts(result, "VMToDeviceMappings");
    }
};

// Even with no VMs, the call must succeed, return an empty array and still write its debug line.
TEST_F(VmDeviceMapping, HostWithoutVirtualMachinesAnswersAnEmptyArray) {
    sim::HostBuilder b = storageHost();
    EXPECT_THAT(mappings(b), IsEmpty());
    EXPECT_TRUE(logs.contains(LOG_DEBUG, "NEXA_Service : Getting VM to device mapping."));
}

// deviceWorlds are fed to b.deviceWorld as device, world, read commands and write commands;
// expected lists the lines in the order the call must return them.
struct MappingCase {
    const char* name;
    std::vector<model::WorldModel> worlds;
    std::vector<model::DeviceWorldModel> deviceWorlds;
    std::vector<std::string> expected;
};

TEST_F(VmDeviceMapping, OneLinePerVmAndDeviceWithAnActiveGuestWorld) {
    // A line needs a world of the VM with second number 8 (other types never count, even at 900)
    // that is listed under the device with a non-zero read or write count; two such worlds still
    // give one line, and a listed world that is not the VM's (99) gives none.
    const MappingCase cases[] = {
        {"two active worlds on one device", {{11, 8}, {12, 8}},
         {{lunA, 11, 5, 0}, {lunA, 12, 0, 7}}, {line("vm1", lunA)}},
        {"zero counters, then a non-zero one", {{11, 8}, {12, 8}},
         {{lunA, 11, 0, 0}, {lunA, 12, 0, 1}}, {line("vm1", lunA)}},
        {"counters all zero", {{11, 8}}, {{lunA, 11, 0, 0}}, {}},
        {"a world of another type never counts", {{11, 3}, {12, 7}},
         {{lunA, 11, 900, 900}, {lunA, 12, 900, 900}}, {}},
        {"each device on its own", {{11, 8}},
         {{lunA, 11, 1, 0}, {lunB, 11, 0, 1}}, {line("vm1", lunA), line("vm1", lunB)}},
        {"a candidate not listed under the device", {{11, 8}}, {{lunA, 99, 5, 5}}, {}},
    };
    for (const MappingCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new host, so device-world records from one case cannot leak into the
        // next.
        sim::HostBuilder b = storageHost();
        // vm1 always claims both lunA and lunB, so a device missing from expected was dropped for
        // its counters or its worlds, not for being absent.
        addVm(b, "vm1", c.worlds, {lunA, lunB});
        for (const auto& dw : c.deviceWorlds) b.deviceWorld(dw.device, dw.world, dw.readCommands, dw.writeCommands);
        EXPECT_EQ(mappings(b), c.expected);
    }
}

TEST_F(VmDeviceMapping, UnsupportedDevicesAreSkippedWithOneLineEach) {
    sim::HostBuilder b = storageHost();
    addVm(b, "vm1", {{11, 8}}, {localLun, sasLun, "naa.unknown"});
    // Non-zero counters rule out inactivity as the reason these devices give no line.
    for (const char* device : {localLun, sasLun, "naa.unknown"}) b.deviceWorld(device, 11, 10, 10);
    EXPECT_THAT(mappings(b), IsEmpty());
    // Exactly one log line per device, even though the VM's world is active on each.
    for (const char* device : {localLun, sasLun, "naa.unknown"})
        EXPECT_EQ(logs.count(LOG_DEBUG, std::string("NEXA_Service: Device ") + device + " not supported."), 1u)
            << device;
}

TEST_F(VmDeviceMapping, ADeviceSharedWithAnotherVmCountsOnlyThatVmsWorlds) {
    sim::HostBuilder b = storageHost();
    addVm(b, "vm1", {{11, 8}}, {lunA, lunB});
    addVm(b, "vm2", {{21, 8}}, {lunA});
    // lunA lists only vm2's world; lunB lists vm1's.
    b.deviceWorld(lunA, 21, 4, 0).deviceWorld(lunB, 11, 0, 4);
    EXPECT_THAT(mappings(b), ElementsAre(line("vm1", lunB), line("vm2", lunA)));
}

// A line is read as four comma-separated fields: a VM whose texts would add
// a field or a line is left out, with one warning, and the other VMs stay.
TEST_F(VmDeviceMapping, VmWhoseTextsWouldForgeFieldsIsLeftOut) {
    struct ForgingCase {
        const char* name;
        std::string displayName;
        std::string uuid;
        std::string configFile;
    };
    // Each case puts a comma or line break in one of the three texts; the name and line-break
    // cases spell out a whole forged field or line.
    const ForgingCase cases[] = {
        {"comma in the name", "web01,00000000-0000,C:forged.xml,naa.forged", "uuid-1", "/vmfs/web01.vmx"},
        {"comma in the file", "web01", "uuid-1", "/vmfs/build, nightly/web01.vmx"},
        {"comma in the UUID", "web01", "42 1d,01", "/vmfs/web01.vmx"},
        {"line break in the name", "web01\nvm9,uuid-9,/vmfs/vm9.vmx,naa.forged", "uuid-1", "/vmfs/web01.vmx"},
        {"C1 line break in the file", "web01", "uuid-1", "/vmfs/web01\xc2\x85.vmx"},
    };
    for (const ForgingCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing between cases makes the warning count of 1 belong to this case alone.
        logs.clear();
        sim::HostBuilder b = storageHost();
        model::VmModel& vm = b.vm(c.displayName);
        vm.uuid = c.uuid;
        vm.configFile = c.configFile;
        vm.worlds = {{11, 8}};
        vm.devices = {lunA, lunB};
        addVm(b, "vm2", {{21, 8}}, {lunA});
        // The forging VM's world 11 is active on both devices, so only the exclusion can keep its
        // two lines out; vm2's line must survive.
        b.deviceWorld(lunA, 11, 1, 0).deviceWorld(lunB, 11, 1, 0).deviceWorld(lunA, 21, 1, 0);
        EXPECT_THAT(mappings(b), ElementsAre(line("vm2", lunA)));
        // The name is passed through escapeControls before it is logged, so a control character in
        // it cannot split the warning itself.
        EXPECT_EQ(logs.count(LOG_WARNING, "NEXA_Service: Leaving out VM " + nexa::escapeControls(c.displayName) +
                                              ": its name, UUID or configuration file holds a comma or a control "
                                              "character."),
                  1u);
    }
}

// Blanks and other letters make no field: such texts are copied unchanged.
TEST_F(VmDeviceMapping, TextsWithoutCommasAreCopiedUnchanged) {
    sim::HostBuilder b = storageHost();
    // Blanks and non-ASCII bytes in all three texts are expected back byte for byte, with no
    // warning.
    model::VmModel& vm = b.vm("build nightly \xc3\xa9t\xc3\xa9");
    vm.uuid = "42 1d 01";
    vm.configFile = "/vmfs/build nightly/build nightly.vmx";
    vm.worlds = {{11, 8}};
    vm.devices = {lunA};
    b.deviceWorld(lunA, 11, 1, 0);
    EXPECT_THAT(mappings(b), ElementsAre(std::string("build nightly \xc3\xa9t\xc3\xa9,42 1d 01,/vmfs/build "
                                                     "nightly/build nightly.vmx,") +
                                         lunA));
    EXPECT_THAT(logs.texts(LOG_WARNING), IsEmpty());
}

TEST_F(VmDeviceMapping, FailedWorldRecordSkipsThatWorldAndKeepsThePathAtTheDevice) {
    sim::HostBuilder b = storageHost();
    addVm(b, "vm1", {{11, 8}, {12, 8}}, {lunA});
    b.deviceWorld(lunA, 11, 3, 3).deviceWorld(lunA, 12, 3, 3);
    install(b);
    // The fault is set after install and hits only world 11's record under lunA; world 12 is still
    // read.
    nexa::faults::faults().failSysinfo(model::SysinfoNode::deviceWorldStats, {lunA, "11"}, "record unreadable");
    const nb::Result result = call("GetVMToDeviceMapping", {{"Signature", signature()}});
    ASSERT_TRUE(result.ok()) << result.message;
    // World 12 was read at (device, 12): had world 11 stayed on the path, the
    // read would have missed and no line would come.
    EXPECT_THAT(outTexts(result, "VMToDeviceMappings"), ElementsAre(line("vm1", lunA)));
    bool logged = false;
    for (const auto& text : logs.texts(LOG_DEBUG))
        logged = logged || (text.rfind(std::string("Skipping world 11 under device ") + lunA + ": ", 0) == 0 &&
                            text.find("record unreadable") != std::string::npos);
    EXPECT_TRUE(logged);
    // A failed world record is logged only at debug level; no error is logged.
    EXPECT_THAT(logs.texts(LOG_ERR), IsEmpty());
}

TEST_F(VmDeviceMapping, FailedDeviceListingSkipsThatDeviceOnly) {
    sim::HostBuilder b = storageHost();
    addVm(b, "vm1", {{11, 8}}, {lunA, lunB});
    b.deviceWorld(lunA, 11, 3, 0).deviceWorld(lunB, 11, 3, 0);
    install(b);
    // Only lunA's world list fails: lunB still yields its line, and the failure is logged once as
    // an error.
    nexa::faults::faults().failSysinfo(model::SysinfoNode::deviceWorldList, {lunA}, "listing failed");
    const nb::Result result = call("GetVMToDeviceMapping", {{"Signature", signature()}});
    ASSERT_TRUE(result.ok()) << result.message;
    EXPECT_THAT(outTexts(result, "VMToDeviceMappings"), ElementsAre(line("vm1", lunB)));
    const auto errors = logs.texts(LOG_ERR);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind(std::string("Skipping device ") + lunA + ": ", 0), 0u) << errors[0];
    EXPECT_THAT(errors[0], HasSubstr("listing failed"));
}

TEST_F(VmDeviceMapping, FailedVmListingEndsTheCallWithoutAnswer) {
    sim::HostBuilder b = storageHost();
    addVm(b, "vm1", {{11, 8}}, {lunA});
    b.deviceWorld(lunA, 11, 3, 0);
    install(b);
    // Without the VM list nothing can be mapped, so the whole call fails rather than answering
    // with a partial array.
    nexa::faults::faults().failSysinfo(model::SysinfoNode::vmWorldList);
    const nb::Result result = call("GetVMToDeviceMapping", {{"Signature", signature()}});
    EXPECT_EQ(result.rc, CMPI_RC_ERR_FAILED);
    // The failure must come from the service itself, not from the broker's checks.
    EXPECT_THAT(result.message, ::testing::Not(HasSubstr("broker check")));
    EXPECT_THAT(result.outArgs, IsEmpty());
    EXPECT_THAT(result.data, IsEmpty());
}

}  // namespace
