#pragma once
// The association template of the virtual-volume classes. An association
// leaf describes itself with static constants: its class name, its two end
// providers, the role of each end, and `dependentIds`, the ids of the
// dependents an antecedent names (the same function fills the antecedent's
// property that lists them, so an association stands exactly for what that
// property says).
//
// No provider is kept between requests. An association holds nothing but
// the paths of its two ends, so no end is built as an instance: each
// antecedent's record is read and decoded as its own lookup would, each id
// it names is resolved by reading and decoding the dependent's record, and
// an id whose record cannot be read or decoded gives no association, with
// the lookup's warning; the others stand.

#include <list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cask/NEXA_CaskInstance.h"
#include "framework/NEXA_Util.h"
#include "framework/SimpleInstanceMI.h"
#include "platform/log/Log.h"
#include "platform/omc/OMC.h"

namespace nexa::cask {

// The association `path` names once its two references are set, the
// antecedent's first and nothing else. A request reuses one path of each
// kind, setting the keys that change: the broker copies a value into the
// key or instance that takes it.
kelInt::CmpiInstance makeAssociation(kelInt::CmpiObjectPath& path, const char* antecedentKey,
                                     const kelInt::CmpiObjectPath& antecedent, const char* dependentKey,
                                     const kelInt::CmpiObjectPath& dependent);

}  // namespace nexa::cask

template <class Assoc>
class NEXA_CaskAssociation : public SimpleInstanceMI, public OMC::SimpleAssociationMI {
public:
    NEXA_CaskAssociation(const kelInt::CmpiBroker& broker, const kelInt::CmpiContext& ctx)
        : kelInt::CmpiBaseMI(broker, ctx), SimpleInstanceMI(broker, ctx), OMC::SimpleAssociationMI(broker, ctx) {
        nexa::log(LOG_DEBUG, "Loading %s", Assoc::assocName);
        // The ends' paths carry the system's name: a host that cannot give it
        // fails the start here, as every other provider's does.
        NEXA_Util::getSystemName();
    }

    std::list<kelInt::CmpiInstance> getInstances(const kelInt::CmpiContext& ctx, const kelInt::CmpiString& nameSpace,
                                                 const char** properties,
                                                 const kelInt::CmpiObjectPath* filter) override;
    kelInt::CmpiStatus doReferences(const kelInt::CmpiContext& ctx, kelInt::CmpiResult& result,
                                    const kelInt::CmpiObjectPath& objectPath, const char* assocClass,
                                    const char* resultClass, const char* role, const char* resultRole) override;
};

template <class Assoc>
std::list<kelInt::CmpiInstance> NEXA_CaskAssociation<Assoc>::getInstances(const kelInt::CmpiContext& ctx,
                                                                          const kelInt::CmpiString& nameSpace,
                                                                          const char**,
                                                                          const kelInt::CmpiObjectPath* filter) {
    using Antecedent = typename Assoc::Antecedent;
    using Dependent = typename Assoc::Dependent;
    // The end providers are started only for what a start does: its log
    // lines and its check of the system name.
    [[maybe_unused]] const Antecedent antecedentMI(this->getBroker(), ctx);
    [[maybe_unused]] const Dependent dependentMI(this->getBroker(), ctx);
    // A get-instance names one association: its antecedent reference names
    // the one antecedent to follow, and the association must then match
    // the path itself.
    const bool oneAssociation = filter != nullptr && filter->classPathIsA(Assoc::assocName);
    constexpr const nexa::cask::ClassDescription& antecedentClass = nexa::cask::describe<Antecedent>;
    constexpr const nexa::cask::ClassDescription& dependentClass = nexa::cask::describe<Dependent>;
    kelInt::CmpiObjectPath antecedentPath;
    // The one dependent whose association can match the path, when its
    // reference names it by text: the others are neither read nor built.
    std::optional<std::string> onlyDependent;
    if (oneAssociation) {
        antecedentPath = filter->getKey(Assoc::antecedentKey);
        if (antecedentPath.isNull()) return {};
        if (const kelInt::CmpiData dependent = filter->getKey(Assoc::dependentKey);
            dependent.type() == CMPI_ref && !dependent.isNullValue()) {
            const kelInt::CmpiData id = kelInt::CmpiObjectPath(dependent).getKey(dependentClass.idKey);
            if (!id.isNullValue() && (id.type() == CMPI_string || id.type() == CMPI_chars)) onlyDependent = id.str();
        }
    }
    // Every antecedent first, then the dependents: the reads and warnings
    // keep the order they had when the antecedents were enumerated whole.
    std::vector<std::pair<nexa::cask::Id, std::vector<nexa::cask::Id>>> antecedents;
    for (nexa::cask::Id& id : nexa::cask::idsOf(antecedentClass, oneAssociation ? &antecedentPath : filter)) {
        const auto record = Antecedent::record(id);
        if (!record) continue;
        std::vector<nexa::cask::Id> dependentIds = Assoc::dependentIds(id, *record);
        antecedents.emplace_back(std::move(id), std::move(dependentIds));
    }
    const nexa::cask::SystemKeys system = nexa::cask::systemKeys();
    kelInt::CmpiObjectPath antecedent = nexa::cask::keyPath(antecedentClass, nameSpace, system, "");
    kelInt::CmpiObjectPath dependent = nexa::cask::keyPath(dependentClass, nameSpace, system, "");
    kelInt::CmpiObjectPath path(nameSpace, Assoc::assocName);
    std::list<kelInt::CmpiInstance> associations;
    for (const auto& [id, dependentIds] : antecedents) {
        if (dependentIds.empty()) continue;
        antecedent.setKey(antecedentClass.idKey, kelInt::CmpiData(id.name));
        for (const nexa::cask::Id& dependentId : dependentIds) {
            if (onlyDependent && dependentId.name != *onlyDependent) continue;
            if (!Dependent::record(dependentId)) continue;
            dependent.setKey(dependentClass.idKey, kelInt::CmpiData(dependentId.name));
            kelInt::CmpiInstance association = nexa::cask::makeAssociation(path, Assoc::antecedentKey, antecedent,
                                                                           Assoc::dependentKey, dependent);
            if (!returnNow(association)) associations.push_back(association);
        }
    }
    if (oneAssociation)
        associations.remove_if([&](const kelInt::CmpiInstance& association) { return !passesFilter(association, filter); });
    return associations;
}

template <class Assoc>
kelInt::CmpiStatus NEXA_CaskAssociation<Assoc>::doReferences(const kelInt::CmpiContext& ctx, kelInt::CmpiResult& result,
                                                             const kelInt::CmpiObjectPath& objectPath,
                                                             const char* assocClass, const char* resultClass,
                                                             const char* role, const char* resultRole) {
    const char* antecedentName = Assoc::Antecedent::className;
    const char* dependentName = Assoc::Dependent::className;
    // Brokers ask every association provider about any object; one that is
    // neither end touches none of these associations and costs no read.
    if (objectPath.classPathIsA(antecedentName) && !objectPath.classPathIsA(dependentName)) {
        // Only the associations of the antecedent it names can refer to it.
        const std::list<kelInt::CmpiInstance> own = getInstances(ctx, objectPath.getNameSpace(), nullptr, &objectPath);
        for (const kelInt::CmpiInstance& association :
             getAssociations(ctx, objectPath, own, assocClass, resultClass, role, resultRole, Assoc::assocName,
                             Assoc::antecedentKey, antecedentName, Assoc::dependentKey, dependentName))
            result.returnData(association);
    } else if (objectPath.classPathIsA(dependentName)) {
        for (const kelInt::CmpiInstance& association :
             getAssociations(ctx, objectPath, assocClass, resultClass, role, resultRole, Assoc::assocName,
                             Assoc::antecedentKey, antecedentName, Assoc::dependentKey, dependentName))
            result.returnData(association);
    }
    result.returnDone();
    return kelInt::CmpiStatus(CMPI_RC_OK);
}
