// The HostCtl objects over a host model, whichever host filled it. Each one
// holds the model it was made from and checks the injected faults on every
// call.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/faults/Faults.h"
#include "platform/hostctl/Host.h"
#include "platform/hostctl/Nmp.h"
#include "platform/model/Internal.h"
#include "platform/objects/Internal.h"
#include "platform/registry/Registry.h"

namespace nexa::objects {

using namespace model;
using registry::activeHost;

namespace {

namespace S = HostCtl::Storage;
namespace N = HostCtl::Network;
namespace R = HostCtl::Resource;
namespace Nmp = HykCtl::Storage::Nmp;
using ModelPtr = std::shared_ptr<const HostModel>;

// A query name known to hostQueries; anything else fails to compile. The
// constructor is implicit so that every enter("...") converts its literal.
struct Query {
    // Being consteval, this constructor runs only at compile time, so the argument must be a
    // constant such as a literal. Reaching the throw makes the call not a constant expression and
    // the build fails; it never throws at run time.
    consteval Query(const char* text) : name(text) {
        if (!isHostQuery(name)) throw "not in hostQueries";
    }
    // Views the compile-time literal the query was built from, so the view stays valid for the
    // whole run.
    std::string_view name;
};

// Each getter calls this before it reads the model, so an injected fault for this query and object
// acts first. `object` is empty for queries that name no object.
void enter(Query query, std::string_view object = {}) { faults::faults().check(query.name, object); }

// Builds every element before handing any out, so a failure leaks nothing.
template <class T, class Indexes, class Make>
std::vector<T*> makeList(const Indexes& indexes, Make make) {
    // The reserve comes first so no emplace_back reallocates: each freshly made object is owned at
    // once, and a later throw from `make` deletes every object already built. Null results from
    // `make` are skipped, so the list can be shorter than `indexes`. For example, indexes {0, 1,
    // 2} where make(1) is null give two objects.
    std::vector<std::unique_ptr<T>> owned;
    owned.reserve(indexes.size());
    for (auto index : indexes) {
        if (auto object = make(index)) owned.emplace_back(object);
    }
    // Ownership is released only after every object exists and the list has its room, so releasing
    // cannot fail halfway and leave objects without an owner.
    std::vector<T*> list;
    list.reserve(owned.size());
    for (auto& object : owned) list.push_back(object.release());
    return list;
}

// Gives 0 to n-1 in order, for example {0, 1, 2} for n = 3 and an empty list for 0, so makeList
// can walk a whole model vector by position.
std::vector<std::size_t> allIndexes(std::size_t n) {
    std::vector<std::size_t> indexes(n);
    for (std::size_t i = 0; i < n; ++i) indexes[i] = i;
    return indexes;
}

// The getters that return their row's field as it is (see
// HostProperties.inc): `value` is the field, `object` the name a fault
// matches.
#define NEXA_GETTER_plain(type, getter, value, object) \
    type getter() const override { return enter(#getter, object), (value); }
// Rows answered `own` get no generated override, because the class writes that getter by hand.
// Rows answered `none` get no getter from their row at all.
#define NEXA_GETTER_own(type, getter, value, object)
#define NEXA_GETTER_none(type, getter, value, object)

// Copies only the counters listed in scsiStatsFields, member by member through their member
// pointers. Any field of `out` that is not in the table keeps its earlier value.
void fillStats(S::ScsiStats& out, const S::ScsiStats& in) {
    for (const auto& field : S::scsiStatsFields) out.*field.member = in.*field.member;
}

// ---- adapters ----

class PciDeviceImpl final : public S::PciDevice, detail::Tracked {
public:
    // model_ is declared before adapter_, and holding the shared model keeps adapter_, a reference
    // into that model, valid for as long as this object lives.
    PciDeviceImpl(ModelPtr model, const AdapterModel& adapter) : model_(std::move(model)), adapter_(adapter) {}
// Reads through adapter_.pci, so the object is only made when that pointer is set (see
// GetPciDevice). Faults match the adapter's name.
#define NEXA_PCI(type, field, init, key, how, answer, getter) \
    NEXA_GETTER_##answer(type, getter, adapter_.pci->field, adapter_.name)
#include "platform/model/HostProperties.inc"

private:
    ModelPtr model_;
    const AdapterModel& adapter_;
};

// The FC and FCoE adapter classes build on this class. They add their interfaces as virtual bases
// next to it, and it inherits ScsiInterface the same way.
class AdapterImpl : public virtual S::ScsiInterface, detail::Tracked {
public:
    AdapterImpl(ModelPtr model, const AdapterModel& adapter) : model_(std::move(model)), adapter_(adapter) {}
#define NEXA_ADAPTER(type, field, init, key, how, answer, getter) \
    NEXA_GETTER_##answer(type, getter, adapter_.field, adapter_.name)
#include "platform/model/HostProperties.inc"
    // Returns null when the adapter has no PCI record. Otherwise the new object shares this one's
    // model.
    S::PciDevice* GetPciDevice() const override {
        enter("GetPciDevice", adapter_.name);
        return adapter_.pci ? new PciDeviceImpl(model_, adapter_) : nullptr;
    }
    // The adapter's position comes from its address within model_->adapters, so adapter_ must be
    // an element of that same model's vector. For example, the third adapter gives index 2 for
    // adapterCountersOf.
    void GetStats(S::ScsiStats& stats) const override {
        enter("GetStats", adapter_.name);
        fillStats(stats, model_->adapterCountersOf(static_cast<std::size_t>(&adapter_ - model_->adapters.data())));
    }

protected:
    ModelPtr model_;
    const AdapterModel& adapter_;
};

class FcAdapterImpl : public virtual S::FibreChannelInterface, public AdapterImpl {
public:
    using AdapterImpl::AdapterImpl;
    // Returns the FC part of the stored attributes. GetFcoeAttrs returns the same stored value
    // whole.
    S::FcAttrs GetFcAttrs() const override {
        enter("GetFcAttrs", adapter_.name);
        return static_cast<const S::FcAttrs&>(adapter_.attrs);
    }
    // The comma operator runs the fault check first and then returns a copy of the stored
    // counters.
    S::FcPortStats GetFcPortStats() const override { return enter("GetFcPortStats", adapter_.name), adapter_.fcPortStats; }
    // Builds one record per stored event, in stored order. A message longer than the record's
    // buffer minus one character is cut to fit.
    std::vector<S::FcEventRecord> GetEvents() const override {
        enter("GetEvents", adapter_.name);
        std::vector<S::FcEventRecord> records;
        records.reserve(adapter_.events.size());
        for (const auto& event : adapter_.events) {
            S::FcEventRecord record;
            record.time = event.time;
            record.eventId = event.eventId;
            record.severity = event.severity;
            event.message.copy(record.message, sizeof record.message - 1);
            records.push_back(record);
        }
        return records;
    }
    // Formats the time as UTC and the id as at least four hex digits. The message is read up to
    // its first NUL or the end of its buffer, whichever comes first. For example, time 0, id 0x1a,
    // severity 2 and message "link down" give "1970-01-01 00:00:00 event 0x001a severity 2: link
    // down".
    std::string GetEventText(const S::FcEventRecord& event) const override {
        enter("GetEventText", adapter_.name);
        const auto seconds = static_cast<std::time_t>(event.time);
        std::tm utc{};
        gmtime_r(&seconds, &utc);
        char when[32];
        std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &utc);
        const std::string message(event.message, strnlen(event.message, sizeof event.message));
        char head[96];
        std::snprintf(head, sizeof head, "%s event 0x%04x severity %u: ", when, event.eventId, event.severity);
        return head + message;
    }
};

// Every FC getter is inherited, so an FCoE adapter answers both the FC and the FCoE queries.
class FcoeAdapterImpl final : public virtual S::FibreChannelOverEthernetInterface, public FcAdapterImpl {
public:
    using FcAdapterImpl::FcAdapterImpl;
    S::FcoeAttrs GetFcoeAttrs() const override { return enter("GetFcoeAttrs", adapter_.name), adapter_.attrs; }
    S::FcoePortStats GetFcoePortStats() const override {
        return enter("GetFcoePortStats", adapter_.name), adapter_.fcoePortStats;
    }
};

// Picks the class from the adapter's kind. `other`, and any value outside the listed cases, gets
// the plain adapter class.
S::ScsiInterface* makeAdapter(const ModelPtr& model, const AdapterModel& adapter) {
    switch (adapter.kind) {
        case AdapterKind::fc: return new FcAdapterImpl(model, adapter);
        case AdapterKind::fcoe: return new FcoeAdapterImpl(model, adapter);
        case AdapterKind::other: break;
    }
    return new AdapterImpl(model, adapter);
}

// noIndex, the model's marker for "no adapter", gives null. Any other index must lie within
// model->adapters.
S::ScsiInterface* adapterAt(const ModelPtr& model, std::size_t index) {
    return index == HostModel::noIndex ? nullptr : makeAdapter(model, model->adapters[index]);
}

// Looks the name up in adapterByName. A position of noIndex comes back as null through adapterAt.
S::ScsiInterface* findAdapter(const ModelPtr& model, const std::string& name) {
    return adapterAt(model, positionOf(model->adapterByName, name));
}

// ---- LUNs and paths ----

class PluginImpl final : public Nmp::StorageArrayTypePlugin, detail::Tracked {
public:
    // Holds the shared model so the lun_ reference stays valid.
    PluginImpl(ModelPtr model, const LunModel& lun) : model_(std::move(model)), lun_(lun) {}
    std::string GetName() const override { return enter("GetName", lun_.name), lun_.satp; }

private:
    ModelPtr model_;
    const LunModel& lun_;
};

// Providers down-cast every LUN's configuration to this kind. With the
// counter a member rather than a second base the cast walks a single chain,
// a quarter of the instructions.
class NmpConfigImpl final : public Nmp::NmpDeviceConfigImpl {
public:
    // Holds the model for the lun_ reference, like the other objects here. Liveness is counted by
    // the tracked_ member rather than a Tracked base.
    NmpConfigImpl(ModelPtr model, const LunModel& lun) : model_(std::move(model)), lun_(lun) {}
    std::string GetPluginName() const override { return enter("GetPluginName", lun_.name), lun_.owningPlugin; }
    Nmp::StorageArrayTypePlugin* GetStorageArrayType() const override {
        enter("GetStorageArrayType", lun_.name);
        // A LUN with an empty satp has no array-type plug-in, so the answer is null.
        return lun_.satp.empty() ? nullptr : new PluginImpl(model_, lun_);
    }

private:
    ModelPtr model_;
    const LunModel& lun_;
    // Constructing and destroying this member counts the object just as a Tracked base would.
    // Because Tracked is empty, [[no_unique_address]] lets it take no extra space.
    [[no_unique_address]] detail::Tracked tracked_;
};

// A configuration of another multipathing plug-in than the native one.
class OtherConfigImpl final : public S::PsaDeviceConfig, detail::Tracked {
public:
    // Answers only the owning plug-in's name, read from the LUN's model.
    OtherConfigImpl(ModelPtr model, const LunModel& lun) : model_(std::move(model)), lun_(lun) {}
    std::string GetPluginName() const override { return enter("GetPluginName", lun_.name), lun_.owningPlugin; }

private:
    ModelPtr model_;
    const LunModel& lun_;
};

class TransportImpl final : public S::TransportDescription, detail::Tracked {
public:
    // Only made when the path has a transport record, since the generated getters dereference
    // path_.transport.
    TransportImpl(ModelPtr model, const PathModel& path) : model_(std::move(model)), path_(path) {}
#define NEXA_TRANSPORT(type, field, init, key, how, answer, getter) \
    NEXA_GETTER_##answer(type, getter, path_.transport->field, path_.runtimeName)
#include "platform/model/HostProperties.inc"

private:
    ModelPtr model_;
    const PathModel& path_;
};

// Declared ahead because PathImpl::GetDevice builds LUN objects before LunImpl is defined.
S::Lun* makeLun(const ModelPtr& model, std::size_t index);
S::Lun* lunAt(const ModelPtr& model, std::size_t index);

class PathImpl final : public S::ScsiPath, detail::Tracked {
public:
    // path_ is bound through model_, which is already set because it is declared first. Reordering
    // these members would bind path_ through a moved-from pointer.
    PathImpl(ModelPtr model, std::size_t index)
        : model_(std::move(model)), index_(index), path_(model_->paths[index]) {}
    // A path with an empty name answers with its runtime name, which is also the name its faults
    // match.
    std::string GetName() const override {
        enter("GetName", path_.runtimeName);
        return path_.name.empty() ? path_.runtimeName : path_.name;
    }
#define NEXA_PATH(type, field, init, key, how, answer, getter) \
    NEXA_GETTER_##answer(type, getter, path_.field, path_.runtimeName)
#include "platform/model/HostProperties.inc"
    // adapterOfPath is kept by path index. A path with no adapter holds noIndex there and answers
    // null.
    S::ScsiInterface* GetAdapter() const override {
        enter("GetAdapter", path_.runtimeName);
        return adapterAt(model_, model_->adapterOfPath[index_]);
    }
    // Like GetAdapter: the LUN position comes from lunOfPath, and noIndex gives null.
    S::Lun* GetDevice() const override {
        enter("GetDevice", path_.runtimeName);
        return lunAt(model_, model_->lunOfPath[index_]);
    }
    S::TransportDescription* GetTransport() const override {
        enter("GetTransport", path_.runtimeName);
        return path_.transport ? new TransportImpl(model_, path_) : nullptr;
    }
    // Counters are kept per path position, so index_ picks them.
    void GetStats(S::ScsiStats& stats) const override {
        enter("GetStats", path_.runtimeName);
        fillStats(stats, model_->pathCountersOf(index_));
    }

private:
    ModelPtr model_;
    std::size_t index_;
    const PathModel& path_;
};

class LunImpl final : public S::Lun, detail::Tracked {
public:
    // As in PathImpl, lun_ binds through model_ after it is initialized, so the order of these
    // members matters.
    LunImpl(ModelPtr model, std::size_t index) : model_(std::move(model)), index_(index), lun_(model_->luns[index]) {}

#define NEXA_LUN(type, field, init, key, how, answer, getter) \
    NEXA_GETTER_##answer(type, getter, lun_.field, lun_.name)
#include "platform/model/HostProperties.inc"
    // A nonzero stored size wins. Otherwise the size is blocks times block size: for example, 2048
    // blocks of 512 bytes give 1048576.
    uint64_t GetSize() const override {
        return enter("GetSize", lun_.name), lun_.size != 0 ? lun_.size : lun_.numberOfBlocks * lun_.blockSize;
    }
    // A LUN with no stored uids answers with its own name as the only uid.
    std::vector<std::string> GetUids() const override {
        enter("GetUids", lun_.name);
        return lun_.uids.empty() ? std::vector<std::string>{lun_.name} : lun_.uids;
    }

    // pathsOfLun[index_] holds the model positions of this LUN's paths. Each becomes a PathImpl
    // over the same model.
    std::vector<S::ScsiPath*> GetPaths() const override {
        enter("GetPaths", lun_.name);
        return makeList<S::ScsiPath>(model_->pathsOfLun[index_],
                                     [this](std::size_t i) { return new PathImpl(model_, i); });
    }
    // The configuration kind picks the class: native plug-in, other plug-in, or null for none.
    S::PsaDeviceConfig* GetDeviceConfig() const override {
        enter("GetDeviceConfig", lun_.name);
        switch (lun_.configKind) {
            case DeviceConfigKind::nmp: return new NmpConfigImpl(model_, lun_);
            case DeviceConfigKind::other: return new OtherConfigImpl(model_, lun_);
            case DeviceConfigKind::none: break;
        }
        return nullptr;
    }
    void GetStats(S::ScsiStats& stats) const override {
        enter("GetStats", lun_.name);
        fillStats(stats, model_->lunCountersOf(index_));
    }
    // smartOf gives null when the LUN has no SMART record. That case becomes a HostCtlException
    // naming the device; otherwise a copy of the record is returned.
    S::SmartRecord GetSmartData() const override {
        enter("GetSmartData", lun_.name);
        const auto* smart = model_->smartOf(index_);
        if (!smart) throw HostCtl::Lib::HostCtlException("Device " + lun_.name + " does not support SMART");
        return *smart;
    }

private:
    ModelPtr model_;
    std::size_t index_;
    const LunModel& lun_;
};

// Defined here, after LunImpl is complete, for the forward declaration above.
S::Lun* makeLun(const ModelPtr& model, std::size_t index) { return new LunImpl(model, index); }
// noIndex gives null, so callers can pass stored positions unchecked.
S::Lun* lunAt(const ModelPtr& model, std::size_t index) {
    return index == HostModel::noIndex ? nullptr : makeLun(model, index);
}

// ---- datastores ----

class ExtentImpl final : public S::Extent, detail::Tracked {
public:
    // device_ refers to the extent's name inside the datastore model, which model_ keeps alive.
    // lun_ may be noIndex, and then GetDevice answers null.
    ExtentImpl(ModelPtr model, const std::string& device, std::size_t lun)
        : model_(std::move(model)), device_(device), lun_(lun) {}
    std::string GetDeviceName() const override { return enter("GetDeviceName", device_), device_; }
    S::Lun* GetDevice() const override {
        enter("GetDevice", device_);
        return lunAt(model_, lun_);
    }

private:
    ModelPtr model_;
    const std::string& device_;
    std::size_t lun_;
};

class DatastoreImpl final : public S::Datastore, detail::Tracked {
public:
    // The initializers run in member order. stores_ comes from model_, and store_ from stores_ and
    // index, so each must follow the members it uses.
    DatastoreImpl(ModelPtr model, std::size_t index)
        : model_(std::move(model)), stores_(model_->part(LatePart::datastores)), index_(index),
          store_(stores_.datastores[index]) {}
#define NEXA_DATASTORE(type, field, init, key, how, answer, getter) \
    NEXA_GETTER_##answer(type, getter, store_.field, store_.id)
#include "platform/model/HostProperties.inc"
    // lunsOfExtents[index_] runs in step with store_.extents: entry i is the LUN position of
    // extent i, or noIndex.
    std::vector<S::Extent*> GetExtents() const override {
        enter("GetExtents", store_.id);
        const auto& luns = stores_.lunsOfExtents[index_];
        return makeList<S::Extent>(allIndexes(store_.extents.size()), [&](std::size_t i) {
            return new ExtentImpl(model_, store_.extents[i], luns[i]);
        });
    }

private:
    ModelPtr model_;
    const HostModel& stores_;  // the part holding the datastores
    std::size_t index_;
    const DatastoreModel& store_;
};

// ---- information objects ----

class StorageInfoImpl final : public S::StorageInfo, detail::Tracked {
public:
    // `model` null: the host is read on request, on the first query that needs it.
    explicit StorageInfoImpl(ModelPtr model) : model_(std::move(model)) {}

    // Only adapters of kind fc are listed; fcoe ones are left out even though their class also
    // answers FC queries. For example, kinds {fc, fcoe, other} give one object.
    std::vector<S::FibreChannelInterface*> GetFibreChannelAdapters() const override {
        enter("GetFibreChannelAdapters");
        const ModelPtr model = forObject({ObjectKey::Kind::fcAdapters, {}});
        return makeList<S::FibreChannelInterface>(allIndexes(model->adapters.size()), [&](std::size_t i) {
            const auto& adapter = model->adapters[i];
            return adapter.kind == AdapterKind::fc ? new FcAdapterImpl(model, adapter) : nullptr;
        });
    }
    // The counterpart of the FC list: only adapters of kind fcoe, each as an FcoeAdapterImpl.
    std::vector<S::FibreChannelOverEthernetInterface*> GetFcoeAdapters() const override {
        enter("GetFcoeAdapters");
        const ModelPtr model = forObject({ObjectKey::Kind::fcAdapters, {}});
        return makeList<S::FibreChannelOverEthernetInterface>(
            allIndexes(model->adapters.size()), [&](std::size_t i) {
                const auto& adapter = model->adapters[i];
                return adapter.kind == AdapterKind::fcoe ? new FcoeAdapterImpl(model, adapter) : nullptr;
            });
    }
    // Before any whole-host read, forObject may read just this adapter. The same model is then
    // searched by name, and an unknown name gives null.
    S::ScsiInterface* GetAdapter(const std::string& name) const override {
        enter("GetAdapter", name);
        return findAdapter(forObject({ObjectKey::Kind::adapter, name}), name);
    }
    // Answers from the name index alone, without building an adapter object.
    bool AdapterExists(const std::string& name) const override {
        enter("AdapterExists", name);
        return forObject({ObjectKey::Kind::adapter, name})->adapterByName.count(name) != 0;
    }
    // Offline LUNs are dropped unless asked for. The second flag is accepted but never read. This
    // uses the cached whole model.
    std::vector<S::Lun*> GetLuns(bool includeOffline, bool) const override {
        enter("GetLuns");
        const ModelPtr& model = whole();
        return makeList<S::Lun>(allIndexes(model->luns.size()), [&](std::size_t i) -> S::Lun* {
            return includeOffline || !model->luns[i].offline ? makeLun(model, i) : nullptr;
        });
    }
    // Enters under the GetLuns query name, so faults injected on GetLuns also hit this call.
    std::vector<S::Lun*> GetLocalLuns() const override {
        enter("GetLuns");
        // Watched, every LUN: the caller's test of each is then made on all
        // of them, as with GetLuns, call for call.
        const ModelPtr& model = whole();
        if (faults::faults().watching()) {
            return makeList<S::Lun>(allIndexes(model->luns.size()), [&](std::size_t i) { return makeLun(model, i); });
        }
        return makeList<S::Lun>(model->localLuns, [&](std::size_t i) { return makeLun(model, i); });
    }
    // exactMatch travels both in the key, which may limit what is read, and to lunPosition, which
    // picks the LUN.
    S::Lun* GetLun(const std::string& deviceName, bool exactMatch) const override {
        enter("GetLun", deviceName);
        const ModelPtr model = forObject({ObjectKey::Kind::lun, deviceName, exactMatch});
        const std::size_t position = model->lunPosition(deviceName, exactMatch);
        return position == HostModel::noIndex ? nullptr : makeLun(model, position);
    }
    // Builds every path of the cached whole model, in model order.
    std::vector<S::ScsiPath*> GetPaths() const override {
        enter("GetPaths");
        const ModelPtr& model = whole();
        return makeList<S::ScsiPath>(allIndexes(model->paths.size()),
                                     [&](std::size_t i) { return new PathImpl(model, i); });
    }
    // pathByRuntimeName maps a runtime name to a path position. An unknown name gives null.
    S::ScsiPath* GetPath(const std::string& runtimeName) const override {
        enter("GetPath", runtimeName);
        const ModelPtr model = forObject({ObjectKey::Kind::path, runtimeName});
        auto it = model->pathByRuntimeName.find(runtimeName);
        return it == model->pathByRuntimeName.end() ? nullptr : new PathImpl(model, it->second);
    }
    // An empty name lists every datastore. Otherwise only those whose volume name equals it
    // exactly are listed.
    std::vector<S::Datastore*> GetDatastores(const std::string& name) const override {
        enter("GetDatastores", name);
        const ModelPtr model = forObject({ObjectKey::Kind::datastores, {}});
        const auto& stores = model->part(LatePart::datastores).datastores;
        return makeList<S::Datastore>(allIndexes(stores.size()), [&](std::size_t i) -> S::Datastore* {
            const auto& store = stores[i];
            return name.empty() || store.volumeName == name ? new DatastoreImpl(model, i) : nullptr;
        });
    }
    // Looks up the datastore's position by id in the datastores part. An unknown id gives null.
    S::Datastore* GetDatastore(const std::string& id) const override {
        enter("GetDatastore", id);
        const ModelPtr model = forObject({ObjectKey::Kind::datastores, {}});
        const auto& byId = model->part(LatePart::datastores).datastoreById;
        auto it = byId.find(id);
        return it == byId.end() ? nullptr : new DatastoreImpl(model, it->second);
    }

private:
    // Queries on every object share one read; one that names an object
    // before any such query may read that object alone.
    const ModelPtr& whole() const {
        // The lock makes concurrent first calls read the host once. model_ is never cleared after
        // it is set, so the returned reference stays valid for this object's life.
        const std::lock_guard lock(mutex_);
        if (!model_) model_ = activeHost();
        return model_;
    }
    // Once a whole model is cached, it answers every query. Before that, the per-object read is
    // neither cached nor done under the lock, so each such call reads again.
    ModelPtr forObject(const ObjectKey& key) const {
        {
            const std::lock_guard lock(mutex_);
            if (model_) return model_;
        }
        return registry::activeHostFor(key);
    }

    // mutable because const queries fill the cache.
    mutable std::mutex mutex_;
    mutable ModelPtr model_;
};

class SystemInfoImpl final : public HostCtl::System::SystemInfo, detail::Tracked {
public:
    // The host model is read when the object is made, so every query answers from that same model.
    explicit SystemInfoImpl(ModelPtr model) : model_(std::move(model)) {}
    // The short name runs up to the first dot, for example "a.b.c" gives "a". A name with no dot
    // comes back whole, since find gives npos.
    std::string GetHostName(bool fullyQualified) const override {
        enter("GetHostName");
        return fullyQualified ? model_->hostName : model_->hostName.substr(0, model_->hostName.find('.'));
    }

private:
    ModelPtr model_;
};

class IpConfigImpl final : public N::IpConfig, detail::Tracked {
public:
    // nic_ points into the shared model that model_ keeps alive.
    IpConfigImpl(ModelPtr model, const IpInterfaceModel& nic) : model_(std::move(model)), nic_(nic) {}
    bool GetIpv4UseNone() const override { return enter("GetIpv4UseNone", nic_.name), nic_.ipv4None; }
    N::Ipv4Address GetIpv4Address() const override {
        return enter("GetIpv4Address", nic_.name), N::Ipv4Address(nic_.ipv4Address);
    }

private:
    ModelPtr model_;
    const IpInterfaceModel& nic_;
};

class ConnectionPointImpl final : public N::ConnectionPoint, detail::Tracked {
public:
    ConnectionPointImpl(ModelPtr model, const IpInterfaceModel& nic) : model_(std::move(model)), nic_(nic) {}
    // Both getters answer from the interface's model fields; the connection kind is returned as
    // the stored int.
    int GetKind() const override { return enter("GetKind", nic_.name), nic_.connectionKind; }
    std::string GetPortGroupName() const override { return enter("GetPortGroupName", nic_.name), nic_.portGroup; }

private:
    ModelPtr model_;
    const IpInterfaceModel& nic_;
};

class IpInterfaceImpl final : public N::IpInterface, detail::Tracked {
public:
    IpInterfaceImpl(ModelPtr model, const IpInterfaceModel& nic) : model_(std::move(model)), nic_(nic) {}
    std::string GetName() const override { return enter("GetName", nic_.name), nic_.name; }
    // Every interface has an IP configuration, so this never answers null.
    N::IpConfig* GetIpConfig() const override {
        enter("GetIpConfig", nic_.name);
        return new IpConfigImpl(model_, nic_);
    }
    N::ConnectionPoint* GetConnectionPoint() const override {
        enter("GetConnectionPoint", nic_.name);
        // An interface with no port group has no connection point and answers null.
        return nic_.portGroup.empty() ? nullptr : new ConnectionPointImpl(model_, nic_);
    }

private:
    ModelPtr model_;
    const IpInterfaceModel& nic_;
};

class NetworkInfoImpl final : public N::NetworkInfo, detail::Tracked {
public:
    explicit NetworkInfoImpl(ModelPtr model) : model_(std::move(model)) {}
    // The int argument is ignored: every interface in the interfaces part is listed.
    std::vector<N::IpInterface*> GetIpInterfaces(int) const override {
        enter("GetIpInterfaces");
        const auto& interfaces = model_->part(LatePart::interfaces).ipInterfaces;
        return makeList<N::IpInterface>(allIndexes(interfaces.size()), [&](std::size_t i) {
            return new IpInterfaceImpl(model_, interfaces[i]);
        });
    }

private:
    ModelPtr model_;
};

class VirtualMachineImpl final : public R::VirtualMachine, detail::Tracked {
public:
    VirtualMachineImpl(ModelPtr model, const VmModel& vm) : model_(std::move(model)), vm_(vm) {}
#define NEXA_VM(type, field, init, key, how, answer, getter) \
    NEXA_GETTER_##answer(type, getter, vm_.field, vm_.displayName)
#include "platform/model/HostProperties.inc"

private:
    ModelPtr model_;
    const VmModel& vm_;
};

class ResourceInfoImpl final : public R::ResourceInfo, detail::Tracked {
public:
    explicit ResourceInfoImpl(ModelPtr model) : model_(std::move(model)) {}
    // Lists every virtual machine from the model's virtual-machines part, in stored order.
    std::vector<R::VirtualMachine*> GetVirtualMachines() const override {
        enter("GetVirtualMachines");
        const auto& vms = model_->part(LatePart::virtualMachines).vms;
        return makeList<R::VirtualMachine>(allIndexes(vms.size()), [&](std::size_t i) {
            return new VirtualMachineImpl(model_, vms[i]);
        });
    }

private:
    ModelPtr model_;
};

// Each getter chooses the host before its fault check. Storage gets heldHost(), which
// StorageInfoImpl treats as read-on-request when null. The other info objects get the active host
// read at once.
class HostImpl final : public HostCtl::Host {
public:
    S::StorageInfo* GetStorageInfo() override {
        registry::detail::chooseHost();
        enter("GetStorageInfo");
        return new StorageInfoImpl(registry::heldHost());
    }
    HostCtl::System::SystemInfo* GetSystemInfo() override {
        registry::detail::chooseHost();
        enter("GetSystemInfo");
        return new SystemInfoImpl(activeHost());
    }
    N::NetworkInfo* GetNetworkInfo() override {
        registry::detail::chooseHost();
        enter("GetNetworkInfo");
        return new NetworkInfoImpl(activeHost());
    }
    R::ResourceInfo* GetResourceInfo() override {
        registry::detail::chooseHost();
        enter("GetResourceInfo");
        return new ResourceInfoImpl(activeHost());
    }
};

}  // namespace

// A function-local static: one HostImpl, built on the first call, with the language making
// concurrent first calls construct it once.
HostCtl::Host& detail::hostObject() {
    static HostImpl host;
    return host;
}

}  // namespace nexa::objects
