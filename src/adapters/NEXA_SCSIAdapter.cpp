/*
 * Fills the properties shared by the Fibre Channel-family adapter providers.
 * populateObjectProperties writes the PCI and driver properties inside one guard and then hands
 * the same instance to the leaf's populateObjectSpecificProperties. setIdentity and
 * setPortAttributes are helpers the leaves call to derive UID, node, port and attribute
 * properties. The file-local functions turn raw adapter text and arrays into property values.
 */
#include "adapters/NEXA_SCSIAdapter.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "adapters/AdapterSource.h"
#include "framework/NEXA_Util.h"
#include "platform/sysinfo/Sysinfo.h"

using kelInt::CmpiData;
using kelInt::CmpiInstance;
namespace S = HostCtl::Storage;

namespace {

// These are the sysinfo node holding a driver's information record, that record's byte size, and
// the offset of the version text inside it.
constexpr uint32_t driverInfoNode = 2115;
constexpr std::size_t driverInfoSize = 737;
constexpr std::size_t driverVersionOffset = 32;
// Longer fabric names are cut: the property holds at most this many characters.
constexpr std::size_t fabricNameLimit = 255;

std::string trimmed(const std::string& text) { return NEXA_Util::trimTrailingChars(text, ' '); }

// Codes up to 0xFFFF print as four lowercase hex digits and wider ones as eight: 0x1077 gives
// "1077" and 0x10000 gives "00010000". The nine-byte buffer holds eight digits and the NUL.
std::string vendorSpecificText(uint32_t id) {
    char text[9];
    std::snprintf(text, sizeof text, id <= 0xFFFF ? "%04x" : "%08x", id);
    return text;
}

// Trailing spaces are trimmed, every ':' is dropped, and the limit counts only the characters that
// are kept. For example, "20:00:00:25 " becomes "20000025".
std::string fabricNameText(const std::string& name) {
    std::string text;
    for (char c : trimmed(name)) {
        if (c == ':') continue;
        if (text.size() == fabricNameLimit) break;
        text.push_back(c);
    }
    return text;
}

// Two passes are made: the first counts the nonzero speeds so the array can be sized, and the
// second copies them in order. {4,8,0,16,0,0,0,0} gives [4,8,16], and all zeros give an empty
// array.
kelInt::CmpiArray supportedSpeeds(const std::array<uint32_t, 8>& speeds) {
    CMPICount count = 0;
    for (uint32_t speed : speeds) count += speed != 0 ? 1 : 0;
    kelInt::CmpiArray array(count, CMPI_uint32);
    CMPICount index = 0;
    for (uint32_t speed : speeds) {
        if (speed != 0) array[index++] = CmpiData(CMPIUint32{speed});
    }
    return array;
}

}  // namespace

NEXA_SCSIAdapter::NEXA_SCSIAdapter(const kelInt::CmpiBroker& broker, const kelInt::CmpiContext& ctx)
    : kelInt::CmpiBaseMI(broker, ctx), NEXA_InstanceMI(broker, ctx) {
    nexa::log(LOG_DEBUG, "Loading NEXA_SCSIAdapter");
}

NEXA_SCSIAdapter::~NEXA_SCSIAdapter() = default;

std::string NEXA_SCSIAdapter::driverVersion(const std::string& driverName) {
    // The buffer is zero-filled, so a version shorter than its field ends at a NUL.
    std::array<char, driverInfoSize> record{};
    HykCtl::Util::Sysinfo info(driverInfoNode);
    info.SetInstance(std::string_view(driverName));
    info.Get(record.data(), record.size());
    // A version that fills the record to its end has no NUL: stop there.
    const char* text = record.data() + driverVersionOffset;
    // The scan is bounded by the bytes after the offset (737 - 32 = 705), so it never runs past
    // the record.
    return std::string(text, strnlen(text, record.size() - driverVersionOffset));
}

void NEXA_SCSIAdapter::populateObjectSpecificKeys(const void* object, const kelInt::CmpiContext&,
                                                  kelInt::CmpiObjectPath& path) {
    guarded("populateObjectSpecificKeys()", [&] {
        path.setKey("DeviceID", CmpiData(trimmed(nexa::adapters::adapterOf(object).GetName())));
    });
}

void NEXA_SCSIAdapter::populateObjectProperties(const void* object, const kelInt::CmpiContext& ctx,
                                                CmpiInstance& instance) {
    const S::ScsiInterface& adapter = nexa::adapters::adapterOf(object);
    guarded("populateObjectProperties()", "populateObjectProperties())", [&] {
        // When the adapter reports no PCI device, the five PCI properties are simply left unset.
        const auto pci = nexa::framework::own(adapter.GetPciDevice());
        if (pci != nullptr) {
            instance.setProperty("Vendor", CmpiData(trimmed(pci->GetVendorName())));
            instance.setProperty("Model", CmpiData(trimmed(pci->GetDeviceName())));
            instance.setProperty("PciBus", CmpiData(CMPIUint8{pci->GetBus()}));
            instance.setProperty("PciSlot", CmpiData(CMPIUint8{pci->GetSlot()}));
            instance.setProperty("PciFunction", CmpiData(CMPIUint8{pci->GetFunction()}));
        }
        // The raw name is read once. Its trimmed form becomes the property, while the untrimmed
        // form selects the sysinfo instance whose version is read.
        const std::string driverName = adapter.GetDriverName();
        instance.setProperty("DriverName", CmpiData(trimmed(driverName)));
        instance.setProperty("DriverVersion", CmpiData(driverVersion(driverName)));
        // The leaf's transport properties are added last, under the same guard as the common ones.
        populateObjectSpecificProperties(object, ctx, instance);
    });
}

void NEXA_SCSIAdapter::setIdentity(CmpiInstance& instance, const S::ScsiInterface& adapter, const char* transport) {
    const std::string name = trimmed(adapter.GetName());
    instance.setProperty("Name", CmpiData(name));
    const std::string uid = trimmed(adapter.GetUid());
    if (!uid.empty()) {
        instance.setProperty("AdapterUid", CmpiData(uid));
        const std::size_t marker = uid.find(transport);
        if (marker != std::string::npos) {
            // The node name starts after "<transport>." and, for a UID that
            // begins with the transport, ends at the first ':'.
            const std::size_t skip = std::strlen(transport) + 1;
            const std::size_t colon = uid.find(':');
            // Example with transport "fcoe" and UID "fcoe.1000:2000": the marker is at 0, skip is
            // 5 and the colon is at 9. That gives HostNodeName "1000" (5 characters in, 4 long)
            // and HostPortName "2000". Without a colon, the node name runs to the end of the UID
            // and HostPortName is the whole UID.
            instance.setProperty("HostNodeName", CmpiData(uid.substr(marker + skip, colon - skip)));
            instance.setProperty("HostPortName",
                                 CmpiData(colon == std::string::npos ? uid : uid.substr(colon + 1)));
        }
        // The transport is everything before the first '.', which is "fcoe" in the example above.
        // A UID with no '.' is used whole.
        instance.setProperty("UnderlyingTransport", CmpiData(uid.substr(0, uid.find('.'))));
    }
    instance.setProperty("Adapter", CmpiData(name));
    // An empty UID skips all the UID-derived properties, but InstanceID is still set, to "".
    instance.setProperty("InstanceID", CmpiData(uid));
}

// Text attributes are trimmed of trailing spaces, and numbers are passed through unchanged. Only
// the vendor id, the supported speeds and the fabric name go through the formatting helpers above.
void NEXA_SCSIAdapter::setPortAttributes(CmpiInstance& instance, const S::FcAttrs& attrs) {
    instance.setProperty("SerialNumber", CmpiData(trimmed(attrs.serialNumber)));
    instance.setProperty("ModelDescription", CmpiData(trimmed(attrs.modelDescription)));
    instance.setProperty("NodeSymbolicName", CmpiData(trimmed(attrs.nodeSymbolicName)));
    instance.setProperty("HardwareVersion", CmpiData(trimmed(attrs.hardwareVersion)));
    instance.setProperty("OptionROMVersion", CmpiData(trimmed(attrs.optionRomVersion)));
    instance.setProperty("FirmwareVersion", CmpiData(trimmed(attrs.firmwareVersion)));
    instance.setProperty("VendorSpecificId", CmpiData(vendorSpecificText(attrs.vendorSpecificId)));
    instance.setProperty("PortFcID", CmpiData(trimmed(attrs.portFcId)));
    instance.setProperty("PortSpeed", CmpiData(CMPIUint32{attrs.portSpeed}));
    instance.setProperty("SupportedPortSpeeds", supportedSpeeds(attrs.supportedSpeeds));
    instance.setProperty("FabricName", CmpiData(fabricNameText(attrs.fabricName)));
    instance.setProperty("MaxFrameSize", CmpiData(CMPIUint32{attrs.maxFrameSize}));
    instance.setProperty("PortType", CmpiData(trimmed(attrs.portType)));
    instance.setProperty("PortState", CmpiData(trimmed(attrs.portState)));
}
