/*
 * Checks the simulated host library against models built in code. smallSan builds a three-adapter
 * host; HostSimTest installs it and compares the count of live handed-out objects at construction
 * and destruction, so any object that outlives its test fails it. Other tests cover links between
 * paths, LUNs and datastores, parts read late from a LateSources implementation, objects that
 * outlive a replaced host, name clashes the builder refuses, SMART records, the layout of the
 * attribute and counter types, and the built-in demo host. Every object the library returns is
 * passed to own, which gives it an owner that releases it at the end of its scope.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <stdexcept>
#include <set>

#include "HostTestSupport.h"
#include "platform/hostctl/Host.h"
#include "platform/hostctl/Nmp.h"
#include "platform/log/Log.h"
#include "platform/registry/Registry.h"
#include "platform/sim/HostBuilder.h"
#include "platform/sim/HostLoader.h"

namespace {

namespace S = HostCtl::Storage;
using nexa::test::own;

// One adapter of each kind: SAS hyhba0 for the local disk naa.2, FC hyhba1 with a PCI location,
// and FCoE hyhba2 on VLAN 100. naa.1 is a SAN LUN with one path through each of the two FC-family
// adapters.
nexa::model::HostModel smallSan() {
    nexa::sim::HostBuilder b;
    b.hostName("node7.example.net");
    b.adapter("hyhba0", S::AdapterType::sas).uid("sas.500605b0").driver("sas_drv", "1.0");
    b.fcAdapter("hyhba1")
        .uid("fc.20000000c9a1b2c3:10000000c9a1b2c3")
        .driver("qlnativefc", "4.1.9.0")
        .pci("QLogic Corp", "ISP2532", 4, 0, 1)
        .supportedSpeeds({0, 4, 0, 8, 0, 0, 0, 0})
        .fabricName("10:00:00:05:1e:aa:bb:cc");
    b.fcoeAdapter("hyhba2").uid("fcoe.1000aabbccddeeff:2000aabbccddeeff").vlan(100).hynic("hynic2");
    b.lun("naa.1").satp("KEL_SATP_ALUA").vendor("NETAPP  ");
    b.lun("naa.2").local().satp("SATP_LOCAL");
    b.path("hyhba1:C0:T0:L0", "hyhba1", "naa.1");
    b.path("hyhba2:C0:T3:L7", "hyhba2", "naa.1");
    b.path("hyhba0:C0:T0:L0", "hyhba0", "naa.2");
    return b.build();
}

class HostSimTest : public ::testing::Test {
protected:
    // host_ is declared before baseline_, so the host is installed before the live-object count is
    // read. The destructor then requires every object handed out during the test to be released
    // again.
    HostSimTest() : host_(smallSan()), baseline_(nexa::registry::liveObjects()) {}
    ~HostSimTest() override { EXPECT_EQ(nexa::registry::liveObjects(), baseline_) << "host objects leaked"; }

    std::unique_ptr<S::StorageInfo> storage() { return own(HostCtl::HostFactory::GetHost()->GetStorageInfo()); }

    nexa::registry::ScopedHost host_;
    long baseline_;
};

// An FCoE adapter also casts to the FC interface, yet the FC list holds only hyhba1; each list is
// filtered by kind.
TEST_F(HostSimTest, AdapterListsHoldOnlyTheirKind) {
    auto fc = own(storage()->GetFibreChannelAdapters());
    ASSERT_EQ(fc.size(), 1u);
    EXPECT_EQ(fc[0]->GetName(), "hyhba1");
    EXPECT_EQ(fc[0]->GetAdapterType(), 2);
    auto fcoe = own(storage()->GetFcoeAdapters());
    ASSERT_EQ(fcoe.size(), 1u);
    EXPECT_EQ(fcoe[0]->GetName(), "hyhba2");
    EXPECT_EQ(fcoe[0]->GetAdapterType(), 11);
    EXPECT_EQ(fcoe[0]->GetFcoeAttrs().vlanId, 100);
    EXPECT_EQ(fcoe[0]->GetFcoeAttrs().hynicName, "hynic2");
}

TEST_F(HostSimTest, AdapterLookupByNameReturnsTheRightKind) {
    auto info = storage();
    auto fc = own(info->GetAdapter("hyhba1"));
    ASSERT_TRUE(fc);
    auto* fcInterface = dynamic_cast<S::FibreChannelInterface*>(fc.get());
    ASSERT_NE(fcInterface, nullptr);
    // Speeds come back as the same eight entries the builder set.
    EXPECT_EQ(fcInterface->GetFcAttrs().supportedSpeeds, (std::array<uint32_t, 8>{0, 4, 0, 8, 0, 0, 0, 0}));
    EXPECT_EQ(dynamic_cast<S::FibreChannelOverEthernetInterface*>(fc.get()), nullptr);

    auto fcoe = own(info->GetAdapter("hyhba2"));
    // An FCoE adapter answers both casts, so it can be used as either interface.
    EXPECT_NE(dynamic_cast<S::FibreChannelInterface*>(fcoe.get()), nullptr);
    EXPECT_NE(dynamic_cast<S::FibreChannelOverEthernetInterface*>(fcoe.get()), nullptr);

    auto sas = own(info->GetAdapter("hyhba0"));
    ASSERT_TRUE(sas);
    EXPECT_EQ(sas->GetAdapterType(), S::AdapterType::sas);
    EXPECT_EQ(dynamic_cast<S::FibreChannelInterface*>(sas.get()), nullptr);
    // An adapter built without pci() has no PCI device.
    EXPECT_EQ(own(sas->GetPciDevice()), nullptr);

    EXPECT_EQ(own(info->GetAdapter("hyhba9")), nullptr);
    EXPECT_TRUE(info->AdapterExists("hyhba0"));
    // Lookup by name is exact: a trailing blank finds nothing.
    EXPECT_FALSE(info->AdapterExists("hyhba1 "));
}

TEST_F(HostSimTest, PciDeviceCarriesItsLocation) {
    auto adapter = own(storage()->GetAdapter("hyhba1"));
    auto pci = own(adapter->GetPciDevice());
    ASSERT_TRUE(pci);
    EXPECT_EQ(pci->GetVendorName(), "QLogic Corp");
    EXPECT_EQ(pci->GetDeviceName(), "ISP2532");
    EXPECT_EQ(pci->GetBus(), 4);
    EXPECT_EQ(pci->GetFunction(), 1);
}

TEST_F(HostSimTest, PathsLeadToTheirAdapterAndDevice) {
    auto path = own(storage()->GetPath("hyhba2:C0:T3:L7"));
    ASSERT_TRUE(path);
    EXPECT_EQ(path->GetAdapterName(), "hyhba2");
    // Target 3 and LUN 7 are read from the runtime name "hyhba2:C0:T3:L7".
    EXPECT_EQ(path->GetTarget(), 3u);
    EXPECT_EQ(path->GetLunNumber(), 7u);
    auto device = own(path->GetDevice());
    ASSERT_TRUE(device);
    EXPECT_EQ(device->GetName(), "naa.1");
    auto transport = own(path->GetTransport());
    ASSERT_TRUE(transport);
    // The transport type follows the adapter's kind, here FCoE.
    EXPECT_EQ(transport->GetTransportType(), S::PathTransportType::fcoe);
    EXPECT_EQ(own(path->GetAdapter())->GetAdapterType(), 11);
    EXPECT_EQ(own(storage()->GetPath("hyhba2:C0:T3:L8")), nullptr);
}

TEST_F(HostSimTest, LunKnowsItsPathsInOrderAndItsPlugin) {
    auto lun = own(storage()->GetLun("naa.1", true));
    ASSERT_TRUE(lun);
    auto paths = own(lun->GetPaths());
    ASSERT_EQ(paths.size(), 2u);
    // Paths come back in the order they were added to the builder.
    EXPECT_EQ(paths[0]->GetRuntimeName(), "hyhba1:C0:T0:L0");
    EXPECT_EQ(paths[1]->GetRuntimeName(), "hyhba2:C0:T3:L7");

    auto config = own(lun->GetDeviceConfig());
    auto* nmp = dynamic_cast<HykCtl::Storage::Nmp::NmpDeviceConfigImpl*>(config.get());
    ASSERT_NE(nmp, nullptr);
    auto plugin = own(nmp->GetStorageArrayType());
    ASSERT_TRUE(plugin);
    // The plugin name is the satp() value given to naa.1.
    EXPECT_EQ(plugin->GetName(), "KEL_SATP_ALUA");

    // With true the name must match in letter case; with false "NAA.1" still finds naa.1.
    EXPECT_EQ(own(storage()->GetLun("NAA.1", true)), nullptr);
    EXPECT_NE(own(storage()->GetLun("NAA.1", false)), nullptr);
}

TEST_F(HostSimTest, HostNameWithAndWithoutDomain) {
    auto system = own(HostCtl::HostFactory::GetHost()->GetSystemInfo());
    EXPECT_EQ(system->GetHostName(true), "node7.example.net");
    // Without the domain, everything from the first dot is dropped: node7.example.net gives node7.
    EXPECT_EQ(system->GetHostName(false), "node7");
}

TEST_F(HostSimTest, EveryHandedOutObjectIsCounted) {
    {
        auto info = storage();
        auto luns = own(info->GetLuns(true, false));
        auto paths = own(luns[0]->GetPaths());
        auto config = own(luns[0]->GetDeviceConfig());
        auto adapter = own(paths[0]->GetAdapter());
        auto pci = own(adapter->GetPciDevice());
        // info, 2 LUNs, 2 paths, config, adapter, pci
        EXPECT_EQ(nexa::registry::liveObjects(), baseline_ + 8);
    }
    // Leaving the block releases all eight owners, so the count returns to the fixture's baseline.
    EXPECT_EQ(nexa::registry::liveObjects(), baseline_);
}

// Links are followed by position once the model is indexed: a name that
// matches nothing, or matches only in another letter case, leads nowhere.
// Adapters and LUNs sit at different positions, and paths name them out of
// order, so a link taken from the wrong list or the wrong entry shows.
TEST(HostSimLinks, PathsAndExtentsLeadExactlyWhereTheirNamesDo) {
    nexa::sim::HostBuilder b;
    b.fcAdapter("hyhba1");
    b.fcAdapter("hyhba3");
    b.lun("naa.0");
    b.lun("naa.1");
    b.lun("naa.3");
    b.path("hyhba3:C0:T0:L0", "hyhba3", "naa.3");
    b.path("hyhba1:C0:T0:L1", "hyhba1", "naa.1");
    b.path("hyhba1:C0:T0:L3", "hyhba1", "naa.3");
    // hyhba9 names no adapter, so this path must lead to no adapter.
    b.path("hyhba9:C0:T0:L0", "hyhba9", "naa.0");
    // naa.9 names no LUN, so this path must lead to no device.
    b.path("hyhba3:C0:T0:L9", "hyhba3", "naa.9");
    // Both names match only in another letter case, so neither link resolves.
    b.path("HYHBA1:C0:T0:L2", "HYHBA1", "NAA.1");
    b.datastore("ds1", "vol1", {"naa.3", "naa.9", "naa.1"});
    b.datastore("ds2", "vol2", {"naa.0", "NAA.3"});
    nexa::registry::ScopedHost host(b.build());
    // Read after the host is installed, so only the objects of the block below are counted against
    // it.
    const long baseline = nexa::registry::liveObjects();
    {
        auto info = own(HostCtl::HostFactory::GetHost()->GetStorageInfo());
        // Turns a missing link into "(none)", so a null and a wrong object both show up in the
        // comparison.
        auto named = [](auto&& object) { return object ? object->GetName() : std::string("(none)"); };
        const struct {
            const char* path;
            const char* adapter;
            const char* device;
        } paths[] = {{"hyhba3:C0:T0:L0", "hyhba3", "naa.3"}, {"hyhba1:C0:T0:L1", "hyhba1", "naa.1"},
                     {"hyhba1:C0:T0:L3", "hyhba1", "naa.3"}, {"hyhba9:C0:T0:L0", "(none)", "naa.0"},
                     {"hyhba3:C0:T0:L9", "hyhba3", "(none)"}, {"HYHBA1:C0:T0:L2", "(none)", "(none)"}};
        for (const auto& c : paths) {
            SCOPED_TRACE(c.path);
            auto path = own(info->GetPath(c.path));
            ASSERT_TRUE(path);
            EXPECT_EQ(named(own(path->GetAdapter())), c.adapter);
            EXPECT_EQ(named(own(path->GetDevice())), c.device);
        }
        // The same links reached from a LUN's own paths.
        auto lun = own(info->GetLun("naa.3", true));
        ASSERT_TRUE(lun);
        std::vector<std::string> fromLun;
        for (auto& path : own(lun->GetPaths()))
            fromLun.push_back(named(own(path->GetAdapter())) + "/" + named(own(path->GetDevice())));
        // naa.3's paths were added first through hyhba3 and later through hyhba1, and each leads
        // back to naa.3.
        EXPECT_THAT(fromLun, ::testing::ElementsAre("hyhba3/naa.3", "hyhba1/naa.3"));

        auto extents = [&](std::unique_ptr<S::Datastore> store) {
            std::vector<std::string> devices;
            for (auto& extent : own(store->GetExtents()))
                devices.push_back(extent->GetDeviceName() + "->" + named(own(extent->GetDevice())));
            return devices;
        };
        // Extents keep the device name they were given even when it resolves to nothing, as naa.9
        // does.
        EXPECT_THAT(extents(own(info->GetDatastore("ds1"))),
                    ::testing::ElementsAre("naa.3->naa.3", "naa.9->(none)", "naa.1->naa.1"));
        auto second = own(info->GetDatastores("vol2"));
        ASSERT_EQ(second.size(), 1u);
        // Asking for the volume name vol2 gives exactly ds2, whose upper-case extent NAA.3
        // resolves to nothing.
        EXPECT_THAT(extents(std::move(second[0])), ::testing::ElementsAre("naa.0->naa.0", "NAA.3->(none)"));
    }
    EXPECT_EQ(nexa::registry::liveObjects(), baseline);
}

// A host may leave parts to be read when first asked: each comes from its
// source once per model, whichever request asks first, and a source that
// fails costs its part only.
class CountingSources final : public nexa::model::LateSources {
public:
    // Counts each call and fills its part of into, using positions looked up in base. The
    // datastores part always throws and interfaces adds nothing, so both success and failure of a
    // late part can be checked.
    void read(nexa::model::LatePart part, const nexa::model::HostModel& base, nexa::model::HostModel& into) override {
        using nexa::model::LatePart;
        ++calls[static_cast<std::size_t>(part)];
        switch (part) {
            case LatePart::smart:
                into.luns.at(base.lunByName.at("naa.2")).smart = std::make_shared<const S::SmartRecord>();
                break;
            // The failure is thrown before anything is written, so into gets no datastore from
            // this part.
            case LatePart::datastores: throw std::runtime_error("mountinfo unreadable");
            case LatePart::virtualMachines: {
                nexa::model::VmModel vm;
                vm.displayName = "vm1";
                vm.deviceListId = 7;
                vm.devices = {"naa.1"};
                into.vms.push_back(vm);
                break;
            }
            case LatePart::interfaces: break;
            case LatePart::adapterCounters:
                into.adapters.at(base.adapterByName.at("hyhba1")).scsiStats.readOperations = 7;
                break;
            case LatePart::counters: into.luns.at(base.lunByName.at("naa.1")).scsiStats.readOperations = 5; break;
        }
    }
    // One count per late part, indexed by the part's enum value.
    std::array<int, nexa::model::latePartCount> calls{};
};

TEST(HostLateParts, EachPartOnceFromItsSourceAndAFailureCostsOnlyThatPart) {
    using nexa::model::LatePart;
    auto model = smallSan();
    auto sources = std::make_shared<CountingSources>();
    model.lateSources = sources;
    nexa::registry::ScopedHost host(model);
    const auto storage = own(HostCtl::HostFactory::GetHost()->GetStorageInfo());
    // Listing LUNs does not read any late part; every count stays zero.
    EXPECT_EQ(own(storage->GetLuns(true, false)).size(), 2u);
    EXPECT_EQ(sources->calls, (std::array<int, 6>{0, 0, 0, 0, 0, 0}));

    // Captures log lines from here on, so only the warnings caused by the loop are counted.
    nexa::LogCapture logs;
    for (int twice = 0; twice < 2; ++twice) {
        // A failed part gives an empty list rather than an exception, on both passes.
        EXPECT_THAT(own(storage->GetDatastores("")), ::testing::IsEmpty());
        // naa.2 has SMART data only through the late part; naa.1 never gets any, so asking for it
        // throws.
        EXPECT_NO_THROW(own(storage->GetLun("naa.2", false))->GetSmartData());
        EXPECT_THROW(own(storage->GetLun("naa.1", false))->GetSmartData(), HostCtl::Lib::HostCtlException);
        const auto vms = own(own(HostCtl::HostFactory::GetHost()->GetResourceInfo())->GetVirtualMachines());
        ASSERT_EQ(vms.size(), 1u);
        EXPECT_EQ(vms[0]->GetDisplayName(), "vm1");
        S::ScsiStats counters;
        // GetStats fills the passed record; the same record is reused for the LUN, whose late
        // counter overwrites readOperations.
        own(storage->GetAdapter("hyhba1"))->GetStats(counters);
        EXPECT_EQ(counters.readOperations, 7u);
        own(storage->GetLun("naa.1", true))->GetStats(counters);
        EXPECT_EQ(counters.readOperations, 5u);
    }
    // Despite two passes each part requested was read once, and the failing one was not retried.
    // The one part never requested, interfaces, stays at zero.
    EXPECT_EQ(sources->calls, (std::array<int, 6>{1, 1, 1, 0, 1, 1}));
    EXPECT_EQ(logs.lines().size(), 1u);
    // The failure is logged once as a warning that carries the source's message.
    EXPECT_TRUE(logs.contains(LOG_WARNING, "host: no datastores: mountinfo unreadable"));
    // The nodes a VM part makes are found with it.
    const auto active = nexa::registry::activeHost();
    // The VM's deviceListId 7 becomes a sysinfo list node keyed "7" that holds its devices.
    const auto* devices = active->findSysinfo(nexa::model::SysinfoNode::vmDeviceList, "", {"7"});
    ASSERT_NE(devices, nullptr);
    EXPECT_EQ(devices->list, std::vector<std::string>{"naa.1"});
    // Merging the late parts leaves the LUN list as it was.
    EXPECT_EQ(own(storage->GetLuns(true, false)).size(), 2u);
}

TEST_F(HostSimTest, ObjectsOutliveTheHostTheyCameFrom) {
    auto lun = own(storage()->GetLun("naa.1", true));
    {
        nexa::sim::HostBuilder other;
        other.lun("naa.other");
        nexa::registry::ScopedHost replaced(other.build());
        // Inside the scope the other host is active, so naa.1 is not found, yet the LUN handed out
        // earlier still answers its name.
        EXPECT_EQ(own(storage()->GetLun("naa.1", true)), nullptr);
        EXPECT_EQ(lun->GetName(), "naa.1");
    }
    // When the inner ScopedHost ends, the previous host is active again.
    EXPECT_NE(own(storage()->GetLun("naa.1", true)), nullptr);
}

// Names of one kind that would give one instance key, or that hold a
// control character, are refused; a difference in letter case is not.
struct NamesCase {
    const char* name;
    std::function<void(nexa::sim::HostBuilder&)> add;
    const char* refusal;  // part of the message; null: accepted
};

// gtest prints this in place of the raw bytes of a parameter that holds a std::function.
void PrintTo(const NamesCase& c, std::ostream* os) { *os << c.name; }

class HostBuilderNames : public ::testing::TestWithParam<NamesCase> {};

TEST_P(HostBuilderNames, AreRefusedWhenTheirKeysWouldClash) {
    const NamesCase& c = GetParam();
    nexa::sim::HostBuilder b;
    c.add(b);
    if (c.refusal == nullptr) {
        // A null refusal means the names must build without an error.
        EXPECT_NO_THROW(b.build());
        return;
    }
    // Clashes are caught by build(), not when a name is added, and raise std::invalid_argument.
    EXPECT_THAT([&] { b.build(); }, ::testing::ThrowsMessage<std::invalid_argument>(::testing::HasSubstr(c.refusal)));
}

// Each lambda adds its names with the comma operator, in order. TextAfterNul builds its name with
// an explicit length of 7, so the bytes after the NUL are kept. Control characters show as \x
// followed by two hex digits in the message.
INSTANTIATE_TEST_SUITE_P(
    Cases, HostBuilderNames,
    ::testing::Values(
        NamesCase{"Duplicate", [](auto& b) { b.fcAdapter("hyhba1"), b.fcAdapter("hyhba1"); },
                  "duplicate adapter \"hyhba1\""},
        NamesCase{"TrailingBlank", [](auto& b) { b.fcAdapter("hyhba0"), b.fcoeAdapter("hyhba0 "); },
                  "adapter \"hyhba0 \" gives the same key as \"hyhba0\""},
        NamesCase{"TextAfterNul", [](auto& b) { b.lun("naa.1"), b.lun(std::string("naa.1\0x", 7)); },
                  "LUN \"naa.1\\x00x\" has a control character"},
        NamesCase{"Tab", [](auto& b) { b.lun("naa.1"), b.path("hyhba1:C0:T0:L0\t", "hyhba1", "naa.1"); },
                  "path \"hyhba1:C0:T0:L0\\x09\" has a control character"},
        NamesCase{"DatastoreBlanks", [](auto& b) { b.datastore("ds1  ", "v", {}), b.datastore("ds1", "v", {}); },
                  "datastore \"ds1\" gives the same key as \"ds1  \""},
        NamesCase{"LetterCase", [](auto& b) { b.fcAdapter("hyhba1"), b.fcAdapter("HYHBA1"), b.lun("naa.a"), b.lun("NAA.A"); },
                  nullptr},
        // Each kind has keys of its own.
        NamesCase{"SameNameOtherKind", [](auto& b) { b.fcAdapter("x"), b.lun("x "), b.datastore("x", "v", {}); },
                  nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// SMART parameters add up in one record; a host built earlier keeps the
// record it was built with, through the simulated LUN too.
TEST(HostBuilder, SmartParametersAddUpAndEarlierBuildsKeepTheirs) {
    nexa::sim::HostBuilder b;
    // The third argument is the worst value that GetSmartData reports later as 40.
    b.lun("naa.ssd").smartParameter(S::SmartRecord::driveTemperature, 35, 40, 0, 3);
    b.lun("naa.san");
    const nexa::model::HostModel first = b.build();
    // Drops the record from the builder's own model after the first build; first must keep its
    // copy.
    b.model().luns[0].smart.reset();
    nexa::sim::LunBuilder ssd = b.lun("naa.ssd2");
    ssd.smartParameter(S::SmartRecord::driveTemperature, 36, 41, 0, 3);
    // A second parameter on the same LUN joins the existing record rather than replacing it.
    ssd.smartParameter(S::SmartRecord::healthStatus, 1, 0, 0, 1);
    const nexa::model::HostModel second = b.build();

    ASSERT_TRUE(first.luns[0].smart);
    EXPECT_EQ(first.luns[0].smart->parameters[S::SmartRecord::driveTemperature].value, 35);
    EXPECT_EQ(first.luns[1].smart, nullptr);
    // The reset made in the builder reaches the second build.
    EXPECT_EQ(second.luns[0].smart, nullptr);
    ASSERT_TRUE(second.luns[2].smart);
    EXPECT_EQ(second.luns[2].smart->parameters[S::SmartRecord::driveTemperature].value, 36);
    EXPECT_EQ(second.luns[2].smart->parameters[S::SmartRecord::healthStatus].value, 1);

    nexa::registry::ScopedHost host(first);
    auto info = own(HostCtl::HostFactory::GetHost()->GetStorageInfo());
    auto withSmart = own(info->GetLun("naa.ssd", true));
    auto without = own(info->GetLun("naa.san", true));
    ASSERT_TRUE(withSmart && without);
    EXPECT_EQ(withSmart->GetSmartData().parameters[S::SmartRecord::driveTemperature].worst, 40);
    // A LUN without a SMART record throws instead of returning an empty record.
    EXPECT_THROW(without->GetSmartData(), HostCtl::Lib::HostCtlException);
}

// A fact of the types, settled where it is compiled.
static_assert(offsetof(S::FcAttrs, vendorSpecificId) == sizeof(std::string) * 10);

TEST(FcoeAttrs, StartsLaidOutLikeFcAttrs) {
    S::FcoeAttrs fcoe;
    fcoe.fabricName = "fab";
    const S::FcAttrs& asFc = fcoe;
    // Binding an FcAttrs reference to FcoeAttrs gives the same address, so the FC part starts at
    // offset zero.
    EXPECT_EQ(static_cast<const void*>(&asFc), static_cast<const void*>(&fcoe));
    EXPECT_EQ(asFc.fabricName, "fab");
}

TEST(ScsiStatsTable, NamesFollowRecordOrderAndFindMembers) {
    S::ScsiStats stats;
    // Every table entry is a member pointer into ScsiStats. Entry i must sit i uint64_t slots
    // after the first, so the table order is the record order.
    const auto* first = reinterpret_cast<const char*>(&(stats.*S::scsiStatsFields.front().member));
    for (std::size_t i = 0; i < S::scsiStatsFields.size(); ++i) {
        const auto* at = reinterpret_cast<const char*>(&(stats.*S::scsiStatsFields[i].member));
        EXPECT_EQ(at - first, static_cast<std::ptrdiff_t>(i * sizeof(uint64_t))) << S::scsiStatsFields[i].name;
    }
    const auto* field = S::findCounterField(S::scsiStatsFields, "TotalPAECommands");
    ASSERT_NE(field, nullptr);
    // The name lookup returns the entry whose member pointer is totalPaeCommands, and nullptr for
    // an unknown name.
    EXPECT_EQ(field->member, &S::ScsiStats::totalPaeCommands);
    EXPECT_EQ(S::findCounterField(S::scsiStatsFields, "NoSuchCounter"), nullptr);
}

// ---- the built-in demo host ----

class DemoHostTest : public ::testing::Test {
protected:
    // Installs the demo host for each test; unlike HostSimTest, this fixture does not count live
    // objects.
    DemoHostTest() : host_(nexa::sim::demoHost()) {}
    std::unique_ptr<S::StorageInfo> storage() { return own(HostCtl::HostFactory::GetHost()->GetStorageInfo()); }
    nexa::registry::ScopedHost host_;
};

TEST_F(DemoHostTest, PathsResolveAndSanLunsHaveTwoToFourPaths) {
    auto info = storage();
    std::vector<std::string> withoutDevice;
    for (auto& path : own(info->GetPaths())) {
        EXPECT_TRUE(own(path->GetAdapter())) << path->GetRuntimeName();
        if (!own(path->GetDevice())) withoutDevice.push_back(path->GetRuntimeName());
        // rfind with position 0 tests for a prefix: each runtime name starts with its adapter's
        // name and a colon.
        EXPECT_EQ(path->GetRuntimeName().rfind(path->GetAdapterName() + ":", 0), 0u);
    }
    // The dead path of an unmapped LUN is the only one.
    EXPECT_EQ(withoutDevice, std::vector<std::string>{"hyhba2:C0:T3:L9"});
    int san = 0;
    for (auto& lun : own(info->GetLuns(true, false))) {
        // Local disks, SSDs and names starting "naa.5000" are skipped; only SAN LUNs must have two
        // to four paths.
        if (lun->IsLocal() || lun->IsSsd() || lun->GetName().rfind("naa.5000", 0) == 0) continue;
        ++san;
        const auto paths = own(lun->GetPaths());
        EXPECT_GE(paths.size(), 2u) << lun->GetName();
        EXPECT_LE(paths.size(), 4u) << lun->GetName();
    }
    EXPECT_GE(san, 6);
}

TEST_F(DemoHostTest, AdaptersAreRealistic) {
    auto info = storage();
    std::set<std::string> drivers;
    bool counterNotAvailable = false;
    for (auto& fc : own(info->GetFibreChannelAdapters())) {
        EXPECT_EQ(fc->GetUid().rfind("fc.", 0), 0u);
        EXPECT_NE(fc->GetFcAttrs().fabricName.find(':'), std::string::npos);
        // At least one FC port must report its LIP count as not available.
        counterNotAvailable |= fc->GetFcPortStats().lipCount == S::counterNotAvailable;
        drivers.insert(fc->GetDriverName());
    }
    auto fcoe = own(info->GetFcoeAdapters());
    ASSERT_EQ(fcoe.size(), 1u);
    EXPECT_EQ(fcoe[0]->GetUid().rfind("fcoe.", 0), 0u);
    EXPECT_EQ(fcoe[0]->GetFcoeAttrs().hynicName, "hynic2");
    drivers.insert(fcoe[0]->GetDriverName());
    EXPECT_TRUE(counterNotAvailable);
    // The FC and FCoE adapters together use exactly three distinct driver names.
    EXPECT_EQ(drivers.size(), 3u);
    auto local = own(info->GetAdapter("hyhba0"));
    ASSERT_TRUE(local);
    // 2 and 11 are the types the FC and FCoE adapters report in AdapterListsHoldOnlyTheirKind; the
    // local adapter must report neither.
    EXPECT_NE(local->GetAdapterType(), 2);
    EXPECT_NE(local->GetAdapterType(), 11);
}

TEST_F(DemoHostTest, LocalSsdHasSmartDataAndSanLunsDoNot) {
    int withSmart = 0;
    for (auto& lun : own(storage()->GetLuns(true, false))) {
        if (lun->IsSsd()) {
            // The valueValid bit must be set on the temperature reading of the single SSD.
            EXPECT_TRUE(lun->GetSmartData().parameters[S::SmartRecord::driveTemperature].flags &
                        S::SmartParameter::valueValid);
            ++withSmart;
        } else if (!lun->IsLocal()) {
            EXPECT_THROW(lun->GetSmartData(), HostCtl::Lib::HostCtlException);
        }
    }
    EXPECT_EQ(withSmart, 1);
}

TEST_F(DemoHostTest, DatastoreExtentsAndVirtualMachinesNameKnownDevices) {
    auto info = storage();
    // An empty name lists every datastore.
    auto stores = own(info->GetDatastores(HostCtl::emptyString));
    ASSERT_FALSE(stores.empty());
    for (auto& store : stores) {
        for (auto& extent : own(store->GetExtents())) EXPECT_TRUE(own(extent->GetDevice())) << extent->GetDeviceName();
    }
    auto vms = own(own(HostCtl::HostFactory::GetHost()->GetResourceInfo())->GetVirtualMachines());
    EXPECT_GE(vms.size(), 2u);
}

TEST_F(DemoHostTest, ManagementInterfaceHasAnAddress) {
    auto nics = own(own(HostCtl::HostFactory::GetHost()->GetNetworkInfo())->GetIpInterfaces(0));
    bool found = false;
    for (auto& nic : nics) {
        auto point = own(nic->GetConnectionPoint());
        // Interfaces without a connection point, or on another port group, are skipped; only the
        // management interface is checked.
        if (!point || point->GetPortGroupName() != "Management Network") continue;
        auto address = own(nic->GetIpConfig())->GetIpv4Address();
        EXPECT_TRUE(address.IsValidAddress());
        EXPECT_EQ(address.GetStringAddress(), "10.20.30.41");
        found = true;
    }
    EXPECT_TRUE(found);
}

}  // namespace
