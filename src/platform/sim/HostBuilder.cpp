/*
 * Fills a HostModel held by HostBuilder through chained calls, for simulated hosts in tests.
 * HostBuilder's entry methods append an adapter, LUN, path or other record to model_ and return
 * either a reference to it or a small handle holding the builder and the record's index. Handles
 * look their record up again on every call, so they keep working after later appends reallocate
 * the vectors, whereas returned references and stats accessors do not. Paths take defaults from
 * the adapter their name finds at the moment path() is called. build() copies and indexes the
 * model, leaving the builder reusable.
 */
#include "platform/sim/HostBuilder.h"

#include <cstdio>
#include <stdexcept>

#include "platform/model/Internal.h"

namespace nexa::sim {

using namespace model;

namespace S = HostCtl::Storage;

// ---- adapters ----

AdapterModel& AdapterBuilder::model() { return owner_->model_.adapters[index_]; }
// Each one-line setter assigns through model() and then, by the comma operator, yields *this for
// chaining.
AdapterBuilder& AdapterBuilder::uid(std::string uid) { return model().uid = std::move(uid), *this; }
AdapterBuilder& AdapterBuilder::typeCode(int code) { return model().typeCode = code, *this; }
AdapterBuilder& AdapterBuilder::driver(std::string name, std::string version) {
    model().driverName = std::move(name);
    model().driverVersion = std::move(version);
    return *this;
}
AdapterBuilder& AdapterBuilder::pci(std::string vendor, std::string device, uint8_t bus, uint8_t slot,
                                    uint8_t function) {
    // Replaces the whole PCI record, so fields from an earlier pci() call are not kept.
    model().pci = PciModel{std::move(vendor), std::move(device), bus, slot, function};
    return *this;
}
// Leaves the adapter with no PCI record at all, which differs from a record with empty strings.
AdapterBuilder& AdapterBuilder::noPci() { return model().pci.reset(), *this; }
AdapterBuilder& AdapterBuilder::portSpeed(uint32_t gbps) { return model().attrs.portSpeed = gbps, *this; }
AdapterBuilder& AdapterBuilder::supportedSpeeds(std::array<uint32_t, 8> speeds) {
    return model().attrs.supportedSpeeds = speeds, *this;
}
AdapterBuilder& AdapterBuilder::fabricName(std::string name) { return model().attrs.fabricName = std::move(name), *this; }
AdapterBuilder& AdapterBuilder::vendorSpecificId(uint32_t id) { return model().attrs.vendorSpecificId = id, *this; }
AdapterBuilder& AdapterBuilder::vlan(uint16_t id) { return model().attrs.vlanId = id, *this; }
AdapterBuilder& AdapterBuilder::hynic(std::string name) { return model().attrs.hynicName = std::move(name), *this; }
// The braces follow the record's field order, which puts the severity ahead of the message, not
// the argument order.
AdapterBuilder& AdapterBuilder::event(uint64_t time, uint32_t eventId, std::string message, uint32_t severity) {
    model().events.push_back({time, eventId, severity, std::move(message)});
    return *this;
}
// These references point into the adapters vector and dangle once another adapter is added; hold
// the handle instead.
S::FcoeAttrs& AdapterBuilder::attrs() { return model().attrs; }
S::FcPortStats& AdapterBuilder::fcPortStats() { return model().fcPortStats; }
S::FcoePortStats& AdapterBuilder::fcoePortStats() { return model().fcoePortStats; }
S::ScsiStats& AdapterBuilder::scsiStats() { return model().scsiStats; }

// ---- LUNs ----

LunModel& LunBuilder::model() { return owner_->model_.luns[index_]; }
// With meaningful false the name is stored but hasDisplayName stays false.
LunBuilder& LunBuilder::displayName(std::string name, bool meaningful) {
    model().displayName = std::move(name);
    model().hasDisplayName = meaningful;
    return *this;
}
LunBuilder& LunBuilder::local(bool on) { return model().local = on, *this; }
LunBuilder& LunBuilder::ssd(bool on) { return model().ssd = on, *this; }
LunBuilder& LunBuilder::deviceKind(int kind) { return model().deviceKind = kind, *this; }
// Also switches the configuration kind to nmp; a later deviceConfig() call overrides that kind but
// leaves the name set.
LunBuilder& LunBuilder::satp(std::string name) {
    model().configKind = DeviceConfigKind::nmp;
    model().satp = std::move(name);
    return *this;
}
LunBuilder& LunBuilder::deviceConfig(DeviceConfigKind kind) { return model().configKind = kind, *this; }
LunBuilder& LunBuilder::vendor(std::string vendor) { return model().vendor = std::move(vendor), *this; }
LunBuilder& LunBuilder::product(std::string product) { return model().model = std::move(product), *this; }
LunBuilder& LunBuilder::revision(std::string revision) { return model().revision = std::move(revision), *this; }
LunBuilder& LunBuilder::capacity(uint64_t blocks, uint64_t blockSize) {
    model().numberOfBlocks = blocks;
    model().blockSize = blockSize;
    return *this;
}
LunBuilder& LunBuilder::offline(bool on) { return model().offline = on, *this; }
LunBuilder& LunBuilder::uids(std::vector<std::string> uids) { return model().uids = std::move(uids), *this; }
// Bounds-checks the index before touching anything, so a bad index leaves the LUN unchanged. The
// other parameters are carried over from the existing record, or start at their defaults when the
// LUN had none.
LunBuilder& LunBuilder::smartParameter(std::size_t index, int64_t value, int64_t worst, int64_t threshold,
                                       uint8_t flags) {
    if (index >= S::SmartRecord::parameterCount) throw std::out_of_range("SMART parameter index");
    auto& smart = model().smart;
    // A new record each time: a model built before shares the old one.
    auto record = smart ? std::make_shared<S::SmartRecord>(*smart) : std::make_shared<S::SmartRecord>();
    auto& p = record->parameters[index];
    p.value = value;
    p.worst = worst;
    p.threshold = threshold;
    p.flags = flags;
    smart = std::move(record);
    return *this;
}
S::ScsiStats& LunBuilder::scsiStats() { return model().scsiStats; }

// ---- paths ----

PathModel& PathBuilder::model() { return owner_->model_.paths[index_]; }
PathBuilder& PathBuilder::name(std::string name) { return model().name = std::move(name), *this; }
PathBuilder& PathBuilder::transport(int type, std::string adapterDetails, std::string targetDetails) {
    model().transport = TransportModel{type, std::move(adapterDetails), std::move(targetDetails)};
    return *this;
}
PathBuilder& PathBuilder::noTransport() { return model().transport.reset(), *this; }
PathBuilder& PathBuilder::state(std::string state) { return model().state = std::move(state), *this; }
PathBuilder& PathBuilder::identifiers(std::string adapterId, std::string targetId) {
    model().adapterIdentifier = std::move(adapterId);
    model().targetIdentifier = std::move(targetId);
    return *this;
}
S::ScsiStats& PathBuilder::scsiStats() { return model().scsiStats; }

// ---- host ----

HostBuilder& HostBuilder::hostName(std::string fullyQualified) {
    model_.hostName = std::move(fullyQualified);
    return *this;
}

// The kind is set after adapter() returns; paths added later see it, since their defaults are read
// at path() time.
AdapterBuilder HostBuilder::fcAdapter(std::string name) {
    auto b = adapter(std::move(name), S::AdapterType::fibreChannel);
    b.model().kind = AdapterKind::fc;
    return b;
}

AdapterBuilder HostBuilder::fcoeAdapter(std::string name) {
    auto b = adapter(std::move(name), S::AdapterType::fcoe);
    b.model().kind = AdapterKind::fcoe;
    return b;
}

// The handle's index is the position just appended, so it matches the entry even when
// adapterIndex_ kept an earlier adapter of this name.
AdapterBuilder HostBuilder::adapter(std::string name, int typeCode) {
    AdapterModel adapter;
    adapter.name = std::move(name);
    adapter.typeCode = typeCode;
    // The first adapter of a name is the one paths find, as a scan would.
    adapterIndex_.emplace(adapter.name, model_.adapters.size());
    model_.adapters.push_back(std::move(adapter));
    return AdapterBuilder(*this, model_.adapters.size() - 1);
}

LunBuilder HostBuilder::lun(std::string name) {
    LunModel lun;
    lun.name = std::move(name);
    model_.luns.push_back(std::move(lun));
    return LunBuilder(*this, model_.luns.size() - 1);
}

// Defaults are applied once, here: an adapter added or changed after this call does not alter this
// path's defaults, and an unknown adapter name gives applyPathDefaults a null adapter.
PathBuilder HostBuilder::path(std::string runtimeName, std::string adapterName, std::string deviceName) {
    PathModel path;
    path.runtimeName = std::move(runtimeName);
    path.adapterName = std::move(adapterName);
    path.deviceName = std::move(deviceName);
    const auto adapter = adapterIndex_.find(path.adapterName);
    // The size check guards against an index left stale when entries were removed through model().
    applyPathDefaults(path, adapter != adapterIndex_.end() && adapter->second < model_.adapters.size()
                                ? &model_.adapters[adapter->second]
                                : nullptr);
    model_.paths.push_back(std::move(path));
    return PathBuilder(*this, model_.paths.size() - 1);
}

// Returns a reference to the new last element, valid only until the next datastore is added.
DatastoreModel& HostBuilder::datastore(std::string id, std::string volumeName, std::vector<std::string> extents) {
    DatastoreModel store;
    store.id = std::move(id);
    store.volumeName = std::move(volumeName);
    store.extents = std::move(extents);
    model_.datastores.push_back(std::move(store));
    return model_.datastores.back();
}

// Both ids are the VM's one-based position: the first VM gets 1 and 1, the third gets 3 and 3.
VmModel& HostBuilder::vm(std::string displayName) {
    VmModel vm;
    vm.displayName = std::move(displayName);
    vm.worldListId = model_.vms.size() + 1;
    vm.deviceListId = model_.vms.size() + 1;
    model_.vms.push_back(std::move(vm));
    return model_.vms.back();
}

// Appends without checking for an existing entry of the same device and world, so repeated calls
// add separate records.
HostBuilder& HostBuilder::deviceWorld(std::string device, int64_t world, uint64_t readCommands,
                                      uint64_t writeCommands) {
    model_.deviceWorlds.push_back({std::move(device), world, readCommands, writeCommands});
    return *this;
}

IpInterfaceModel& HostBuilder::ipInterface(std::string name, std::string portGroup, uint32_t ipv4Address) {
    IpInterfaceModel nic;
    nic.name = std::move(name);
    nic.portGroup = std::move(portGroup);
    nic.ipv4Address = ipv4Address;
    model_.ipInterfaces.push_back(std::move(nic));
    return model_.ipInterfaces.back();
}

// The record is default-built in place first, so every field but the id keeps its default.
CaskContainerModel& HostBuilder::caskContainer(std::string id) {
    model_.caskContainers.push_back({});
    model_.caskContainers.back().id = std::move(id);
    return model_.caskContainers.back();
}

CaskEndpointModel& HostBuilder::caskEndpoint(std::string id) {
    model_.caskEndpoints.push_back({});
    model_.caskEndpoints.back().id = std::move(id);
    return model_.caskEndpoints.back();
}

CaskVolumeModel& HostBuilder::caskVolume(std::string id, std::string container) {
    model_.caskVolumes.push_back({});
    model_.caskVolumes.back().id = std::move(id);
    model_.caskVolumes.back().container = std::move(container);
    return model_.caskVolumes.back();
}

// List and record are separate fields of one entry, so setting the list for a key keeps any record
// already set there, and a second call with the same key replaces the earlier list.
HostBuilder& HostBuilder::sysinfoList(uint32_t node, std::string module, std::vector<std::string> path,
                                      std::vector<std::string> entries) {
    model_.sysinfo[sysinfoKey(node, module, path)].list = std::move(entries);
    return *this;
}

HostBuilder& HostBuilder::sysinfoRecord(uint32_t node, std::string module, std::vector<std::string> path,
                                        std::vector<uint8_t> record) {
    model_.sysinfo[sysinfoKey(node, module, path)].record = std::move(record);
    return *this;
}

// Works on a copy so model_ stays unindexed and the builder can keep adding entries and build
// again.
HostModel HostBuilder::build() const {
    HostModel model = model_;
    model.index();
    return model;
}

}  // namespace nexa::sim
