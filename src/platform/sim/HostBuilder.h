#pragma once
// Builds a simulated host in code, for tests:
//
//   nexa::sim::HostBuilder b;
//   b.hostName("hyk1.example.com");
//   b.fcAdapter("hyhba1").uid("fc.20000000c9a1b2c3:10000000c9a1b2c3").driver("qlnativefc", "4.1.9.0");
//   b.lun("naa.600a0b80001").vendor("NETAPP  ");
//   b.path("hyhba1:C0:T0:L0", "hyhba1", "naa.600a0b80001");
//   nexa::registry::ScopedHost host(b.build());
//
// Each entry method returns a small handle for chaining; handles stay valid
// while the builder lives. model() of a handle reaches every field of the
// entry (the reference is valid until the next entry is added); an entry's
// name is given when it is added, and paths find their adapter by it.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/model/Model.h"

#pragma GCC visibility push(default)

namespace nexa::sim {

class HostBuilder;

class AdapterBuilder {
public:
    AdapterBuilder& uid(std::string uid);
    AdapterBuilder& typeCode(int code);
    AdapterBuilder& driver(std::string name, std::string version);
    AdapterBuilder& pci(std::string vendor, std::string model, uint8_t bus, uint8_t slot, uint8_t function);
    AdapterBuilder& noPci();
    AdapterBuilder& portSpeed(uint32_t gbps);
    AdapterBuilder& supportedSpeeds(std::array<uint32_t, 8> speeds);
    AdapterBuilder& fabricName(std::string name);
    AdapterBuilder& vendorSpecificId(uint32_t id);
    AdapterBuilder& vlan(uint16_t id);
    AdapterBuilder& hynic(std::string name);
    AdapterBuilder& event(uint64_t time, uint32_t eventId, std::string message, uint32_t severity = 0);
    HostCtl::Storage::FcoeAttrs& attrs();
    HostCtl::Storage::FcPortStats& fcPortStats();
    HostCtl::Storage::FcoePortStats& fcoePortStats();
    HostCtl::Storage::ScsiStats& scsiStats();
    model::AdapterModel& model();

private:
    friend class HostBuilder;
    AdapterBuilder(HostBuilder& owner, std::size_t index) : owner_(&owner), index_(index) {}
    HostBuilder* owner_;
    std::size_t index_;
};

class LunBuilder {
public:
    LunBuilder& displayName(std::string name, bool meaningful = true);
    LunBuilder& local(bool on = true);
    LunBuilder& ssd(bool on = true);
    LunBuilder& deviceKind(int kind);
    // Native multipathing configuration with this storage array type plug-in.
    LunBuilder& satp(std::string name);
    LunBuilder& deviceConfig(model::DeviceConfigKind kind);
    LunBuilder& vendor(std::string vendor);
    LunBuilder& product(std::string model);
    LunBuilder& revision(std::string revision);
    LunBuilder& capacity(uint64_t blocks, uint64_t blockSize = 512);
    LunBuilder& offline(bool on = true);
    LunBuilder& uids(std::vector<std::string> uids);
    LunBuilder& smartParameter(std::size_t index, int64_t value, int64_t worst, int64_t threshold, uint8_t flags);
    HostCtl::Storage::ScsiStats& scsiStats();
    model::LunModel& model();

private:
    friend class HostBuilder;
    LunBuilder(HostBuilder& owner, std::size_t index) : owner_(&owner), index_(index) {}
    HostBuilder* owner_;
    std::size_t index_;
};

class PathBuilder {
public:
    PathBuilder& name(std::string name);
    PathBuilder& transport(int type, std::string adapterDetails, std::string targetDetails);
    PathBuilder& noTransport();
    PathBuilder& state(std::string state);
    PathBuilder& identifiers(std::string adapterId, std::string targetId);
    HostCtl::Storage::ScsiStats& scsiStats();
    model::PathModel& model();

private:
    friend class HostBuilder;
    PathBuilder(HostBuilder& owner, std::size_t index) : owner_(&owner), index_(index) {}
    HostBuilder* owner_;
    std::size_t index_;
};

class HostBuilder {
public:
    HostBuilder& hostName(std::string fullyQualified);
    // Type codes 2 and 11 by default; the kind decides which interface the
    // adapter object has, the type code is reported as given.
    AdapterBuilder fcAdapter(std::string name);
    AdapterBuilder fcoeAdapter(std::string name);
    AdapterBuilder adapter(std::string name, int typeCode);
    LunBuilder lun(std::string name);
    // Channel, target and LUN numbers are read from a runtime name of the
    // form "<adapter>:C<c>:T<t>:L<l>"; the transport follows the adapter's
    // kind when the adapter is already known.
    PathBuilder path(std::string runtimeName, std::string adapterName, std::string deviceName);
    model::DatastoreModel& datastore(std::string id, std::string volumeName, std::vector<std::string> extents);
    model::VmModel& vm(std::string displayName);
    HostBuilder& deviceWorld(std::string device, int64_t world, uint64_t readCommands, uint64_t writeCommands);
    model::IpInterfaceModel& ipInterface(std::string name, std::string portGroup, uint32_t ipv4Address);
    model::CaskContainerModel& caskContainer(std::string id);
    model::CaskEndpointModel& caskEndpoint(std::string id);
    model::CaskVolumeModel& caskVolume(std::string id, std::string container);
    HostBuilder& sysinfoList(uint32_t node, std::string module, std::vector<std::string> path,
                             std::vector<std::string> entries);
    HostBuilder& sysinfoRecord(uint32_t node, std::string module, std::vector<std::string> path,
                               std::vector<uint8_t> record);

    model::HostModel& model() { return model_; }
    // A copy of the model, indexed; std::invalid_argument on a duplicate name.
    model::HostModel build() const;

private:
    friend class AdapterBuilder;
    friend class LunBuilder;
    friend class PathBuilder;
    model::HostModel model_;
    std::unordered_map<std::string, std::size_t> adapterIndex_;  // name -> first adapter of that name
};

}  // namespace nexa::sim

#pragma GCC visibility pop
