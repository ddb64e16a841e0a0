/*
 * Turns each SCSI host under /sys/class/scsi_host into an AdapterModel and adds it to
 * reading.found. readScsiHost resolves the host's device path, reads the PCI function and driver
 * along it, and then splits on whether an fc_host folder exists. Fibre Channel hosts get their
 * names, state, speeds and counters from the FC transport, and FCoE hosts also get their
 * controller, network interface and forwarder. Every other host only gets a type code from its
 * transport class or bus path. The adapter's kind is set before the FC readers run, because the
 * uid prefix and the choice of counter record depend on it.
 */
#include "platform/linux/ScsiHosts.h"

#include <exception>

#include "platform/log/Log.h"

namespace nexa::linuxhost {

namespace {

using namespace nexa::model;
namespace S = HostCtl::Storage;

// The colon form of a WWN, or empty when the attribute is absent or does not parse as one.
std::string wwnText(const std::optional<std::string>& text) {
    if (!text) return {};
    const auto wwn = parseWwn(*text);
    return wwn ? wwnColons(*wwn) : std::string();
}

// The first test that matches decides, in this order: SAS transport, iSCSI transport, then the
// device path, then the driver. For example, ".../0000:00:1f.2/ata3/host2" gives sata, because
// "ata3" is longer than three and "3" parses. A bare "ata" part does not count as SATA.
int otherTypeCode(const SystemRoot& root, const std::string& name, const std::string& driver, const std::string& device) {
    if (root.exists("/sys/class/sas_host/" + name)) return S::AdapterType::sas;
    if (root.exists("/sys/class/iscsi_host/" + name)) return S::AdapterType::iscsi;
    for (auto part : pathParts(device)) {
        if (part.size() > 3 && part.substr(0, 3) == "ata" && parseUnsigned(part.substr(3))) return S::AdapterType::sata;
        if (part.substr(0, 3) == "usb") return S::AdapterType::usb;
    }
    if (driver == "virtio_scsi") return S::AdapterType::parallelScsi;
    return S::AdapterType::unknown;
}

// Counters whose file is missing keep the values they already had in the record.
void readFcCounters(Reading& reading, AdapterModel& a, const SystemRoot::Folder& folder) {
    // One statistics file and its member in each record. A null FCoE member means FCoE ports have
    // no such counter, so the value is dropped for them.
    struct Source {
        const char* file;
        uint64_t S::FcPortStats::*fc;
        uint64_t S::FcoePortStats::*fcoe;
    };
    static constexpr Source sources[] = {
        {"tx_frames", &S::FcPortStats::txFrames, &S::FcoePortStats::txFrames},
        {"rx_frames", &S::FcPortStats::rxFrames, &S::FcoePortStats::rxFrames},
        {"lip_count", &S::FcPortStats::lipCount, nullptr},
        {"error_frames", &S::FcPortStats::errorFrames, &S::FcoePortStats::errorFrames},
        {"dumped_frames", &S::FcPortStats::dumpedFrames, &S::FcoePortStats::dumpedFrames},
        {"link_failure_count", &S::FcPortStats::linkFailureCount, &S::FcoePortStats::linkFailureCount},
        {"loss_of_signal_count", &S::FcPortStats::lossOfSignalCount, &S::FcoePortStats::lossOfSignalCount},
        {"prim_seq_protocol_err_count", &S::FcPortStats::primSeqProtocolErrCount, nullptr},
        {"invalid_tx_word_count", &S::FcPortStats::invalidTxWordCount, &S::FcoePortStats::invalidTxWordCount},
        {"invalid_crc_count", &S::FcPortStats::invalidCrcCount, &S::FcoePortStats::invalidCrcCount},
        {"fcp_input_requests", &S::FcPortStats::inputRequests, &S::FcoePortStats::inputRequests},
        {"fcp_output_requests", &S::FcPortStats::outputRequests, &S::FcoePortStats::outputRequests},
        {"fcp_control_requests", &S::FcPortStats::controlRequests, &S::FcoePortStats::controlRequests},
    };
    for (const auto& source : sources) {
        const auto text = reading.attr(folder, source.file);
        if (!text) continue;
        // The transport writes "0xffffffffffffffff" for a counter the driver lacks.
        const uint64_t value = parseNumber(*text).value_or(S::counterNotAvailable);
        // Each kind has its own record; an FCoE port's counters have no "not available".
        if (a.kind == AdapterKind::fcoe) {
            // A not-available value is stored as 0 for FCoE, so only FC counters keep the marker.
            if (source.fcoe) a.fcoePortStats.*source.fcoe = value == S::counterNotAvailable ? 0 : value;
        } else {
            a.fcPortStats.*source.fc = value;
        }
    }
}

// Reads from two folders: the fc_host transport folder `fc` for port data, and the scsi_host
// folder `host` for driver-specific hardware data.
void readFcAttributes(Reading& reading, AdapterModel& a, const SystemRoot::Folder& fc, const SystemRoot::Folder& host) {
    auto& t = a.attrs;
    const auto node = parseWwn(reading.attr(fc, "node_name").value_or(""));
    const auto port = parseWwn(reading.attr(fc, "port_name").value_or(""));
    if (node) t.nodeName = wwnColons(*node);
    if (port) t.portName = wwnColons(*port);
    // The uid is set only when both names parse, for example "fc." + node hex + ":" + port hex. If
    // either is missing, the uid stays as it was.
    if (node && port) {
        a.uid = std::string(a.kind == AdapterKind::fcoe ? "fcoe." : "fc.") + wwnHex(*node) + ":" + wwnHex(*port);
    }
    t.portFcId = reading.attr(fc, "port_id").value_or("");
    t.portType = reading.attr(fc, "port_type").value_or("");
    t.portState = reading.attr(fc, "port_state").value_or("");
    t.fabricName = wwnText(reading.attr(fc, "fabric_name"));
    t.nodeSymbolicName = reading.attr(fc, "symbolic_name").value_or("");
    if (auto speed = parseSpeedGbit(reading.attr(fc, "speed").value_or(""))) t.portSpeed = *speed;
    const auto speeds = parseSpeedList(reading.attr(fc, "supported_speeds").value_or(""));
    // Speeds beyond the fixed array's size are dropped.
    for (std::size_t i = 0; i < speeds.size() && i < t.supportedSpeeds.size(); ++i) t.supportedSpeeds[i] = speeds[i];
    // "2048 bytes"
    std::string frameText = reading.attr(fc, "maxframe_size").value_or("");
    // "2048 bytes" is 10 characters, so it is cut to "2048". The size must exceed 6 so that a
    // number remains before the suffix.
    if (frameText.size() > 6 && frameText.ends_with(" bytes")) frameText.resize(frameText.size() - 6);
    // Sizes that do not fit 32 bits leave maxFrameSize unset.
    if (auto frame = parseUnsigned(frameText); frame && *frame <= UINT32_MAX) {
        t.maxFrameSize = static_cast<uint32_t>(*frame);
    }
    // Drivers name these files differently, so each list gives the candidate names in order.
    t.serialNumber = reading.firstOf(host, {"serial_num", "serialnum"});
    t.model = reading.firstOf(host, {"model_name", "modelname"});
    t.modelDescription = reading.firstOf(host, {"model_desc", "modeldesc"});
    t.firmwareVersion = reading.firstOf(host, {"fw_version", "fwrev"});
    t.optionRomVersion = reading.firstOf(host, {"optrom_bios_version", "option_rom_version"});
    t.hardwareVersion = reading.firstOf(host, {"hdw"});
    t.driverVersion = a.driverVersion;
    if (a.pci) t.manufacturer = a.pci->vendor;
    // Counters come last, after a.kind and the attributes are settled.
    readFcCounters(reading, a, fc.folder("statistics"));
}

// Must run after readFcAttributes: it reads portFcId and only fills fabricName when the FC
// transport gave none.
void readFcoe(Reading& reading, AdapterModel& a, const std::string& device) {
    const SystemRoot& root = reading.root();
    // The fcoe controller is the host's parent, and its parent the network interface.
    const auto parts = pathParts(device);
    std::string controller, controllerPath = "";
    // The loop does not break, so the last ctlr_ part wins. controllerPath becomes the device path
    // up to and including that part.
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (parts[i].substr(0, 5) == "ctlr_") {
            controller = std::string(parts[i]);
            if (i > 0) a.attrs.hynicName = std::string(parts[i - 1]);
            for (std::size_t j = 0; j <= i; ++j) controllerPath.append("/").append(parts[j]);
        }
    }
    // Only a plain name is used to build the /sys/class/net path.
    if (!plainName(a.attrs.hynicName)) a.attrs.hynicName.clear();
    if (!a.attrs.hynicName.empty()) {
        a.attrs.enodeMacAddress =
            normalizedMac(reading.attr("/sys/class/net/" + a.attrs.hynicName + "/address").value_or(""));
    }
    const std::string ctlr = "/sys/bus/fcoe/devices/" + controller;
    if (auto v = parseNumber(reading.attr(ctlr + "/lesb/vlink_fail").value_or(""))) a.fcoePortStats.vlinkFailureCount = *v;
    if (auto v = parseNumber(reading.attr(ctlr + "/lesb/miss_fka").value_or(""))) a.fcoePortStats.missDiscAdvCount = *v;
    // The controller's forwarder: the fcf device below the controller.
    for (const auto& name : root.list("/sys/bus/fcoe/devices")) {
        if (name.substr(0, 4) != "fcf_") continue;
        const std::string fcf = "/sys/bus/fcoe/devices/" + name;
        const auto where = root.resolve(fcf);
        // The trailing "/" keeps ctlr_1 from matching a forwarder under ctlr_10. When no
        // controller was found, every forwarder is skipped.
        if (!where || controllerPath.empty() || where->rfind(controllerPath + "/", 0) != 0) continue;
        a.attrs.fcfMacAddress = normalizedMac(reading.attr(fcf + "/mac").value_or(""));
        // VLAN ids above 4095 do not fit the 12-bit field, so vlanId is left unset.
        if (auto vlan = parseUnsigned(reading.attr(fcf + "/vlan_id").value_or("")); vlan && *vlan <= 4095) {
            a.attrs.vlanId = static_cast<uint16_t>(*vlan);
        }
        if (a.attrs.fabricName.empty()) a.attrs.fabricName = wwnText(reading.attr(fcf + "/fabric_name"));
        const auto map = parseNumber(reading.attr(fcf + "/fc_map").value_or(""));
        const auto portId = parseNumber(a.attrs.portFcId);
        // Both fc_map and the port id are 24-bit values, so larger ones are refused before they
        // are narrowed.
        if (map && portId && *map <= 0xffffff && *portId <= 0xffffff) {
            a.attrs.vnPortMacAddress = fabricProvidedMac(static_cast<uint32_t>(*map), static_cast<uint32_t>(*portId));
        }
        break;
    }
}

}  // namespace

void readScsiHosts(Reading& reading) {
    for (const auto& name : reading.root().list("/sys/class/scsi_host")) {
        // Only names that parseHostName accepts are read; other entries are skipped silently.
        if (!parseHostName(name)) continue;
        try {
            readScsiHost(reading, name);
        } catch (const std::exception& e) {
            nexa::log(LOG_WARNING, "Linux host: adapter %s left out: %s", name.c_str(), e.what());
        }
    }
}

void readScsiHost(Reading& reading, const std::string& name) {
    const SystemRoot& root = reading.root();
    const Reading::Object lost(reading, "adapter", name);
    const std::string host = "/sys/class/scsi_host/" + name;
    // The resolved device path is what the PCI function, the ctlr_ part and the bus type are found
    // in.
    const auto device = root.resolve(host + "/device");
    if (!device) {
        nexa::log(LOG_WARNING, "Linux host: adapter %s left out: %s", name.c_str(), "its device is gone");
        return;
    }
    const auto hostFolder = root.folder(host);
    AdapterModel a;
    a.name = name;
    a.driverName = reading.attr(hostFolder, "proc_name").value_or("");
    bool fcoe = false;
    std::string pciFunction;
    // Every PCI address on the path is read, so pciFunction ends up as the deepest one, the host's
    // own function.
    for (auto part : pathParts(*device)) {
        if (auto address = parsePciAddress(part)) {
            reading.readPci(a, std::string(part), *address);
            pciFunction = std::string(part);
        }
        if (part.substr(0, 5) == "ctlr_") fcoe = true;
    }
    if (a.driverName.empty()) {
        // Without proc_name the driver bound to the host's PCI function
        // names it; without either only the driver is unknown.
        if (!pciFunction.empty()) {
            a.driverName = root.linkName("/sys/bus/pci/devices/" + pciFunction + "/driver").value_or("");
        }
        // A link name that is not plain is discarded, so a driver name is never a path.
        if (!plainName(a.driverName)) a.driverName.clear();
        if (a.driverName.empty()) {
            nexa::log(LOG_INFO, "Linux host: adapter %s has no driver name: %s", name.c_str(),
                      "no proc_name and no driver link");
        }
    }
    // The plain-name test keeps the module path inside /sys/module.
    if (plainName(a.driverName)) a.driverVersion = reading.attr("/sys/module/" + a.driverName + "/version").value_or("");
    // Opening the transport's folder is the check that the host has one.
    if (const auto fc = root.folder("/sys/class/fc_host/" + name)) {
        // The kind is decided here, before readFcAttributes, because the uid prefix and the
        // counter record both depend on it.
        a.kind = fcoe ? AdapterKind::fcoe : AdapterKind::fc;
        a.typeCode = fcoe ? S::AdapterType::fcoe : S::AdapterType::fibreChannel;
        readFcAttributes(reading, a, fc, hostFolder);
        if (fcoe) readFcoe(reading, a, *device);
    } else {
        a.kind = AdapterKind::other;
        a.typeCode = otherTypeCode(root, name, a.driverName, *device);
    }
    // The adapter is moved into the found set, so `a` must not be used after this line.
    reading.found.addAdapter(std::move(a));
}

}  // namespace nexa::linuxhost
