// "GetVMToDeviceMapping": which virtual machine does I/O on which supported
// device, read from the kernel's world and device-world nodes.

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "framework/NEXA_Util.h"
#include "platform/log/Log.h"
#include "platform/sysinfo/Sysinfo.h"
#include "service/NEXA_Service.h"

namespace {

using HykCtl::Util::Sysinfo;
using nexa::framework::own;
using nexa::framework::ownAll;

namespace Node {
constexpr uint32_t vmWorlds = 902;      // instance: a VM's world-list id; list of world ids
constexpr uint32_t world = 899;         // instance: a world id; 69-byte record
constexpr uint32_t vmDevices = 2368;    // instance: a VM's device-list id; list of device names
constexpr uint32_t deviceWorlds = 1925; // instance: a device name; list of world ids
constexpr uint32_t deviceWorld = 1927;  // path: device name, world id; 842-byte record
}  // namespace Node

constexpr std::size_t worldRecordSize = 69;
constexpr std::size_t worldTypeOffset = 28;
constexpr int32_t ioWorldType = 8;
constexpr std::size_t deviceWorldRecordSize = 842;
constexpr std::size_t firstCounterOffset = 48;
constexpr std::size_t secondCounterOffset = 64;

template <class T, std::size_t N>
T fieldAt(const std::array<unsigned char, N>& record, std::size_t offset) {
    static_assert(std::is_trivially_copyable_v<T>);
    T value;
    std::memcpy(&value, record.data() + offset, sizeof value);
    return value;
}

// Listings are filled afresh each time: a reused list must hold exactly the
// entries of the node it was last read from.
template <class Entry>
void listInto(Sysinfo& node, std::vector<Entry>& entries) {
    entries.clear();
    node.List(entries);
}

// The worlds of the VM that do guest I/O, in the order the kernel lists them.
std::vector<int64_t> candidateWorlds(uint64_t worldListId) {
    Sysinfo worldList(Node::vmWorlds);
    worldList.SetInstance(worldListId);
    std::vector<int64_t> worlds;
    listInto(worldList, worlds);
    std::vector<int64_t> candidates;
    for (int64_t id : worlds) {
        Sysinfo world(Node::world);
        world.SetInstance(id);
        std::array<unsigned char, worldRecordSize> record{};
        world.Get(record.data(), record.size());
        if (fieldAt<int32_t>(record, worldTypeOffset) == ioWorldType) candidates.push_back(id);
    }
    return candidates;
}

bool doesIo(const std::array<unsigned char, deviceWorldRecordSize>& record) {
    return fieldAt<uint64_t>(record, firstCounterOffset) != 0 || fieldAt<uint64_t>(record, secondCounterOffset) != 0;
}

// A line is four fields joined by commas and read one line at a time: a
// comma or a control character (C0, DEL or C1 in UTF-8) inside a field would
// let a VM's name or file forge the fields after it, or a line of its own.
bool writableField(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == ',' || c < 0x20 || c == 0x7f) return false;
        if (c == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
            static_cast<unsigned char>(text[i + 1]) <= 0x9f)
            return false;
    }
    return true;
}

}  // namespace

kelInt::CmpiStatus NEXA_Service::getVMToDeviceMapping(kelInt::CmpiResult& result, kelInt::CmpiArgs& out) {
    nexa::log(LOG_DEBUG, "NEXA_Service : Getting VM to device mapping.");
    HostCtl::Host* host = HostCtl::HostFactory::GetHost();
    std::vector<nexa::framework::Owned<HostCtl::Resource::VirtualMachine>> vms;
    {
        const auto resources = own(host->GetResourceInfo());
        vms = ownAll(resources->GetVirtualMachines());
    }

    std::vector<std::string> lines;
    std::vector<std::string> devices;
    std::vector<int64_t> worldsOfDevice;
    for (const auto& vm : vms) {
        bool leftOut = false;
        const std::vector<int64_t> candidates = candidateWorlds(vm->GetWorldListId());
        Sysinfo deviceList(Node::vmDevices);
        deviceList.SetInstance(vm->GetDeviceListId());
        listInto(deviceList, devices);
        Sysinfo deviceWorldList(Node::deviceWorlds);
        Sysinfo deviceWorld(Node::deviceWorld);
        for (std::string& device : devices) {
            if (leftOut) break;
            if (!NEXA_Util::isLunSupported(device)) {
                nexa::log(LOG_DEBUG, "NEXA_Service: Device %s not supported.", device.c_str());
                continue;
            }
            bool deviceOnPath = false;
            try {
                deviceWorldList.SetInstance(device);
                listInto(deviceWorldList, worldsOfDevice);
                deviceWorld.AddInstancePath(device);
                deviceOnPath = true;
                for (int64_t world : candidates) {
                    if (std::find(worldsOfDevice.begin(), worldsOfDevice.end(), world) == worldsOfDevice.end()) continue;
                    bool worldOnPath = false;
                    try {
                        deviceWorld.AddInstancePath(world);
                        worldOnPath = true;
                        std::array<unsigned char, deviceWorldRecordSize> record{};
                        deviceWorld.Get(record.data(), record.size());
                        const bool found = doesIo(record);
                        if (found) {
                            const std::string name = vm->GetDisplayName();
                            const std::string uuid = vm->GetUuid();
                            const std::string configFile = vm->GetConfigFile();
                            if (writableField(name) && writableField(uuid) && writableField(configFile)) {
                                if (writableField(device)) {
                                    lines.push_back(name + "," + uuid + "," + configFile + "," + device);
                                } else {
                                    nexa::log(LOG_WARNING,
                                              "NEXA_Service: Leaving out device %s: its name holds a comma or a "
                                              "control character.",
                                              device.c_str());
                                }
                            } else {
                                nexa::log(LOG_WARNING,
                                          "NEXA_Service: Leaving out VM %s: its name, UUID or configuration file "
                                          "holds a comma or a control character.",
                                          name.c_str());
                                leftOut = true;
                            }
                        }
                        deviceWorld.RemoveInstancePath();
                        worldOnPath = false;
                        // One line per VM and device, however many of its worlds do I/O there.
                        if (found) break;
                    } catch (const HostCtl::Lib::HostCtlException& e) {
                        nexa::log(LOG_DEBUG, "Skipping world %ld under device %s: %s", static_cast<long>(world),
                                  device.c_str(), e.what());
                        // The next world is read at device name, world id again.
                        if (worldOnPath) deviceWorld.RemoveInstancePath();
                    }
                }
                deviceWorld.RemoveInstancePath();
                deviceOnPath = false;
            } catch (const HostCtl::Lib::HostCtlException& e) {
                nexa::log(LOG_ERR, "Skipping device %s: %s", device.c_str(), e.what());
                if (deviceOnPath) deviceWorld.RemoveInstancePath();
            }
        }
    }

    kelInt::CmpiArray mappings(static_cast<CMPICount>(lines.size()), CMPI_string);
    for (std::size_t i = 0; i < lines.size(); ++i) mappings.setElementAt(static_cast<CMPICount>(i), lines[i]);
    out.setArg("VMToDeviceMappings", mappings);
    result.returnData(kelInt::CmpiData(CMPIUint8{0}));
    result.returnDone();
    return kelInt::CmpiStatus(CMPI_RC_OK);
}
