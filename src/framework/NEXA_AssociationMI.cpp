/*
 * Base for association providers that join two instance providers, an antecedent end and a
 * dependent end. getInstances chooses its work from the filter path: from one end when the filter
 * names an end's class, one association when it is of the association class, and otherwise a
 * listing of both ends' paths handed to makeAssociations. doReferences runs getInstances and lets
 * getAssociations apply the role and class arguments. associationOf builds every association from
 * two object paths. ElementsByDeviceID indexes elements by case-folded "DeviceID", so
 * matchStatistic can find a statistic's element by its "InstanceID".
 */
#include "framework/NEXA_AssociationMI.h"

#include <strings.h>

#include <map>

#include "platform/log/Log.h"

using kelInt::CmpiContext;
using kelInt::CmpiData;
using kelInt::CmpiInstance;
using kelInt::CmpiObjectPath;
using kelInt::CmpiString;
using kelInt::CmpiStatus;

namespace {

// False when either name is null; otherwise the names are compared ignoring ASCII case.
bool sameClass(const char* a, const char* b) { return a != nullptr && b != nullptr && strcasecmp(a, b) == 0; }

// The folding strcasecmp does in the C locale.
std::string foldCase(std::string text) {
    // Only A to Z change, so "ABC-9" becomes "abc-9" and bytes outside ASCII stay as they are.
    // Index keys and lookups both go through here, so they agree.
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

}  // namespace

NEXA_AssociationMI::NEXA_AssociationMI(const kelInt::CmpiBroker& broker, const CmpiContext& ctx)
    : kelInt::CmpiBaseMI(broker, ctx), SimpleInstanceMI(broker, ctx), OMC::SimpleAssociationMI(broker, ctx) {
    nexa::log(LOG_DEBUG, "Loading NEXA_AssociationMI");
}

NEXA_AssociationMI::~NEXA_AssociationMI() {
    nexa::log(LOG_DEBUG, "Unloading NEXA_AssociationMI");
    // The end providers are released in the body, antecedent first, before any base-class
    // destructor runs.
    antecedentMI.reset();
    dependentMI.reset();
}

std::list<CmpiInstance> NEXA_AssociationMI::getInstances(const CmpiContext& ctx, const CmpiString& nameSpace,
                                                         const char**, const CmpiObjectPath* filter) {
    nexa::log(LOG_DEBUG, "NEXA_AssociationMI::getInstances");
    // A null filter gives "", which matches neither end and skips both tests below, so it ends in
    // the full listing of both ends.
    const CmpiString filterClass = filter != nullptr ? filter->getClassName() : CmpiString();
    const char* className = filterClass.charPtr() != nullptr ? filterClass.charPtr() : "";
    // A filter naming an end class exactly, ignoring case, is answered from that end alone. A
    // subclass of an end passes the classPathIsA test below instead and gets the full listing.
    if (sameClass(className, antecedentName)) return fromOneEnd(ctx, nameSpace, filter, true);
    if (sameClass(className, dependentName)) return fromOneEnd(ctx, nameSpace, filter, false);
    // A path of a class that is neither end nor the association itself
    // touches none of these associations: brokers ask every association
    // provider, and listing both ends for nothing would be all the cost.
    if (filter != nullptr && !filter->classPathIsA(assocName) && !filter->classPathIsA(antecedentName) &&
        !filter->classPathIsA(dependentName))
        return {};

    const bool oneAssociation = filter != nullptr && filter->classPathIsA(assocName);
    std::list<CmpiInstance> associations;
    if (oneAssociation) {
        // A get-instance of one association answers that one, not all of
        // them: its antecedent reference names the only end worth reading.
        const CmpiObjectPath antecedent = filter->getKey(antecedentKey);
        // Only a non-null reference of the antecedent class takes the short path; a reference of
        // another class, or none, lists both ends in full.
        if (!antecedent.isNull() && sameClass(antecedent.getClassName().charPtr(), antecedentName)) {
            // Keys that fail the antecedent provider's check mean no association can match, so the
            // answer is empty.
            if (!antecedentMI->verifyFilterKeys(&antecedent)) return {};
            // A failed host call shortens the answer, as in an enumeration.
            try {
                associations = fromOneEnd(ctx, nameSpace, &antecedent, true);
            } catch (const HostCtl::Lib::HostCtlException& e) {
                nexa::log(LOG_ERR, "Exception in getInstances() : %s", e.what());
                return {};
            }
        } else {
            // Dependents first, as in an enumeration: argument order would
            // leave it to the compiler.
            const std::list<CmpiInstance> dependents = dependentMI->getListedKeys(ctx, nameSpace, nullptr);
            associations = makeAssociations(antecedentMI->getListedKeys(ctx, nameSpace, nullptr), dependents);
        }
        // Both branches produce candidates, and passesFilter cuts them down to the requested path.
        associations.remove_if([&](const CmpiInstance& association) { return !passesFilter(association, filter); });
        return associations;
    }
    // The pairing reads the keys of both ends, nothing else. The dependents
    // are listed first, as the trace has always shown them.
    const std::list<CmpiObjectPath> dependents = dependentMI->getListedPaths(ctx, nameSpace);
    const std::list<CmpiObjectPath> antecedents = antecedentMI->getListedPaths(ctx, nameSpace);
    return makeAssociations(antecedents, dependents);
}

// From the instances of one end that the filter selects: each one's
// identifiers name its partners at the other end; the first identifier that
// finds any ends the search.
std::list<CmpiInstance> NEXA_AssociationMI::fromOneEnd(const CmpiContext& ctx, const CmpiString& nameSpace,
                                                       const CmpiObjectPath* filter, bool fromAntecedent) {
    // source is the end the filter selects from and partners is the other end; in makeAssociation
    // the antecedent goes first either way.
    NEXA_InstanceMI& source = fromAntecedent ? *antecedentMI : *dependentMI;
    NEXA_InstanceMI& partners = fromAntecedent ? *dependentMI : *antecedentMI;
    std::list<CmpiInstance> associations;
    for (const CmpiInstance& instance : source.getListedKeys(ctx, nameSpace, filter)) {
        const std::list<std::string> ids =
            fromAntecedent ? getAntecedentIdentifiers(instance) : getDependentIdentifiers(instance);
        for (const std::string& id : ids) {
            // Partners are looked up by one identifier value at a time: for an antecedent with ids
            // "a" then "b", finding any partner for "a" means "b" is never tried.
            const std::list<CmpiInstance> found = partners.getListedKeys(ctx, nameSpace, id);
            for (const CmpiInstance& partner : found)
                associations.push_back(fromAntecedent ? makeAssociation(instance, partner)
                                                      : makeAssociation(partner, instance));
            if (!found.empty()) break;
        }
    }
    return associations;
}

CmpiStatus NEXA_AssociationMI::doReferences(const CmpiContext& ctx, kelInt::CmpiResult& result,
                                            const CmpiObjectPath& objectPath, const char* assocClass,
                                            const char* resultClass, const char* role, const char* resultRole) {
    nexa::log(LOG_DEBUG, "NEXA_AssociationMI::doReferences");
    // The object path serves as both filter and namespace source, so a references request for an
    // instance of an end class runs the one-end branch of getInstances. An exception there leaves
    // before returnDone is called.
    const std::list<CmpiInstance> associations = getInstances(ctx, objectPath.getNameSpace(), nullptr, &objectPath);
    for (const CmpiInstance& association :
         getAssociations(ctx, objectPath, associations, assocClass, resultClass, role, resultRole, assocName,
                         antecedentKey, antecedentName, dependentKey, dependentName))
        result.returnData(association);
    // Once the loop ends the status is always OK; an empty result is still reported as done.
    result.returnDone();
    return CmpiStatus(CMPI_RC_OK);
}

std::list<CmpiInstance> NEXA_AssociationMI::makeAssociations(const std::list<CmpiInstance>&,
                                                             const std::list<CmpiInstance>&) {
    nexa::log(LOG_DEBUG, "NEXA_AssociationMI::makeAssociations");
    // A class that overrides neither makeAssociations overload yields no associations from
    // enumerations.
    return {};
}

std::list<CmpiInstance> NEXA_AssociationMI::makeAssociations(const std::list<CmpiObjectPath>& antecedents,
                                                             const std::list<CmpiObjectPath>& dependents) {
    // Each path is wrapped as a key-only instance and passed to the virtual instance overload, so
    // a class that overrides only that overload also serves path listings.
    std::list<CmpiInstance> antecedentKeys, dependentKeys;
    for (const CmpiObjectPath& path : antecedents) antecedentKeys.emplace_back(path);
    for (const CmpiObjectPath& path : dependents) dependentKeys.emplace_back(path);
    return makeAssociations(antecedentKeys, dependentKeys);
}

std::list<std::string> NEXA_AssociationMI::getAntecedentIdentifiers(const CmpiInstance& instance) {
    return identifiers("NEXA_AssociationMI::getAntecedentIdentifiers", *antecedentMI, instance);
}

std::list<std::string> NEXA_AssociationMI::getDependentIdentifiers(const CmpiInstance& instance) {
    return identifiers("NEXA_AssociationMI::getDependentIdentifiers", *dependentMI, instance);
}

std::list<std::string> NEXA_AssociationMI::identifiers(const char* logPrefix, NEXA_InstanceMI& end,
                                                       const CmpiInstance& instance) {
    // The keys every instance of the end carries are not identifiers.
    const std::map<std::string, std::string> common = end.getKeys();
    const CmpiObjectPath path = instance.getObjectPath();
    nexa::log(LOG_DEBUG, "%s - %s", logPrefix, path.toString().c_str());
    std::list<std::string> ids;
    // Keys are read in path order, and a name is skipped only on an exact, case-sensitive match
    // with a key the end always sets. For example, with common holding "A" and a path with keys A
    // and B = "x", the result is just "x".
    const CMPICount count = path.getKeyCount();
    for (CMPICount i = 0; i < count; ++i) {
        CmpiString name;
        const std::string value = path.getKey(i, &name).str();
        const char* keyName = name.charPtr() != nullptr ? name.charPtr() : "";
        nexa::log(LOG_DEBUG, "%s - key[%d]: name %s, value %s", logPrefix, static_cast<int>(i), keyName,
                  value.c_str());
        if (common.count(keyName) != 0) continue;
        nexa::log(LOG_DEBUG, "%s - found key/value %s/%s", logPrefix, keyName, value.c_str());
        ids.push_back(value);
    }
    return ids;
}

CmpiInstance NEXA_AssociationMI::makeAssociation(const CmpiInstance& antecedent, const CmpiInstance& dependent) {
    nexa::log(LOG_DEBUG, "NEXA_AssociationMI::makeAssociation");
    return associationOf(antecedent.getObjectPath(), dependent.getObjectPath());
}

CmpiInstance NEXA_AssociationMI::makeAssociation(const CmpiObjectPath& antecedentPath, const CmpiInstance& dependent) {
    nexa::log(LOG_DEBUG, "NEXA_AssociationMI::makeAssociation");
    return associationOf(antecedentPath, dependent.getObjectPath());
}

CmpiInstance NEXA_AssociationMI::makeAssociation(const CmpiObjectPath& antecedentPath,
                                                 const CmpiObjectPath& dependentPath) {
    nexa::log(LOG_DEBUG, "NEXA_AssociationMI::makeAssociation");
    return associationOf(antecedentPath, dependentPath);
}

CmpiInstance NEXA_AssociationMI::associationOf(const CmpiObjectPath& antecedentPath,
                                               const CmpiObjectPath& dependentPath) {
    // The association lives in the antecedent's namespace; the dependent's namespace is not
    // consulted.
    CmpiString nameSpace = antecedentPath.getNameSpace();
    CmpiObjectPath path(nameSpace, assocName);
    nameSpace.release();
    // Each reference is wrapped once and used for both the key and the property.
    const CmpiData antecedent(antecedentPath), dependent(dependentPath);
    path.setKey(antecedentKey, antecedent);
    path.setKey(dependentKey, dependent);
    // The key properties from the references in hand: reading each key back
    // from the path would copy its reference twice more.
    CmpiInstance association = CmpiInstance::withoutKeyProperties(path);
    path.release();  // the instance holds its own copy
    association.setProperty(antecedentKey, antecedent);
    association.setProperty(dependentKey, dependent);
    return association;
}

std::list<CmpiInstance> NEXA_AssociationMI::pairEachStatistic(const char* logName, const char* noMatchPrefix,
                                                              const std::list<CmpiObjectPath>& elements,
                                                              const std::list<CmpiObjectPath>& statistics) {
    return pairEach(logName, elements, statistics, [&](const ElementsByDeviceID& index, const CmpiObjectPath& statistic) {
        // A statistic with no matching element makes matchStatistic throw CMPI_RC_ERR_NOT_FOUND
        // out of this lambda.
        return makeAssociation(matchStatistic(index, statistic, noMatchPrefix), statistic);
    });
}

// The index keeps a pointer to each element of the caller's list, so that list must outlive the
// index and stay unchanged while find results are in use.
NEXA_AssociationMI::ElementsByDeviceID::ElementsByDeviceID(const std::list<CmpiInstance>& elements) {
    byId.reserve(elements.size());
    paths.reserve(elements.size());
    for (const CmpiInstance& element : elements) {
        // An element whose DeviceID cannot be read is left out: its own
        // statistic then finds no match, every other pairing stands.
        try {
            const CmpiObjectPath path = element.getObjectPath();
            // try_emplace keeps the first element for a DeviceID, ignoring case. A later duplicate
            // gets neither an id entry nor a path entry, so pathOf returns null for it.
            if (byId.try_emplace(foldCase(path.getKey("DeviceID").str()), Element{&element, path}).second)
                paths.emplace(element.getEnc(), path);
        } catch (const kelInt::CmpiStatus&) {
        }
    }
}

NEXA_AssociationMI::ElementsByDeviceID::ElementsByDeviceID(const std::list<CmpiObjectPath>& elements) {
    byId.reserve(elements.size());
    for (const CmpiObjectPath& element : elements) {
        try {
            // A path without DeviceID text is indexed under the empty id, and only the first such
            // path stays. Here the instance pointer is null, so find returns null on this index
            // while findPath works.
            byId.try_emplace(foldCase(element.getKeyText("DeviceID").value_or("")), Element{nullptr, element});
        } catch (const kelInt::CmpiStatus&) {
        }
    }
}

const CmpiObjectPath* NEXA_AssociationMI::ElementsByDeviceID::pathOf(const CmpiInstance& element) const {
    // The lookup uses the element's getEnc value, which only the instance constructor records.
    const auto found = paths.find(element.getEnc());
    return found != paths.end() ? &found->second : nullptr;
}

const CmpiInstance* NEXA_AssociationMI::ElementsByDeviceID::find(const std::string& id) const {
    const auto found = byId.find(foldCase(id));
    return found != byId.end() ? found->second.instance : nullptr;
}

const CmpiObjectPath* NEXA_AssociationMI::ElementsByDeviceID::findPath(const std::string& id) const {
    const auto found = byId.find(foldCase(id));
    return found != byId.end() ? &found->second.path : nullptr;
}

CmpiInstance NEXA_AssociationMI::matchStatistic(const ElementsByDeviceID& elements, const CmpiInstance& statistic,
                                                const char* noMatchPrefix) {
    const CmpiData id = statistic.getProperty("InstanceID");
    // A null InstanceID and an unknown one both end in the error line and the throw.
    if (!id.isNullValue()) {
        if (const CmpiInstance* element = elements.find(id.str())) return *element;
    }
    nexa::log(LOG_ERR, "%s - no match found for stat %s", noMatchPrefix,
              statistic.getObjectPath().toString().c_str());
    throw CmpiStatus(CMPI_RC_ERR_NOT_FOUND);
}

const CmpiObjectPath& NEXA_AssociationMI::matchStatistic(const ElementsByDeviceID& elements,
                                                         const CmpiObjectPath& statistic, const char* noMatchPrefix) {
    if (const std::optional<std::string> id = statistic.getKeyText("InstanceID")) {
        // The returned reference points into the index, so it is valid only while elements lives.
        if (const CmpiObjectPath* element = elements.findPath(*id)) return *element;
    }
    nexa::log(LOG_ERR, "%s - no match found for stat %s", noMatchPrefix, statistic.toString().c_str());
    throw CmpiStatus(CMPI_RC_ERR_NOT_FOUND);
}

void NEXA_AssociationMI::logPairingFailure(const char* logName, const CmpiStatus& status) {
    // Only the failure code is logged; the status's message text is not written.
    nexa::log(LOG_ERR, "%s::makeAssociations - rc %d", logName, static_cast<int>(status.rc()));
}
