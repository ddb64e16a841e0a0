#pragma once
// Base of the association providers whose two ends are keyed instance
// providers. It owns one provider per end, asks them for instances and pairs
// them: by the identifier rule when a request starts from one end instance,
// by the subclass's makeAssociations when every association is wanted. It
// answers the instance requests on the association class and, through
// doReferences, the four association operations.

#include <list>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "framework/NEXA_InstanceMI.h"
#include "framework/SimpleInstanceMI.h"
#include "platform/omc/OMC.h"

class NEXA_AssociationMI : public SimpleInstanceMI, public OMC::SimpleAssociationMI {
public:
    NEXA_AssociationMI(const kelInt::CmpiBroker& broker, const kelInt::CmpiContext& ctx);
    ~NEXA_AssociationMI() override;

    std::list<kelInt::CmpiInstance> getInstances(const kelInt::CmpiContext& ctx, const kelInt::CmpiString& nameSpace,
                                                 const char** properties,
                                                 const kelInt::CmpiObjectPath* filter) override;
    kelInt::CmpiStatus doReferences(const kelInt::CmpiContext& ctx, kelInt::CmpiResult& result,
                                    const kelInt::CmpiObjectPath& objectPath, const char* assocClass,
                                    const char* resultClass, const char* role, const char* resultRole) override;
    // The pairing used when every association is wanted; none here.
    virtual std::list<kelInt::CmpiInstance> makeAssociations(const std::list<kelInt::CmpiInstance>& antecedents,
                                                             const std::list<kelInt::CmpiInstance>& dependents);
    // The same pairing from the key paths of both ends, which is all it
    // reads; by default each path becomes a keys-only instance for the one
    // above.
    virtual std::list<kelInt::CmpiInstance> makeAssociations(const std::list<kelInt::CmpiObjectPath>& antecedents,
                                                             const std::list<kelInt::CmpiObjectPath>& dependents);
    // The object-specific key values of an end instance, in key order.
    virtual std::list<std::string> getAntecedentIdentifiers(const kelInt::CmpiInstance& instance);
    virtual std::list<std::string> getDependentIdentifiers(const kelInt::CmpiInstance& instance);

    // An instance of the association class in the antecedent's namespace,
    // whose only keys are the two references, antecedent first.
    kelInt::CmpiInstance makeAssociation(const kelInt::CmpiInstance& antecedent,
                                         const kelInt::CmpiInstance& dependent);
    // The same with the antecedent's path already read.
    kelInt::CmpiInstance makeAssociation(const kelInt::CmpiObjectPath& antecedentPath,
                                         const kelInt::CmpiInstance& dependent);
    // The same from the two paths.
    kelInt::CmpiInstance makeAssociation(const kelInt::CmpiObjectPath& antecedentPath,
                                         const kelInt::CmpiObjectPath& dependentPath);

protected:
    // Names the association and its two ends; the end providers are made
    // with this provider's broker and the construction context.
    template <class Antecedent, class Dependent>
    void setEnds(const char* association, const char* antecedentRole, const char* dependentRole,
                 const kelInt::CmpiContext& ctx) {
        assocName = association;
        antecedentKey = antecedentRole;
        antecedentName = Antecedent::cimClass;
        antecedentMI = std::make_unique<Antecedent>(getBroker(), ctx);
        dependentKey = dependentRole;
        dependentName = Dependent::cimClass;
        dependentMI = std::make_unique<Dependent>(getBroker(), ctx);
    }

    // Elements by "DeviceID", ignoring case; the first in list order wins.
    // Built once per pairing: walking the element list for each statistic
    // was quadratic, with one broker path made per comparison.
    class ElementsByDeviceID {
    public:
        explicit ElementsByDeviceID(const std::list<kelInt::CmpiInstance>& elements);
        // Elements given by their key paths; find() then answers null.
        explicit ElementsByDeviceID(const std::list<kelInt::CmpiObjectPath>& elements);
        const kelInt::CmpiInstance* find(const std::string& id) const;
        const kelInt::CmpiObjectPath* findPath(const std::string& id) const;
        // The path read for an indexed element, so that pairing does not
        // ask the broker for it again; null for any other instance.
        const kelInt::CmpiObjectPath* pathOf(const kelInt::CmpiInstance& element) const;

    private:
        struct Element {
            const kelInt::CmpiInstance* instance;
            kelInt::CmpiObjectPath path;
        };
        std::unordered_map<std::string, Element> byId;
        std::unordered_map<const CMPIInstance*, kelInt::CmpiObjectPath> paths;
    };

    // What the statistical-data associations share. Pairs each dependent
    // with the antecedent `find` answers; a dependent whose pairing raises a
    // CMPI status is logged as "<logName>::makeAssociations - rc %d" and
    // left out.
    template <class Find>
    std::list<kelInt::CmpiInstance> pairEachDependent(const char* logName,
                                                      const std::list<kelInt::CmpiInstance>& antecedents,
                                                      const std::list<kelInt::CmpiInstance>& dependents, Find find);
    // The element whose "DeviceID" equals, ignoring case, the statistic's
    // "InstanceID"; else the "no match found" line (after `noMatchPrefix`)
    // and CMPI_RC_ERR_NOT_FOUND.
    static kelInt::CmpiInstance matchStatistic(const ElementsByDeviceID& elements,
                                               const kelInt::CmpiInstance& statistic, const char* noMatchPrefix);
    // The same on key paths: the statistic's "InstanceID" key, the element's
    // path.
    static const kelInt::CmpiObjectPath& matchStatistic(const ElementsByDeviceID& elements,
                                                        const kelInt::CmpiObjectPath& statistic,
                                                        const char* noMatchPrefix);
    // The loop both pairings share: each dependent, in order, paired by
    // `pair` against the antecedents' index and handed on; one whose pairing
    // raises a CMPI status is logged as above and left out.
    template <class End, class Pair>
    std::list<kelInt::CmpiInstance> pairEach(const char* logName, const std::list<End>& antecedents,
                                             const std::list<End>& dependents, Pair pair);
    // pairEachDependent with matchStatistic, on key paths.
    std::list<kelInt::CmpiInstance> pairEachStatistic(const char* logName, const char* noMatchPrefix,
                                                      const std::list<kelInt::CmpiObjectPath>& elements,
                                                      const std::list<kelInt::CmpiObjectPath>& statistics);

    const char* assocName = nullptr;
    const char* antecedentKey = nullptr;
    const char* antecedentName = nullptr;
    std::unique_ptr<NEXA_InstanceMI> antecedentMI;
    const char* dependentKey = nullptr;
    const char* dependentName = nullptr;
    std::unique_ptr<NEXA_InstanceMI> dependentMI;

private:
    kelInt::CmpiInstance associationOf(const kelInt::CmpiObjectPath& antecedentPath,
                                       const kelInt::CmpiObjectPath& dependentPath);
    std::list<kelInt::CmpiInstance> fromOneEnd(const kelInt::CmpiContext& ctx, const kelInt::CmpiString& nameSpace,
                                               const kelInt::CmpiObjectPath* filter, bool fromAntecedent);
    static void logPairingFailure(const char* logName, const kelInt::CmpiStatus& status);
    std::list<std::string> identifiers(const char* logPrefix, NEXA_InstanceMI& end,
                                       const kelInt::CmpiInstance& instance);
};

template <class End, class Pair>
std::list<kelInt::CmpiInstance> NEXA_AssociationMI::pairEach(const char* logName, const std::list<End>& antecedents,
                                                             const std::list<End>& dependents, Pair pair) {
    std::list<kelInt::CmpiInstance> associations;
    // Built at the first pairing, inside its guard: a broker error while
    // reading the elements costs that pairing, as a failed lookup does.
    std::optional<ElementsByDeviceID> index;
    for (const End& dependent : dependents) {
        try {
            if (!index) index.emplace(antecedents);
            kelInt::CmpiInstance association = pair(*index, dependent);
            if (!returnNow(association)) associations.push_back(association);
        } catch (const kelInt::CmpiStatus& status) {
            logPairingFailure(logName, status);
        }
    }
    return associations;
}

template <class Find>
std::list<kelInt::CmpiInstance> NEXA_AssociationMI::pairEachDependent(const char* logName,
                                                                      const std::list<kelInt::CmpiInstance>& antecedents,
                                                                      const std::list<kelInt::CmpiInstance>& dependents,
                                                                      Find find) {
    return pairEach(logName, antecedents, dependents,
                    [&](const ElementsByDeviceID& index, const kelInt::CmpiInstance& dependent) {
                        const kelInt::CmpiInstance antecedent = find(index, dependent);
                        const kelInt::CmpiObjectPath* path = index.pathOf(antecedent);
                        return path != nullptr ? makeAssociation(*path, dependent)
                                               : makeAssociation(antecedent, dependent);
                    });
}
