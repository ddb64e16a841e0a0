#pragma once
// The association template of the virtual-volume classes. An association
// leaf describes itself with static constants: its class name, its two end
// providers, the role of each end, and `xref`, the property of an
// antecedent instance that names its dependents: with `isOneToMany` a string
// array of ids, else one id.
//
// No provider is kept between requests: each request reads the antecedents
// through a provider of its own, follows each one's ids and resolves every
// id with the dependent provider's per-id lookup. An id whose record cannot
// be read gives no association; the others stand.

#include <list>
#include <string>
#include <vector>

#include "framework/NEXA_Util.h"
#include "framework/SimpleInstanceMI.h"
#include "platform/log/Log.h"
#include "platform/omc/OMC.h"

namespace nexa::cask {

// The ids `antecedent` names in its property `xref`, in order.
std::vector<std::string> dependentIds(const kelInt::CmpiInstance& antecedent, const char* xref, bool isOneToMany);

// An instance of `assocName` in `nameSpace` whose only keys are the two
// references, the antecedent's first.
kelInt::CmpiInstance makeAssociation(const kelInt::CmpiString& nameSpace, const char* assocName,
                                     const char* antecedentKey, const kelInt::CmpiInstance& antecedent,
                                     const char* dependentKey, const kelInt::CmpiInstance& dependent);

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
                                                                          const char** properties,
                                                                          const kelInt::CmpiObjectPath* filter) {
    typename Assoc::Antecedent antecedentMI(this->getBroker(), ctx);
    typename Assoc::Dependent dependentMI(this->getBroker(), ctx);
    // A get-instance names one association: its antecedent reference names
    // the one antecedent to follow, and the association must then match
    // the path itself.
    const bool oneAssociation = filter != nullptr && filter->classPathIsA(Assoc::assocName);
    kelInt::CmpiObjectPath antecedentPath;
    if (oneAssociation) {
        antecedentPath = filter->getKey(Assoc::antecedentKey);
        if (antecedentPath.isNull()) return {};
    }
    std::list<kelInt::CmpiInstance> associations;
    for (const kelInt::CmpiInstance& antecedent :
         antecedentMI.getInstances(ctx, nameSpace, properties, oneAssociation ? &antecedentPath : filter)) {
        for (const std::string& id : nexa::cask::dependentIds(antecedent, Assoc::xref, Assoc::isOneToMany)) {
            for (const kelInt::CmpiInstance& dependent : dependentMI.getInstances(nameSpace, id)) {
                kelInt::CmpiInstance association = nexa::cask::makeAssociation(
                    nameSpace, Assoc::assocName, Assoc::antecedentKey, antecedent, Assoc::dependentKey, dependent);
                if (!returnNow(association)) associations.push_back(association);
            }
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
