/*
 * Serves the host's LUNs as "NEXA_SCSIDevice" instances. source() hands the framework the listing,
 * keyed by "DeviceID" and admitted through the virtual IsLunSupported, and the two populate
 * methods fill in one LUN's keys and properties. Both populate methods turn the opaque object back
 * into a Lun with lunOf and do all their setting inside guarded, under the labels it logs. Strings
 * pass through text, which drops trailing blanks; host codes and flags go out as 8-bit unsigned
 * values.
 */
#include "devices/NEXA_SCSIDevice.h"

#include "devices/LunSource.h"

using kelInt::CmpiData;
using kelInt::CmpiInstance;
namespace S = HostCtl::Storage;

namespace {

// Only trailing blanks are dropped: a vendor padded as "ABC   " goes out as "ABC", while leading
// blanks stay.
CmpiData text(const std::string& value) { return CmpiData(NEXA_Util::trimTrailingChars(value, ' ')); }
// Host codes go out as they are, cut to the property's eight bits.
CmpiData code(int value) { return CmpiData(static_cast<CMPIUint8>(value)); }
// True becomes 1 and false becomes 0, in the same 8-bit type that code uses.
CmpiData flag(bool value) { return CmpiData(static_cast<CMPIUint8>(value ? 1 : 0)); }

// Host codes 1 and 2 map to the two table kinds; 0, negatives and any other code read as
// "Unknown".
const char* partitionTableText(int type) {
    switch (type) {
        case 1: return "MBR";
        case 2: return "GPT";
        default: return "Unknown";
    }
}

}  // namespace

NEXA_SCSIDevice::NEXA_SCSIDevice(const kelInt::CmpiBroker& broker, const kelInt::CmpiContext& ctx)
    : kelInt::CmpiBaseMI(broker, ctx), NEXA_KeyedLeaf(broker, ctx) {}

NEXA_SCSIDevice::~NEXA_SCSIDevice() = default;

// The lambda calls IsLunSupported through this, so the virtual call reaches a subclass's override
// even though the source is built here. It also ties the source to this provider, which must
// outlive it.
NEXA_InstanceMI::KeyedSource<S::Lun> NEXA_SCSIDevice::source() {
    return nexa::devices::lunSource<KeyedSource<Object>>(cimClass, "DeviceID",
                                                         [this](S::Lun& lun) { return IsLunSupported(&lun); });
}

bool NEXA_SCSIDevice::IsLunSupported(S::Lun* lun) { return NEXA_Util::isLunSupported(lun); }

void NEXA_SCSIDevice::populateObjectSpecificKeys(const void* object, const kelInt::CmpiContext&,
                                                 kelInt::CmpiObjectPath& path) {
    const S::Lun& lun = nexa::devices::lunOf(object);
    guarded("populateObjectSpecificKeys()", [&] {
        path.setKey("DeviceID", text(lun.GetName()));
        path.setKey("InstanceID", text(lun.GetName()));
        // With no display name, Name falls back to the plain name, so it then equals DeviceID and
        // InstanceID.
        path.setKey("Name", text(lun.HasDisplayName() ? lun.GetDisplayName() : lun.GetName()));
    });
}

void NEXA_SCSIDevice::populateObjectProperties(const void* object, const kelInt::CmpiContext&,
                                               CmpiInstance& instance) {
    const S::Lun& lun = nexa::devices::lunOf(object);
    guarded("populateDeviceProperties()", "populateDeviceProperties())", [&] {
        instance.setProperty("AdapterDeviceID", nexa::devices::textArray(nexa::devices::adapterDeviceIds(lun)));
        instance.setProperty("OwningPlugin", text(lun.GetOwningPlugin()));
        instance.setProperty("MultipathPlugin", text(lun.GetOwningPlugin()));
        instance.setProperty("DevfsPath", text(lun.GetDevfsPath()));
        instance.setProperty("Vendor", text(lun.GetVendor()));
        instance.setProperty("Model", text(lun.GetModel()));
        instance.setProperty("Revision", text(lun.GetRevision()));
        instance.setProperty("DeviceType", text(lun.GetDeviceTypeText()));
        instance.setProperty("PartitionTableType", CmpiData(partitionTableText(lun.GetPartitionTableType())));
        instance.setProperty("SCSIVersion", code(lun.GetScsiLevel()));
        instance.setProperty("DeviceAvailability", code(lun.GetAvailability()));
        instance.setProperty("IsAccessible", flag(lun.IsAccessible()));
        instance.setProperty("State", code(lun.GetState()));
        instance.setProperty("Status", text(lun.GetStatus()));
        // The braces reject a narrowing conversion at compile time, so the getter must return a
        // type that converts to CMPIUint64 without narrowing; the 32-bit queue properties below
        // follow the same rule. Size below rounds down to whole mebibytes: 1572864 bytes >> 20
        // gives 1, and a LUN under one mebibyte reports 0.
        instance.setProperty("NumberOfBlocks", CmpiData(CMPIUint64{lun.GetNumberOfBlocks()}));
        instance.setProperty("BlockSize", CmpiData(CMPIUint64{lun.GetBlockSize()}));
        // Whole mebibytes.
        instance.setProperty("Size", CmpiData(CMPIUint64{lun.GetSize() >> 20}));
        instance.setProperty("ThinProvisioningStatus", code(lun.GetThinProvisioningStatus()));
        instance.setProperty("IsSSD", flag(lun.IsSsd()));
        instance.setProperty("IsPseudo", flag(lun.IsPseudo()));
        instance.setProperty("IsReserved", flag(lun.IsReserved()));
        instance.setProperty("IsRemovable", flag(lun.IsRemovable()));
        instance.setProperty("IsProtocolEndpoint", flag(lun.IsProtocolEndpoint()));
        instance.setProperty("IsOffline", flag(lun.IsOffline()));
        instance.setProperty("IsPerenniallyReserved", flag(lun.IsPerenniallyReserved()));
        instance.setProperty("HasSettableDisplayName", flag(lun.HasSettableDisplayName()));
        instance.setProperty("HWACState", code(lun.GetHwAccelState()));
        instance.setProperty("HWACATSStatus", code(lun.GetHwAccelAtsStatus()));
        instance.setProperty("HWACCloneStatus", code(lun.GetHwAccelCloneStatus()));
        instance.setProperty("HWACZeroStatus", code(lun.GetHwAccelZeroStatus()));
        instance.setProperty("HWACDeleteStatus", code(lun.GetHwAccelDeleteStatus()));
        instance.setProperty("QueueFullSampleSize", CmpiData(CMPIUint32{lun.GetQueueFullSampleSize()}));
        instance.setProperty("QueueFullThreshold", CmpiData(CMPIUint32{lun.GetQueueFullThreshold()}));
        // The first identifier is the LUN's name; a LUN with no other has no "OtherUIDs".
        const std::vector<std::string> uids = lun.GetUids();
        // Only the second identifier is reported; a third or later one is dropped.
        if (uids.size() > 1) instance.setProperty("OtherUIDs", text(uids[1]));
    });
}
