// Host identity, the support predicates and the text helpers.

#include <gtest/gtest.h>

#include "framework/NEXA_Util.h"
#include "framework/Owned.h"
#include "platform/faults/Faults.h"
#include "platform/kelint/CmpiStatus.h"
#include "platform/log/Log.h"
#include "platform/registry/Registry.h"
#include "platform/sim/HostBuilder.h"

namespace {

using nexa::framework::own;
using nexa::framework::ownAll;

// Wraps the storage info in `own`, so it is released when the result goes out of scope. The
// liveObjects checks of zero at the end of each test rely on this.
auto storage() { return own(HostCtl::HostFactory::GetHost()->GetStorageInfo()); }

TEST(NEXA_Util, AdapterSupportedByTypeCode) {
    nexa::sim::HostBuilder b;
    // Each adapter is named after its type code, so the name alone tells which case is which.
    for (int code : {1, 2, 3, 10, 11}) b.adapter("hyhba" + std::to_string(code), code);
    nexa::registry::ScopedHost host(b.build());

    // Of these codes, only 2 and 11 are supported. The pointer and name forms must agree on every
    // code.
    for (auto [code, supported] : {std::pair{1, false}, {2, true}, {3, false}, {10, false}, {11, true}}) {
        std::string name = "hyhba" + std::to_string(code);
        auto adapter = own(storage()->GetAdapter(name));
        EXPECT_EQ(NEXA_Util::isAdapterSupported(adapter.get()), supported) << code;
        EXPECT_EQ(NEXA_Util::isAdapterSupported(name), supported) << code;
    }
    std::string empty, unknown = "hyhba99";
    // A null adapter, an empty name and a name the host does not know all give false.
    EXPECT_FALSE(NEXA_Util::isAdapterSupported(static_cast<HostCtl::Storage::ScsiInterface*>(nullptr)));
    EXPECT_FALSE(NEXA_Util::isAdapterSupported(empty));
    EXPECT_FALSE(NEXA_Util::isAdapterSupported(unknown));
    EXPECT_EQ(nexa::registry::liveObjects(), 0);
}

TEST(NEXA_Util, PathSupportedThroughItsAdapter) {
    nexa::sim::HostBuilder b;
    b.fcAdapter("hyhba0");
    b.adapter("hyhba1", 1);
    b.lun("naa.1");
    b.path("hyhba0:C0:T0:L0", "hyhba0", "naa.1");
    b.path("hyhba1:C0:T0:L0", "hyhba1", "naa.1");
    // The host has no adapter hyhba7, so this path's adapter cannot be obtained.
    b.path("hyhba7:C0:T0:L0", "hyhba7", "naa.1");  // its adapter cannot be obtained
    nexa::registry::ScopedHost host(b.build());

    // A path is supported only when its adapter is. hyhba1 has unsupported code 1, and hyhba7 is
    // missing. Empty and unknown path names give false.
    for (auto [name, supported] : {std::pair<std::string, bool>{"hyhba0:C0:T0:L0", true},
                                   {"hyhba1:C0:T0:L0", false},
                                   {"hyhba7:C0:T0:L0", false},
                                   {"", false},
                                   {"hyhba9:C0:T0:L0", false}}) {
        EXPECT_EQ(NEXA_Util::isPathSupported(name), supported) << name;
    }
    EXPECT_FALSE(NEXA_Util::isPathSupported(static_cast<HostCtl::Storage::ScsiPath*>(nullptr)));
    EXPECT_EQ(nexa::registry::liveObjects(), 0);
}

TEST(NEXA_Util, LunSupportedAndLocal) {
    nexa::sim::HostBuilder b;
    b.fcAdapter("hyhba0");
    b.fcAdapter("hyhba1");
    b.adapter("hyhba3", 3);
    b.lun("san");
    b.path("hyhba0:C0:T0:L1", "hyhba0", "san");
    b.lun("flagged").local();
    b.path("hyhba0:C0:T0:L2", "hyhba0", "flagged");
    b.lun("satp").satp("SATP_LOCAL");
    b.path("hyhba0:C0:T0:L3", "hyhba0", "satp");
    b.lun("satpLower").satp("satp_local");
    b.path("hyhba0:C0:T0:L4", "hyhba0", "satpLower");
    b.lun("kelSatp").satp("KEL_SATP_LOCAL");
    b.lun("ssd").ssd();
    b.path("hyhba0:C0:T0:L6", "hyhba0", "ssd");
    b.lun("tape").deviceKind(1).local();
    b.lun("firstPathElsewhere");
    // This LUN's first path is on hyhba3, an unsupported code 3, and it is not supported even
    // though later paths are on hyhba0 and hyhba1.
    b.path("hyhba3:C0:T0:L8", "hyhba3", "firstPathElsewhere");
    b.path("hyhba0:C0:T0:L8", "hyhba0", "firstPathElsewhere");
    b.path("hyhba1:C0:T0:L8", "hyhba1", "firstPathElsewhere");
    b.lun("noPaths");
    nexa::registry::ScopedHost host(b.build());

    struct Case {
        std::string name;
        bool supported, local;
    } cases[] = {
        {"san", true, false},          {"flagged", false, true},  {"satp", true, true},
        {"satpLower", true, false},    {"kelSatp", false, true},  {"ssd", true, true},
        {"tape", false, false},        {"firstPathElsewhere", false, false},
        {"noPaths", false, false},
    };
    // The name form and the pointer form of isLunSupported must agree on each LUN.
    for (Case& c : cases) {
        EXPECT_EQ(NEXA_Util::isLunSupported(c.name), c.supported) << c.name;
        auto lun = own(storage()->GetLun(c.name, true));
        EXPECT_EQ(NEXA_Util::isLunSupported(lun.get()), c.supported) << c.name;
        EXPECT_EQ(NEXA_Util::isLunLocal(lun.get()), c.local) << c.name;
    }
    std::string empty;
    EXPECT_FALSE(NEXA_Util::isLunSupported(empty));
    EXPECT_FALSE(NEXA_Util::isLunLocal(nullptr));
    EXPECT_EQ(nexa::registry::liveObjects(), 0);
}

// The host may list fewer LUNs to a local-disk class than GetLuns gives, but
// never one fewer that the local test accepts; watched, it lists them all,
// so every call of the test is made as before.
TEST(NEXA_Util, LocalLunsAreTheLunsTheLocalTestAccepts) {
    using nexa::model::DeviceConfigKind;
    nexa::sim::HostBuilder b;
    b.lun("san").satp("KEL_SATP_ALUA");
    b.lun("flagged").local();
    b.lun("ssd").ssd().satp("KEL_SATP_ALUA");
    b.lun("satp").satp("SATP_LOCAL");
    b.lun("kelSatp").satp("KEL_SATP_LOCAL").offline();
    b.lun("satpLower").satp("satp_local");
    b.lun("otherPlugin").satp("SATP_LOCAL").deviceConfig(DeviceConfigKind::other);
    b.lun("noConfig").satp("SATP_LOCAL").deviceConfig(DeviceConfigKind::none);
    b.lun("noPlugin").satp("");
    b.lun("tape").deviceKind(1).local();
    b.lun("tapeSatp").deviceKind(5).satp("SATP_LOCAL");
    b.lun("lastLocal").local().ssd();
    nexa::registry::ScopedHost host(b.build());

    const auto names = [](std::vector<HostCtl::Storage::Lun*> luns, bool localOnly) {
        std::vector<std::string> out;
        for (const auto& lun : ownAll(std::move(luns)))
            if (!localOnly || NEXA_Util::isLunLocal(lun.get())) out.push_back(lun->GetName());
        return out;
    };
    // These are the LUNs kept, in builder order. offline does not stop kelSatp. otherPlugin and
    // noConfig fail on device config, and tapeSatp fails on device kind.
    const std::vector<std::string> local{"flagged", "ssd", "satp", "kelSatp", "lastLocal"};
    const std::vector<std::string> all = names(storage()->GetLuns(true, false), false);
    // Filtering the full list through isLunLocal gives the same list as asking the host for its
    // local LUNs.
    EXPECT_EQ(names(storage()->GetLuns(true, false), true), local);
    EXPECT_EQ(names(storage()->GetLocalLuns(), false), local);

    // The fault is set on an adapter that does not exist, so it never fires. Having a fault set is
    // enough to make GetLocalLuns list every LUN.
    nexa::faults::faults().throwOn("GetUid", "not this call", "no such adapter");
    EXPECT_EQ(names(storage()->GetLocalLuns(), false), all);
    nexa::faults::faults().clear();
    // With the fault cleared, the short list comes back.
    EXPECT_EQ(names(storage()->GetLocalLuns(), false), local);
    EXPECT_EQ(nexa::registry::liveObjects(), 0);
}

TEST(NEXA_Util, TrimTrailingChars) {
    struct Case {
        const char* text;
        const char* trimmed;
    } cases[] = {
        {"NETAPP  ", "NETAPP"}, {"    ", ""}, {"", ""}, {"  in side  ", "  in side"}, {"plain", "plain"},
    };
    // Only the trailing run of the given character is removed. Leading and inner spaces stay, and
    // a text made only of spaces becomes empty.
    for (const Case& c : cases) EXPECT_EQ(NEXA_Util::trimTrailingChars(c.text, ' '), c.trimmed) << c.text;
    // Any character can be trimmed, not only a space.
    EXPECT_EQ(NEXA_Util::trimTrailingChars("a--", '-'), "a");
}

TEST(NEXA_Util, PathKey) {
    nexa::sim::HostBuilder b;
    b.fcAdapter("hyhba0");
    b.lun("naa.600a0b8000");
    b.path("hyhba0:C0:T1:L4", "hyhba0", "naa.600a0b8000");
    b.lun("");
    b.path("", "hyhba0", "");
    b.path("hyhba0:C0:T1:L9", "hyhba0", "naa.absent");
    nexa::registry::ScopedHost host(b.build());

    auto key = [](const std::string& runtimeName) {
        auto path = own(storage()->GetPath(runtimeName));
        return NEXA_Util::getPathKey(path.get());
    };
    // The key is the device name, a dash, then the path's runtime name.
    EXPECT_EQ(key("hyhba0:C0:T1:L4"), "naa.600a0b8000-hyhba0:C0:T1:L4");
    // An empty LUN name and an empty runtime name still give the dash.
    EXPECT_EQ(key(""), "-");
    // With no device found, the device part is empty and the dash stays.
    EXPECT_EQ(key("hyhba0:C0:T1:L9"), "-hyhba0:C0:T1:L9");  // leads to no device

    nexa::LogCapture log;
    nexa::faults::faults().throwOn("GetDevice", "device vanished");
    try {
        key("hyhba0:C0:T1:L4");
        // This is reached only if getPathKey returned instead of throwing.
        ADD_FAILURE() << "no status raised";
    } catch (const kelInt::CmpiStatus& status) {
        EXPECT_EQ(status.rc(), CMPI_RC_ERR_NOT_FOUND);
        EXPECT_STREQ(status.msg(), "Path key not found");
    }
    // The host error is logged, then turned into a CmpiStatus with CMPI_RC_ERR_NOT_FOUND.
    EXPECT_EQ(log.texts(LOG_ERR), std::vector<std::string>{"Exception in NEXA_Util::getKey()) : device vanished"});
    EXPECT_EQ(nexa::registry::liveObjects(), 0);
}

}  // namespace
