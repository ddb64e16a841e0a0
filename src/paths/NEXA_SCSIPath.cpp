/*
 * Turns one host SCSI path into an NEXA_SCSIPath instance; NEXA_PathLeaf and PathSource list the
 * paths and look them up by key, then hand each path here as an untyped pointer. The key step
 * writes the path key as DeviceID. The property step copies the path's own fields, plus those of
 * its transport and its device when the path has them, with host texts trimmed of trailing blanks.
 * transportText turns the transport type into a short name.
 */
#include "paths/NEXA_SCSIPath.h"

#include "framework/Owned.h"

using kelInt::CmpiData;
using nexa::framework::own;
using nexa::paths::text;
namespace S = HostCtl::Storage;

namespace {

// fibreChannel gives "fc" and fcoe gives "fcoe"; any other type is logged at error level and shown
// as "unknown", and the instance is still built.
const char* transportText(int type) {
    switch (type) {
        case S::PathTransportType::fibreChannel: return "fc";
        case S::PathTransportType::fcoe: return "fcoe";
        default:
            nexa::log(LOG_ERR, "NEXA_SCSIPath::populateObjectProperties - unsupported transport type %d", type);
            return "unknown";
    }
}

}  // namespace

// CmpiBaseMI is named here although it is not a direct base, which the language allows only for a
// virtual base; the initializer of the most derived class is the one that takes effect.
NEXA_SCSIPath::NEXA_SCSIPath(const kelInt::CmpiBroker& broker, const kelInt::CmpiContext& ctx)
    : kelInt::CmpiBaseMI(broker, ctx), NEXA_PathLeaf(broker, ctx) {}

NEXA_SCSIPath::~NEXA_SCSIPath() = default;

void NEXA_SCSIPath::populateObjectSpecificKeys(const void* object, const kelInt::CmpiContext&,
                                               kelInt::CmpiObjectPath& path) {
    // A lookup by key hands such a key to runtimeNameOf in PathSource.cpp, so whatever getPathKey
    // builds has to keep a form that function can split.
    path.setKey("DeviceID", CmpiData(NEXA_Util::getPathKey(&nexa::paths::pathOf(object))));
}

void NEXA_SCSIPath::populateObjectProperties(const void* object, const kelInt::CmpiContext&,
                                             kelInt::CmpiInstance& instance) {
    const S::ScsiPath& path = nexa::paths::pathOf(object);
    guarded("populatePathProperties()", "populatePathProperties())", [&] {
        // The key this instance was built with, untrimmed: the three carry one text.
        const std::string key = instance.getPropertyText("DeviceID");
        // Name and UID read DeviceID back from the instance, so this step relies on the key
        // already being set on it; unlike the texts below, they skip text() and keep any trailing
        // blanks.
        instance.setProperty("Name", CmpiData(key));
        instance.setProperty("UID", CmpiData(key));
        instance.setProperty("InstanceID", text(path.GetName()));
        instance.setProperty("RuntimeName", text(path.GetRuntimeName()));
        instance.setProperty("AdapterIdentifier", text(path.GetAdapterIdentifier()));
        instance.setProperty("TargetIdentifier", text(path.GetTargetIdentifier()));
        // A path without a transport leaves the three transport properties unset rather than
        // blank.
        if (const auto transport = own(path.GetTransport())) {
            instance.setProperty("AdapterTransportDetails", text(transport->GetAdapterDetails()));
            instance.setProperty("TargetTransportDetails", text(transport->GetTargetDetails()));
            instance.setProperty("Transport", CmpiData(transportText(transport->GetTransportType())));
        }
        // Likewise, the four device properties appear only when the path reports a device.
        if (const auto device = own(path.GetDevice())) {
            instance.setProperty("Device", text(device->GetName()));
            instance.setProperty("Vendor", text(device->GetVendor()));
            instance.setProperty("Model", text(device->GetModel()));
            instance.setProperty("DeviceDisplayName", text(device->GetDisplayName()));
        }
        instance.setProperty("Adapter", text(path.GetAdapterName()));
        // The braces turn any narrowing from the getters' types into a compile error instead of a
        // silent cut to 32 bits; MaxIOSize below does the same at 64 bits.
        instance.setProperty("ChannelID", CmpiData(CMPIUint32{path.GetChannel()}));
        instance.setProperty("TargetID", CmpiData(CMPIUint32{path.GetTarget()}));
        instance.setProperty("LunID", CmpiData(CMPIUint32{path.GetLunNumber()}));
        instance.setProperty("Plugin", text(path.GetPluginName()));
        instance.setProperty("PathState", text(path.GetState()));
        instance.setProperty("MaxIOSize", CmpiData(CMPIUint64{path.GetMaxIoSize()}));
    });
}
