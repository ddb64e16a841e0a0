#pragma once
// The instance template of the virtual-volume classes. A leaf describes
// itself with static constants and one fill step:
//
//   class NEXA_CaskContainer : public NEXA_CaskInstance<NEXA_CaskContainer> {
//   public:
//       static constexpr const char* className = "NEXA_CaskContainer";
//       static constexpr const char* idKey = "DeviceID";
//       static constexpr uint32_t listNode = 5023;  // the ids of its kind
//       static constexpr uint32_t infoNode = 5024;  // the record of one id
//       static constexpr std::size_t recordSize = nexa::cask::ContainerRecord::size;
//       using Record = nexa::cask::ContainerRecord;
//       static constexpr auto decode = &nexa::cask::decodeContainer;
//       static kelInt::CmpiStatus populateInstance(kelInt::CmpiInstance& instance, const nexa::cask::Id& id,
//                                                  nexa::cask::Bytes record);
//       ...
//   };
//
// The template lists the ids, reads one record per id, builds the path (the
// system keys, "CreationClassName", then the id under `idKey`) and hands the
// record to populateInstance. An object whose record cannot be read is
// skipped with a warning; the rest are still answered.
//
// The association providers need of an object only its path and whether its
// record decodes (the fill steps fail exactly when it does not): record()
// and keyPath() answer that without building the instance.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <optional>
#include <string>
#include <vector>

#include "cask/CaskNodes.h"
#include "cask/CaskRecords.h"
#include "framework/NEXA_Util.h"
#include "framework/SimpleInstanceMI.h"
#include "platform/log/Log.h"

namespace nexa::cask {

using Populate = kelInt::CmpiStatus (*)(kelInt::CmpiInstance& instance, const Id& id, Bytes record);

struct ClassDescription {
    const char* className;
    const char* idKey;
    uint32_t listNode;
    uint32_t infoNode;
    std::size_t recordSize;
    Populate populate;
};

template <class Leaf>
inline constexpr ClassDescription describe{Leaf::className, Leaf::idKey,     Leaf::listNode,
                                           Leaf::infoNode,  Leaf::recordSize, &Leaf::populateInstance};

// The keys every path starts with; a request reads them once.
struct SystemKeys {
    std::string creationClassName;
    std::string name;
};
SystemKeys systemKeys();

// The path of object `id`: the system keys, "CreationClassName", then the
// id under the class's id key. A path an instance is made from keeps its
// keys (`keepKeys`), so that the instance need not read them back.
kelInt::CmpiObjectPath keyPath(const ClassDescription& cls, const kelInt::CmpiString& nameSpace,
                               const SystemKeys& system, const std::string& id, bool keepKeys = false);

// The record of object `id`; false, with the lookup's warning, when it cannot be read.
bool readRecord(const ClassDescription& cls, const Id& id, std::vector<uint8_t>& record);

// The ids an enumeration follows: with a filter the one its id key names,
// else the class's list; with the enumeration's log lines.
std::vector<Id> idsOf(const ClassDescription& cls, const kelInt::CmpiObjectPath* filter);

// The one instance of object `id`, or none.
std::list<kelInt::CmpiInstance> lookup(const ClassDescription& cls, const kelInt::CmpiString& nameSpace,
                                       const SystemKeys& system, const Id& id);
// Every object of the class, in the kernel's order; with a filter, the one
// object its id key names (its other keys are not compared). Each instance
// goes to `take` first; those it does not take are listed.
std::list<kelInt::CmpiInstance> enumerate(const ClassDescription& cls, const kelInt::CmpiString& nameSpace,
                                          const kelInt::CmpiObjectPath* filter,
                                          const std::function<bool(kelInt::CmpiInstance&)>& take = {});

// What a fill step answers for a record too short to decode: a warning, and
// the object is left out.
kelInt::CmpiStatus refuseShortRecord(const kelInt::CmpiInstance& instance, const Id& id, Bytes record,
                                     std::size_t size);
void refuseShortRecord(const char* className, const std::string& id, Bytes record, std::size_t size);

}  // namespace nexa::cask

template <class Leaf>
class NEXA_CaskInstance : public SimpleInstanceMI {
public:
    NEXA_CaskInstance(const kelInt::CmpiBroker& broker, const kelInt::CmpiContext& ctx)
        : kelInt::CmpiBaseMI(broker, ctx), SimpleInstanceMI(broker, ctx) {
        nexa::log(LOG_DEBUG, "Loading %s", Leaf::className);
        // Every path carries the system's name: a host that cannot give it
        // fails the start here, as every other provider's does.
        NEXA_Util::getSystemName();
    }

    std::list<kelInt::CmpiInstance> getInstances(const kelInt::CmpiContext&, const kelInt::CmpiString& nameSpace,
                                                 const char**, const kelInt::CmpiObjectPath* filter) override {
        return nexa::cask::enumerate(nexa::cask::describe<Leaf>, nameSpace, filter,
                                     [this](kelInt::CmpiInstance& instance) { return returnNow(instance); });
    }

    // The decoded record of object `id`: there when its lookup gives an
    // instance, else none, with the lookup's warnings.
    // (Deduced: the leaf is not complete where this template is.)
    static auto record(const nexa::cask::Id& id) {
        constexpr const nexa::cask::ClassDescription& cls = nexa::cask::describe<Leaf>;
        std::vector<uint8_t> bytes(cls.recordSize);
        decltype(Leaf::decode(bytes)) decoded;
        if (!nexa::cask::readRecord(cls, id, bytes)) return decoded;
        decoded = Leaf::decode(bytes);
        if (!decoded) nexa::cask::refuseShortRecord(cls.className, id.name, bytes, cls.recordSize);
        return decoded;
    }
};
