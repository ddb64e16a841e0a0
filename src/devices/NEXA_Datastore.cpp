/*
 * Serves datastores as instances. source tells the keyed framework to list every datastore, find
 * one by id, and key each by its trimmed id. populateObjectSpecificKeys writes that same trimmed
 * id as DeviceID, and populateObjectProperties fills the rest. Any extent on an unsupported device
 * makes the whole instance fail.
 */
#include "devices/NEXA_Datastore.h"

#include <string>
#include <vector>

#include "devices/LunSource.h"
#include "framework/Owned.h"

using kelInt::CmpiData;
namespace S = HostCtl::Storage;

namespace {

std::string trimmed(const std::string& text) { return NEXA_Util::trimTrailingChars(text, ' '); }

// The object handed to both populate steps is read as a Datastore.
const S::Datastore& datastoreOf(const void* object) { return *static_cast<const S::Datastore*>(object); }

}  // namespace

NEXA_Datastore::NEXA_Datastore(const kelInt::CmpiBroker& broker, const kelInt::CmpiContext& ctx)
    : kelInt::CmpiBaseMI(broker, ctx), NEXA_KeyedLeaf(broker, ctx) {}

NEXA_Datastore::~NEXA_Datastore() = default;

NEXA_InstanceMI::KeyedSource<S::Datastore> NEXA_Datastore::source() {
    KeyedSource<Object> source;
    source.logName = cimClass;
    source.ownKey = "DeviceID";
    source.filterWords = "::getInstances: filter - ";
    source.list = [](S::StorageInfo& info) { return info.GetDatastores(HostCtl::emptyString); };
    source.lookup = [](S::StorageInfo& info, const std::string& id) { return info.GetDatastore(id); };
    // The key must match the DeviceID written by populateObjectSpecificKeys, so both trim trailing
    // spaces the same way.
    source.keyOf = [](S::Datastore& store) { return trimmed(store.GetId()); };
    source.leftOut = reportLeftOut;
    return source;
}

void NEXA_Datastore::populateObjectSpecificKeys(const void* object, const kelInt::CmpiContext&,
                                                kelInt::CmpiObjectPath& path) {
    guarded("populateObjectSpecificKeys()",
            [&] { path.setKey("DeviceID", CmpiData(trimmed(datastoreOf(object).GetId()))); });
}

void NEXA_Datastore::populateObjectProperties(const void* object, const kelInt::CmpiContext&,
                                              kelInt::CmpiInstance& instance) {
    const S::Datastore& store = datastoreOf(object);
    // Text properties are trimmed of trailing spaces; numeric ones are wrapped in the CMPI
    // unsigned types shown.
    instance.setProperty("Type", CmpiData(trimmed(store.GetType())));
    instance.setProperty("BlockSize", CmpiData(CMPIUint64{store.GetBlockSize()}));
    instance.setProperty("TotalBlocks", CmpiData(CMPIUint64{store.GetTotalBlocks()}));
    instance.setProperty("BlocksUsed", CmpiData(CMPIUint64{store.GetBlocksUsed()}));
    instance.setProperty("VolumeName", CmpiData(trimmed(store.GetVolumeName())));
    instance.setProperty("MajorVersion", CmpiData(CMPIUint32{store.GetMajorVersion()}));
    instance.setProperty("MinorVersion", CmpiData(CMPIUint32{store.GetMinorVersion()}));
    // Disks are gathered in extent order, one name per extent, so a device shared by two extents
    // appears twice.
    std::vector<std::string> disks;
    for (const auto& extent : nexa::framework::ownAll(store.GetExtents())) {
        auto device = nexa::framework::own(extent->GetDevice());
        if (!NEXA_Util::isLunSupported(device.get())) {
            // An extent whose device the host cannot hand out is named by the
            // extent's own device name and counts as unsupported.
            const std::string message =
                "lun " + (device != nullptr ? device->GetName() : extent->GetDeviceName()) + " not supported";
            nexa::log(LOG_DEBUG, "NEXA_Datastore::populateObjectProperties - %s", message.c_str());
            // Throwing, rather than skipping the extent, means a datastore is never reported with
            // a partial ExtentDisks list.
            throw kelInt::CmpiStatus(CMPI_RC_ERR_NOT_SUPPORTED, message);
        }
        disks.push_back(trimmed(device->GetName()));
    }
    // Set only after every extent has passed the support check.
    instance.setProperty("ExtentDisks", nexa::devices::textArray(disks));
}
