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
//       static kelInt::CmpiStatus populateInstance(kelInt::CmpiInstance& instance, const std::string& id,
//                                                  nexa::cask::Bytes record);
//       ...
//   };
//
// The template lists the ids, reads one record per id, builds the path (the
// system keys, "CreationClassName", then the id under `idKey`) and hands the
// record to populateInstance. An object whose record cannot be read is
// skipped with a warning; the rest are still answered.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <string>

#include "cask/CaskRecords.h"
#include "framework/NEXA_Util.h"
#include "framework/SimpleInstanceMI.h"
#include "platform/log/Log.h"

namespace nexa::cask {

using Populate = kelInt::CmpiStatus (*)(kelInt::CmpiInstance& instance, const std::string& id, Bytes record);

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

// The one instance of object `id`, or none.
std::list<kelInt::CmpiInstance> lookup(const ClassDescription& cls, const kelInt::CmpiString& nameSpace,
                                       const std::string& id);
// Every object of the class, in the kernel's order; with a filter, the one
// object its id key names (its other keys are not compared). Each instance
// goes to `take` first; those it does not take are listed.
std::list<kelInt::CmpiInstance> enumerate(const ClassDescription& cls, const kelInt::CmpiString& nameSpace,
                                          const kelInt::CmpiObjectPath* filter,
                                          const std::function<bool(kelInt::CmpiInstance&)>& take = {});

// What a fill step answers for a record too short to decode: a warning, and
// the object is left out.
kelInt::CmpiStatus refuseShortRecord(const kelInt::CmpiInstance& instance, const std::string& id, Bytes record,
                                     std::size_t size);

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

    // The association providers resolve the ids they follow through this.
    std::list<kelInt::CmpiInstance> getInstances(const kelInt::CmpiString& nameSpace, const std::string& id) const {
        return nexa::cask::lookup(nexa::cask::describe<Leaf>, nameSpace, id);
    }
};
