// A provider library written against the bare CMPI function tables, with no
// wrapper in between, so that the broker's tests see exactly what a provider
// hands it. Which mistake it makes is chosen by the Name key of the element
// a test asks for (see answerElement).

#include "platform/cmpi/NexaCmpi.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// Factories of several classes may run while requests use it.
std::atomic<const CMPIBroker*> broker{nullptr};

// A success status that carries no message string.
CMPIStatus ok() { return CMPIStatus{CMPI_RC_OK, nullptr}; }

// The message becomes a broker-made CMPIString. This needs a factory to have stored the broker
// pointer first.
CMPIStatus status(CMPIrc rc, const char* message) {
    return CMPIStatus{rc, broker.load()->eft->newString(broker.load(), message, nullptr)};
}

CMPIStatus notSupported() { return status(CMPI_RC_ERR_NOT_SUPPORTED, "not supported by the raw provider"); }

// Yields "" when the key is absent, is not a string, is null or has no characters. An empty name
// then matches none of the named cases, and answerElement answers with a plain element.
std::string stringKey(const CMPIObjectPath* op, const char* name) {
    CMPIData d = op->ft->getKey(op, name, nullptr);
    if (d.type != CMPI_string || (d.state & CMPI_nullValue) || !d.value.string) return {};
    const char* chars = d.value.string->ft->getCharPtr(d.value.string, nullptr);
    return chars ? chars : "";
}

// The namespace text of the request path, used so that the answers land in the namespace that was
// asked for.
const char* nameSpaceOf(const CMPIObjectPath* op) {
    CMPIString* ns = op->ft->getNameSpace(op, nullptr);
    return ns->ft->getCharPtr(ns, nullptr);
}

// Sets the property as CMPI_string through a broker string, unlike chars(), which hands over
// CMPI_chars.
void setChars(const CMPIInstance* inst, const char* name, const char* text) {
    CMPIValue v;
    v.string = broker.load()->eft->newString(broker.load(), text, nullptr);
    inst->ft->setProperty(inst, name, &v, CMPI_string);
}

// Text as CMPI_chars: the value argument is the character pointer itself.
const CMPIValue* chars(const char* text) { return reinterpret_cast<const CMPIValue*>(text); }

// The keys name the instance; as not every broker turns them into
// properties, a provider sets them itself.
CMPIInstance* newInstanceWithKeys(const CMPIObjectPath* op) {
    // The type of each key is copied as getKeyAt reports it. A Name added as CMPI_chars is
    // therefore set in whatever form the broker keeps it.
    CMPIInstance* inst = broker.load()->eft->newInstance(broker.load(), op, nullptr);
    const CMPICount keys = op->ft->getKeyCount(op, nullptr);
    for (CMPICount i = 0; i < keys; ++i) {
        CMPIString* name = nullptr;
        CMPIData key = op->ft->getKeyAt(op, i, &name, nullptr);
        // The name and value come from the broker's own key storage, so the instance's key
        // properties match the path exactly.
        inst->ft->setProperty(inst, name->ft->getCharPtr(name, nullptr), &key.value, key.type);
    }
    return inst;
}

// A null-terminated key list for setPropertyFilter, so that Name and Slot survive any filter a
// client asks for.
const char* kKeyNames[] = {"Name", "Slot", nullptr};

// The well-formed path: Name as CMPI_chars and Slot as uint32. The badkey case differs from it
// only in Slot's type.
CMPIObjectPath* elementPath(const char* ns, const char* name, CMPIUint32 slot) {
    CMPIObjectPath* op = broker.load()->eft->newObjectPath(broker.load(), ns, "NEXA_RawElement", nullptr);
    op->ft->addKey(op, "Name", chars(name), CMPI_chars);
    CMPIValue v;
    v.uint32 = slot;
    op->ft->addKey(op, "Slot", &v, CMPI_uint32);
    return op;
}

// A complete element: Description "element <name>", Status 2, Tags {"raw", name} and a fixed
// binary Stamp. The final 0 marks the Stamp as a point in time, not an interval.
CMPIInstance* element(const char* ns, const char* name, CMPIUint32 slot) {
    CMPIInstance* inst = newInstanceWithKeys(elementPath(ns, name, slot));
    setChars(inst, "Description", (std::string("element ") + name).c_str());
    CMPIValue v;
    v.uint16 = 2;
    inst->ft->setProperty(inst, "Status", &v, CMPI_uint16);
    CMPIArray* tags = broker.load()->eft->newArray(broker.load(), 2, CMPI_string, nullptr);
    v.string = broker.load()->eft->newString(broker.load(), "raw", nullptr);
    tags->ft->setElementAt(tags, 0, &v, CMPI_string);
    v.string = broker.load()->eft->newString(broker.load(), name, nullptr);
    tags->ft->setElementAt(tags, 1, &v, CMPI_string);
    v.array = tags;
    inst->ft->setProperty(inst, "Tags", &v, CMPI_stringA);
    v.dateTime = broker.load()->eft->newDateTimeFromBinary(broker.load(), 1700000000ULL * 1000000ULL, 0, nullptr);
    inst->ft->setProperty(inst, "Stamp", &v, CMPI_dateTime);
    return inst;
}

// ---- NEXA_RawElement: instances ---------------------------------------------------

struct Known {
    const char* name;
    CMPIUint32 slot;
};
// The two elements that enumeration returns. elementGet answers these names itself with slots 1
// and 2, and sends every other name to answerElement with slot 7.
constexpr Known kElements[] = {{"alpha", 1}, {"beta", 2}};

// Cleanup shared by the element, mirror, disk and chain tables. It keeps nothing and so frees
// nothing.
CMPIStatus elementCleanup(CMPIInstanceMI*, const CMPIContext*, CMPIBoolean) { return ok(); }

// The request's keys are ignored. Both known paths are returned in the request's namespace.
CMPIStatus elementNames(CMPIInstanceMI*, const CMPIContext*, const CMPIResult* rslt, const CMPIObjectPath* op) {
    for (const Known& k : kElements) rslt->ft->returnObjectPath(rslt, elementPath(nameSpaceOf(op), k.name, k.slot));
    rslt->ft->returnDone(rslt);
    return ok();
}

CMPIStatus elementInstances(CMPIInstanceMI*, const CMPIContext*, const CMPIResult* rslt, const CMPIObjectPath* op,
                            const char** properties) {
    for (const Known& k : kElements) {
        CMPIInstance* inst = element(nameSpaceOf(op), k.name, k.slot);
        // The requested properties are kept, plus the keys in kKeyNames.
        if (properties) inst->ft->setPropertyFilter(inst, properties, kKeyNames);
        rslt->ft->returnInstance(rslt, inst);
    }
    rslt->ft->returnDone(rslt);
    return ok();
}

// Each named case either changes inst or replaces it. The shared tail then returns it and calls
// returnDone. Only refdata, nothing, missing and throws leave early. A name listed nowhere gets
// the plain element with slot 7.
CMPIStatus answerElement(const CMPIResult* rslt, const char* ns, const std::string& name) {
    CMPIInstance* inst = element(ns, name.c_str(), 7);
    CMPIValue v;
    if (name == "bogus") {
        // A property the schema does not declare.
        setChars(inst, "Bogus", "not in the schema");
    } else if (name == "wrongtype") {
        // Status as a string, where the element above sets it as uint16.
        setChars(inst, "Status", "high");
    } else if (name == "scalartags") {
        // A scalar string for Tags, which the element above sets as a string array.
        setChars(inst, "Tags", "one");
    } else if (name == "badkey") {
        // The same keys as elementPath, except that Slot is a uint64. The instance is rebuilt from
        // this path, so its properties are the keys alone.
        CMPIObjectPath* op = broker.load()->eft->newObjectPath(broker.load(), ns, "NEXA_RawElement", nullptr);
        op->ft->addKey(op, "Name", chars("badkey"), CMPI_chars);
        v.uint64 = 7;
        op->ft->addKey(op, "Slot", &v, CMPI_uint64);
        inst = newInstanceWithKeys(op);
    } else if (name == "chars") {
        // The type that the broker reports back for the CMPI_chars property is stored in
        // ObservedType, so a test can see how the broker kept it.
        inst->ft->setProperty(inst, "Description", chars("set as chars"), CMPI_chars);
        v.uint16 = inst->ft->getProperty(inst, "Description", nullptr).type;
        inst->ft->setProperty(inst, "ObservedType", &v, CMPI_uint16);
    } else if (name == "charsbyaddress") {
        // The mistake of passing the address of a CMPIValue that holds the
        // pointer: brokers read the pointer's bytes as the text.
        static const char text[] = "set as chars";
        // Unlike chars(), this passes &v, whose first bytes are the pointer rather than the text.
        v.chars = const_cast<char*>(text);
        inst->ft->setProperty(inst, "Description", &v, CMPI_chars);
    } else if (name == "charselement") {
        CMPIArray* tags = broker.load()->eft->newArray(broker.load(), 1, CMPI_string, nullptr);
        // The element is handed over as CMPI_chars inside an array declared as CMPI_string.
        tags->ft->setElementAt(tags, 0, chars("one"), CMPI_chars);
        v.array = tags;
        inst->ft->setProperty(inst, "Tags", &v, CMPI_stringA);
    } else if (name == "nokeylist") {
        const char* description[] = {"Description", nullptr};
        // A property filter with a null key list, where the other callers pass kKeyNames.
        inst->ft->setPropertyFilter(inst, description, nullptr);
    } else if (name == "keysnotset") {
        // The instance comes straight from newInstance, so its key properties stay unset unless
        // the broker sets them.
        inst = broker.load()->eft->newInstance(broker.load(), elementPath(ns, "keysnotset", 7), nullptr);
    } else if (name == "refdata") {
        v.ref = elementPath(ns, "refdata", 7);
        // A reference returned as data, not as an instance, from a getInstance call.
        rslt->ft->returnData(rslt, &v, CMPI_ref);
        rslt->ft->returnDone(rslt);
        return ok();
    } else if (name == "arraytype") {
        // newArray wants the element type; the array type is a mistake.
        CMPIArray* tags = broker.load()->eft->newArray(broker.load(), 1, CMPI_stringA, nullptr);
        v.string = broker.load()->eft->newString(broker.load(), "one", nullptr);
        tags->ft->setElementAt(tags, 0, &v, CMPI_string);
        v.array = tags;
        inst->ft->setProperty(inst, "Tags", &v, CMPI_stringA);
    } else if (name == "otherclass") {
        CMPIObjectPath* op = broker.load()->eft->newObjectPath(broker.load(), ns, "NEXA_RawMirror", nullptr);
        op->ft->addKey(op, "Name", chars("otherclass"), CMPI_chars);
        inst = newInstanceWithKeys(op);
    } else if (name == "nonkeypath") {
        CMPIObjectPath* op = elementPath(ns, "nonkeypath", 7);
        op->ft->addKey(op, "Description", chars("not a key"), CMPI_chars);
        inst = newInstanceWithKeys(op);
    } else if (name == "throws") {
        // A C++ exception leaves the CMPI function and unwinds into the broker's caller.
        throw std::runtime_error("thrown at the broker");
    } else if (name == "nothing") {
        // Done is called with no instance at all.
        rslt->ft->returnDone(rslt);
        return ok();
    } else if (name == "missing") {
        // An error status is returned, with nothing sent on the result.
        return status(CMPI_RC_ERR_NOT_FOUND, "no element missing");
    }
    // "after" calls returnDone before the instance and never after it.
    if (name == "after") rslt->ft->returnDone(rslt);
    rslt->ft->returnInstance(rslt, inst);
    // "nodone" never calls returnDone. Every other name reaching here calls it once after the
    // instance, and "twice" (next line) calls it a second time.
    if (name != "nodone" && name != "after") rslt->ft->returnDone(rslt);
    if (name == "twice") rslt->ft->returnDone(rslt);
    return ok();
}

CMPIStatus elementGet(CMPIInstanceMI*, const CMPIContext*, const CMPIResult* rslt, const CMPIObjectPath* op,
                      const char** properties) {
    // Only the Name key chooses the answer. Slot is never read, so alpha with slot 7 is still
    // answered as alpha.
    const std::string name = stringKey(op, "Name");
    if (name == "releasepassed") {
        // The broker owns what it passes in.
        const_cast<CMPIObjectPath*>(op)->ft->release(const_cast<CMPIObjectPath*>(op));
        // op is not touched after its release, so the namespace is given literally instead of
        // being read from it.
        return answerElement(rslt, "root/cimv2", name);
    }
    if (name == "alpha" || name == "beta") {
        // The slots match kElements: 1 for alpha, 2 for beta.
        CMPIInstance* inst = element(nameSpaceOf(op), name.c_str(), name == "alpha" ? 1 : 2);
        if (properties) inst->ft->setPropertyFilter(inst, properties, kKeyNames);
        rslt->ft->returnInstance(rslt, inst);
        rslt->ft->returnDone(rslt);
        return ok();
    }
    return answerElement(rslt, nameSpaceOf(op), name);
}

CMPIStatus elementCreate(CMPIInstanceMI*, const CMPIContext*, const CMPIResult*, const CMPIObjectPath*,
                         const CMPIInstance*) {
    // Create, modify, delete and query are refused with CMPI_RC_ERR_NOT_SUPPORTED. The disk, chain
    // and mirror tables reuse these functions.
    return notSupported();
}
CMPIStatus elementModify(CMPIInstanceMI*, const CMPIContext*, const CMPIResult*, const CMPIObjectPath*,
                         const CMPIInstance*, const char**) {
    return notSupported();
}
CMPIStatus elementDelete(CMPIInstanceMI*, const CMPIContext*, const CMPIResult*, const CMPIObjectPath*) {
    return notSupported();
}
CMPIStatus elementQuery(CMPIInstanceMI*, const CMPIContext*, const CMPIResult*, const CMPIObjectPath*, const char*,
                        const char*) {
    return notSupported();
}

// The fields follow CMPIInstanceMIFT's order: versions, the name, cleanup, enumerateInstanceNames,
// enumerateInstances, getInstance, create, modify, delete and execQuery.
CMPIInstanceMIFT elementFT{CMPIVersion200, CMPIVersion200, "instanceNEXA_RawElement", elementCleanup,
                           elementNames,   elementInstances, elementGet, elementCreate, elementModify,
                           elementDelete,  elementQuery};
// No handle; every function works through the global broker pointer instead.
CMPIInstanceMI elementMI{nullptr, &elementFT};

// ---- NEXA_RawMirror: instances built from an up-call ---------------------------------------

CMPIStatus mirrorInstances(CMPIInstanceMI*, const CMPIContext* ctx, const CMPIResult* rslt, const CMPIObjectPath* op,
                           const char**) {
    const char* ns = nameSpaceOf(op);
    CMPIStatus rc = ok();
    // The up-call asks the broker for every NEXA_RawElement in the request's namespace, with no
    // property list.
    CMPIObjectPath* elements = broker.load()->eft->newObjectPath(broker.load(), ns, "NEXA_RawElement", nullptr);
    CMPIEnumeration* found = broker.load()->bft->enumerateInstances(broker.load(), ctx, elements, nullptr, &rc);
    // A failed up-call returns its status as this request's status, before anything is sent on the
    // result.
    if (rc.rc != CMPI_RC_OK) return rc;
    while (found->ft->hasNext(found, nullptr)) {
        CMPIInstance* source = found->ft->getNext(found, nullptr).value.inst;
        CMPIObjectPath* sourcePath = source->ft->getObjectPath(source, nullptr);
        const std::string name = stringKey(sourcePath, "Name");
        CMPIObjectPath* mirrorPath = broker.load()->eft->newObjectPath(broker.load(), ns, "NEXA_RawMirror", nullptr);
        // Each mirror is keyed by its source's Name only. An empty Name gives a mirror with Name
        // "".
        mirrorPath->ft->addKey(mirrorPath, "Name", chars(name.c_str()), CMPI_chars);
        CMPIInstance* mirror = newInstanceWithKeys(mirrorPath);
        CMPIValue v;
        // Source holds the broker's text of the source path, so a test can compare it with how the
        // broker prints paths.
        v.string = broker.load()->eft->toString(broker.load(), sourcePath, nullptr);
        mirror->ft->setProperty(mirror, "Source", &v, CMPI_string);
        rslt->ft->returnInstance(rslt, mirror);
    }
    rslt->ft->returnDone(rslt);
    return ok();
}

// getInstance of a mirror reads the element of the same name through the broker.
CMPIStatus mirrorGet(CMPIInstanceMI*, const CMPIContext* ctx, const CMPIResult* rslt, const CMPIObjectPath* op,
                     const char**) {
    // The mirror's Name selects the element. The up-call path always uses slot 7, which elementGet
    // ignores.
    const std::string name = stringKey(op, "Name");
    CMPIStatus rc = ok();
    CMPIInstance* source =
        broker.load()->bft->getInstance(broker.load(), ctx, elementPath(nameSpaceOf(op), name.c_str(), 7), nullptr, &rc);
    // A null source ends the request with the up-call's status, and no mirror is returned.
    if (!source) return rc;
    // The mirror is built from the request path, so it carries exactly the keys it was asked by.
    CMPIInstance* mirror = newInstanceWithKeys(op);
    setChars(mirror, "Source", name.c_str());
    rslt->ft->returnInstance(rslt, mirror);
    rslt->ft->returnDone(rslt);
    return ok();
}

// Only enumerate and get differ from the element table. The names, create, modify, delete and
// query entries are the element provider's.
CMPIInstanceMIFT mirrorFT{CMPIVersion200, CMPIVersion200, "instanceNEXA_RawMirror", elementCleanup,
                          elementNames,   mirrorInstances, mirrorGet, elementCreate, elementModify,
                          elementDelete,  elementQuery};
CMPIInstanceMI mirrorMI{nullptr, &mirrorFT};

// ---- NEXA_RawDisk: a subclass's provider, reached through its base ---------------------------

// One instance of `className`, named `name`.
CMPIInstance* device(const CMPIObjectPath* request, const char* className, const char* name) {
    // The path is put in the request's namespace but names `className`, which may differ from the
    // class the request named.
    CMPIObjectPath* path = broker.load()->eft->newObjectPath(broker.load(), nameSpaceOf(request), className, nullptr);
    path->ft->addKey(path, "Name", chars(name), CMPI_chars);
    CMPIInstance* disk = newInstanceWithKeys(path);
    // Which class the request path named when it reached this provider.
    CMPIValue v;
    // SeenClass records the request's class name as the broker passed it, which may be a base
    // class of the one returned.
    v.string = request->ft->getClassName(request, nullptr);
    disk->ft->setProperty(disk, "SeenClass", &v, CMPI_string);
    return disk;
}
CMPIInstance* disk(const CMPIObjectPath* request) { return device(request, "NEXA_RawDisk", "disk1"); }
// Exactly one instance is returned, whatever keys or class the request named.
CMPIStatus diskInstances(CMPIInstanceMI*, const CMPIContext*, const CMPIResult* rslt, const CMPIObjectPath* op,
                         const char**) {
    rslt->ft->returnInstance(rslt, disk(op));
    rslt->ft->returnDone(rslt);
    return ok();
}
CMPIStatus diskNames(CMPIInstanceMI*, const CMPIContext*, const CMPIResult* rslt, const CMPIObjectPath* op) {
    CMPIInstance* inst = disk(op);
    // The name is taken from the built instance's own path, so names and instances always agree.
    rslt->ft->returnObjectPath(rslt, inst->ft->getObjectPath(inst, nullptr));
    rslt->ft->returnDone(rslt);
    return ok();
}

// Get goes to elementGet. A request for "disk1" matches neither alpha nor beta, so answerElement
// answers with a NEXA_RawElement named disk1.
CMPIInstanceMIFT diskFT{CMPIVersion200, CMPIVersion200, "instanceNEXA_RawDisk", elementCleanup,
                        diskNames,      diskInstances,  elementGet, elementCreate, elementModify,
                        elementDelete,  elementQuery};
CMPIInstanceMI diskMI{nullptr, &diskFT};

// ---- NEXA_RawChain4: the only provider of a chain four classes deep --------------------------

CMPIInstance* chainEnd(const CMPIObjectPath* request) { return device(request, "NEXA_RawChain4", "end1"); }
CMPIStatus chainInstances(CMPIInstanceMI*, const CMPIContext*, const CMPIResult* rslt, const CMPIObjectPath* op,
                          const char**) {
    // As with the disk, exactly one instance is returned, and SeenClass shows the class the
    // request named.
    rslt->ft->returnInstance(rslt, chainEnd(op));
    rslt->ft->returnDone(rslt);
    return ok();
}
CMPIStatus chainNames(CMPIInstanceMI*, const CMPIContext*, const CMPIResult* rslt, const CMPIObjectPath* op) {
    CMPIInstance* inst = chainEnd(op);
    rslt->ft->returnObjectPath(rslt, inst->ft->getObjectPath(inst, nullptr));
    rslt->ft->returnDone(rslt);
    return ok();
}

CMPIInstanceMIFT chainFT{CMPIVersion200, CMPIVersion200, "instanceNEXA_RawChain4", elementCleanup,
                         chainNames,     chainInstances, elementGet, elementCreate, elementModify,
                         elementDelete,  elementQuery};
CMPIInstanceMI chainMI{nullptr, &chainFT};

// ---- NEXA_RawLink: alpha is linked to beta --------------------------------------------------

CMPIStatus linkCleanup(CMPIAssociationMI*, const CMPIContext*, CMPIBoolean) { return ok(); }

// The one association instance: Antecedent is alpha in slot 1, Dependent is beta in slot 2, both
// set as references.
CMPIInstance* link(const char* ns) {
    CMPIObjectPath* op = broker.load()->eft->newObjectPath(broker.load(), ns, "NEXA_RawLink", nullptr);
    CMPIValue v;
    v.ref = elementPath(ns, "alpha", 1);
    op->ft->addKey(op, "Antecedent", &v, CMPI_ref);
    v.ref = elementPath(ns, "beta", 2);
    op->ft->addKey(op, "Dependent", &v, CMPI_ref);
    return newInstanceWithKeys(op);
}


// A link from the source element named `name` to beta, whose antecedent
// reference names no namespace when `withNamespace` is false.
CMPIInstance* linkFrom(const char* ns, const std::string& name, bool withNamespace) {
    CMPIObjectPath* op = broker.load()->eft->newObjectPath(broker.load(), ns, "NEXA_RawLink", nullptr);
    CMPIValue v;
    // A null namespace gives the antecedent reference no namespace, while the Dependent keeps one.
    v.ref = elementPath(withNamespace ? ns : nullptr, name.c_str(), 7);
    op->ft->addKey(op, "Antecedent", &v, CMPI_ref);
    v.ref = elementPath(ns, "beta", 2);
    op->ft->addKey(op, "Dependent", &v, CMPI_ref);
    return newInstanceWithKeys(op);
}

// Which filters arrived, in the order of the associators call: each as its
// text, or NULL.
std::string filtersSeen(std::initializer_list<const char*> filters) {
    // Example: {"NEXA_RawLink", nullptr, "Antecedent", nullptr} gives
    // "NEXA_RawLink",NULL,"Antecedent",NULL, with the quotes part of the text.
    std::string seen;
    for (const char* filter : filters) {
        if (!seen.empty()) seen += ",";
        seen += filter == nullptr ? "NULL" : "\"" + std::string(filter) + "\"";
    }
    return seen;
}

// Sources other than alpha choose a mistake of the association provider:
//   returnpath      associators answers with returnObjectPath
//   returninstance  associatorNames answers with returnInstance
//   nonamespace     references and referenceNames name the source without
//                   a namespace
//   filters         associators answers beta, its Description telling
//                   which filters arrived (see filtersSeen)
CMPIStatus linkAssociators(CMPIAssociationMI*, const CMPIContext*, const CMPIResult* rslt, const CMPIObjectPath* op,
                           const char* assocClass, const char* resultClass, const char* role,
                           const char* resultRole, const char**) {
    const std::string name = stringKey(op, "Name");
    // The conditions cannot overlap, so at most one object is returned before done. An unknown
    // source gets done alone.
    if (name == "alpha") rslt->ft->returnInstance(rslt, element(nameSpaceOf(op), "beta", 2));
    if (name == "returnpath") rslt->ft->returnObjectPath(rslt, elementPath(nameSpaceOf(op), "beta", 2));
    if (name == "filters") {
        CMPIInstance* beta = element(nameSpaceOf(op), "beta", 2);
        // The filters are listed in the parameter order: assocClass, resultClass, role,
        // resultRole.
        setChars(beta, "Description", filtersSeen({assocClass, resultClass, role, resultRole}).c_str());
        rslt->ft->returnInstance(rslt, beta);
    }
    rslt->ft->returnDone(rslt);
    return ok();
}
CMPIStatus linkAssociatorNames(CMPIAssociationMI*, const CMPIContext*, const CMPIResult* rslt,
                               const CMPIObjectPath* op, const char*, const char*, const char*, const char*) {
    const std::string name = stringKey(op, "Name");
    // Alpha gets beta's path. "returninstance" gets a whole instance where a path belongs.
    if (name == "alpha") rslt->ft->returnObjectPath(rslt, elementPath(nameSpaceOf(op), "beta", 2));
    if (name == "returninstance") rslt->ft->returnInstance(rslt, element(nameSpaceOf(op), "beta", 2));
    rslt->ft->returnDone(rslt);
    return ok();
}
CMPIStatus linkReferences(CMPIAssociationMI*, const CMPIContext*, const CMPIResult* rslt, const CMPIObjectPath* op,
                          const char*, const char*, const char**) {
    const std::string name = stringKey(op, "Name");
    // Only alpha and nonamespace get a link instance. Any other source gets an empty answer.
    if (name == "alpha") rslt->ft->returnInstance(rslt, link(nameSpaceOf(op)));
    if (name == "nonamespace") rslt->ft->returnInstance(rslt, linkFrom(nameSpaceOf(op), name, false));
    rslt->ft->returnDone(rslt);
    return ok();
}
CMPIStatus linkReferenceNames(CMPIAssociationMI*, const CMPIContext*, const CMPIResult* rslt,
                              const CMPIObjectPath* op, const char*, const char*) {
    const std::string name = stringKey(op, "Name");
    if (name == "alpha" || name == "nonamespace") {
        // The path is read back from the built link, so its keys are the references that link or
        // linkFrom set.
        CMPIInstance* l = name == "alpha" ? link(nameSpaceOf(op)) : linkFrom(nameSpaceOf(op), name, false);
        rslt->ft->returnObjectPath(rslt, l->ft->getObjectPath(l, nullptr));
    }
    rslt->ft->returnDone(rslt);
    return ok();
}

// The fields follow CMPIAssociationMIFT's order: versions, the name, cleanup, associators,
// associatorNames, references and referenceNames.
CMPIAssociationMIFT linkFT{CMPIVersion200, CMPIVersion200, "associationNEXA_RawLink", linkCleanup,
                           linkAssociators, linkAssociatorNames, linkReferences, linkReferenceNames};
CMPIAssociationMI linkMI{nullptr, &linkFT};

// ---- what the indication provider has been asked, in order -----------------------------------

std::mutex callsMutex;
// The indication callbacks append here, under callsMutex, possibly from several threads. The
// IndicationCalls method drains it.
std::vector<std::string> indicationCalls;

// Records one operation name under the lock, so that appends from concurrent calls do not
// interleave.
void called(const char* operation) {
    std::lock_guard lock(callsMutex);
    indicationCalls.emplace_back(operation);
}

// A NEXA_RawIndication whose path names `pathNamespace`; with another
// class, a bare instance of that class.
CMPIInstance* rawIndication(const char* pathNamespace, const char* className = "NEXA_RawIndication") {
    // The path's namespace is the caller's, independent of the namespace that deliverIndication is
    // given.
    CMPIObjectPath* op = broker.load()->eft->newObjectPath(broker.load(), pathNamespace, className, nullptr);
    CMPIInstance* ind = broker.load()->eft->newInstance(broker.load(), op, nullptr);
    // Any class other than NEXA_RawIndication gets an instance with no properties set.
    if (std::strcmp(className, "NEXA_RawIndication") != 0) return ind;
    setChars(ind, "Message", "raw event");
    CMPIValue v;
    v.uint32 = 1;
    ind->ft->setProperty(ind, "Sequence", &v, CMPI_uint32);
    return ind;
}

// ---- NEXA_RawService.Ping: echoes Text, returns its length -----------------------------------

CMPIStatus serviceCleanup(CMPIMethodMI*, const CMPIContext*, CMPIBoolean) { return ok(); }

CMPIStatus serviceInvoke(CMPIMethodMI*, const CMPIContext* ctx, const CMPIResult* rslt, const CMPIObjectPath*,
                         const char* method, const CMPIArgs* in, CMPIArgs* out) {
    // Every method that succeeds returns this uint32 1, unless it overwrites it.
    CMPIValue number;
    number.uint32 = 1;
    // Two return values for a single call.
    if (std::strcmp(method, "Twice") == 0) {
        rslt->ft->returnData(rslt, &number, CMPI_uint32);
        rslt->ft->returnData(rslt, &number, CMPI_uint32);
        rslt->ft->returnDone(rslt);
        return ok();
    }
    // A uint16 where every other method here returns a uint32.
    if (std::strcmp(method, "WrongType") == 0) {
        CMPIValue small;
        small.uint16 = 1;
        rslt->ft->returnData(rslt, &small, CMPI_uint16);
        rslt->ft->returnDone(rslt);
        return ok();
    }
    // The output argument "Nope" is added, alongside a normal return value.
    if (std::strcmp(method, "UnknownOut") == 0) {
        CMPIValue text;
        text.string = broker.load()->eft->newString(broker.load(), "x", nullptr);
        out->ft->addArg(out, "Nope", &text, CMPI_string);
        rslt->ft->returnData(rslt, &number, CMPI_uint32);
        rslt->ft->returnDone(rslt);
        return ok();
    }
    // Done is called without any return value.
    if (std::strcmp(method, "Silent") == 0) {
        rslt->ft->returnDone(rslt);
        return ok();
    }
    if (std::strcmp(method, "Sparse") == 0) {
        // Two elements, only the first set.
        CMPIArray* items = broker.load()->eft->newArray(broker.load(), 2, CMPI_string, nullptr);
        CMPIValue first;
        first.string = broker.load()->eft->newString(broker.load(), "first", nullptr);
        items->ft->setElementAt(items, 0, &first, CMPI_string);
        CMPIValue array;
        array.array = items;
        // The second array element is never set.
        out->ft->addArg(out, "Items", &array, CMPI_stringA);
        rslt->ft->returnData(rslt, &number, CMPI_uint32);
        rslt->ft->returnDone(rslt);
        return ok();
    }
    if (std::strcmp(method, "IndicationCalls") == 0) {
        // The indication operations since the last call, oldest first.
        std::vector<std::string> calls;
        {
            // The swap empties the shared list while the lock is held, so each call sees only the
            // operations since the previous call. The array is then built outside the lock.
            std::lock_guard lock(callsMutex);
            calls.swap(indicationCalls);
        }
        CMPIArray* items =
            broker.load()->eft->newArray(broker.load(), static_cast<CMPICount>(calls.size()), CMPI_string, nullptr);
        for (std::size_t i = 0; i < calls.size(); ++i) {
            CMPIValue item;
            item.string = broker.load()->eft->newString(broker.load(), calls[i].c_str(), nullptr);
            items->ft->setElementAt(items, static_cast<CMPICount>(i), &item, CMPI_string);
        }
        CMPIValue array;
        array.array = items;
        out->ft->addArg(out, "Calls", &array, CMPI_stringA);
        // The return value is the count. For example, three recorded operations give an array of
        // three and a return of 3.
        number.uint32 = static_cast<CMPIUint32>(calls.size());
        rslt->ft->returnData(rslt, &number, CMPI_uint32);
        rslt->ft->returnDone(rslt);
        return ok();
    }
    if (std::strcmp(method, "Deliver") == 0) {
        // Delivers from the request's own thread; answers the broker's code.
        CMPIData ns = in->ft->getArg(in, "PathNamespace", nullptr);
        // If PathNamespace is absent, not a string, or null, it falls back to "root/cimv2".
        const char* pathNamespace = ns.type == CMPI_string && !(ns.state & CMPI_nullValue)
                                        ? ns.value.string->ft->getCharPtr(ns.value.string, nullptr)
                                        : "root/cimv2";
        CMPIData cls = in->ft->getArg(in, "ClassName", nullptr);
        const char* className = cls.type == CMPI_string && !(cls.state & CMPI_nullValue)
                                    ? cls.value.string->ft->getCharPtr(cls.value.string, nullptr)
                                    : "NEXA_RawIndication";
        // The context arrives as const, while deliverIndication takes a non-const pointer.
        CMPIContext* context = const_cast<CMPIContext*>(ctx);
        // Delivery always targets "root/cimv2", whatever namespace the indication's path names.
        // The broker's return code becomes the method's result.
        const CMPIStatus delivered = broker.load()->bft->deliverIndication(broker.load(), context, "root/cimv2",
                                                                           rawIndication(pathNamespace, className));
        number.uint32 = static_cast<CMPIUint32>(delivered.rc);
        rslt->ft->returnData(rslt, &number, CMPI_uint32);
        rslt->ft->returnDone(rslt);
        return ok();
    }
    // Any other name fails, and the method name is the message.
    if (std::strcmp(method, "Ping") != 0) return status(CMPI_RC_ERR_METHOD_NOT_FOUND, method);
    CMPIData text = in->ft->getArg(in, "Text", nullptr);
    // A missing, non-string or null Text fails before any output is added.
    if (text.type != CMPI_string || (text.state & CMPI_nullValue))
        return status(CMPI_RC_ERR_INVALID_PARAMETER, "Text is required");
    const char* chars = text.value.string->ft->getCharPtr(text.value.string, nullptr);
    // Echo is given the same CMPIString the broker passed in as Text.
    out->ft->addArg(out, "Echo", &text.value, CMPI_string);
    CMPIValue length;
    // The result is the byte length of Text: "hello" returns 5.
    length.uint32 = static_cast<CMPIUint32>(std::strlen(chars));
    rslt->ft->returnData(rslt, &length, CMPI_uint32);
    rslt->ft->returnDone(rslt);
    return ok();
}

// The fields follow CMPIMethodMIFT's order: versions, the name, cleanup and invokeMethod.
CMPIMethodMIFT serviceFT{CMPIVersion200, CMPIVersion200, "methodNEXA_RawService", serviceCleanup, serviceInvoke};
CMPIMethodMI serviceMI{nullptr, &serviceFT};

// ---- NEXA_RawIndication: one indication from a thread of its own -------------------------------

std::mutex threadMutex;
// At most one sender exists at a time. Enable joins the previous one before starting another, and
// disable and terminating cleanup join it.
std::thread sender;

void joinSender() {
    std::lock_guard lock(threadMutex);
    // A thread already joined, or never started, is not joinable, so this returns at once.
    if (sender.joinable()) sender.join();
}

CMPIStatus indicationCleanup(CMPIIndicationMI*, const CMPIContext*, CMPIBoolean terminating) {
    // A non-terminating cleanup refuses to unload and leaves the sender running. Only a
    // terminating cleanup joins it.
    if (!terminating) return status(CMPI_RC_NEVER_UNLOAD, "the raw indication provider stays loaded");
    joinSender();
    return ok();
}
CMPIStatus indicationFilter(CMPIIndicationMI*, const CMPIContext*, const CMPISelectExp*, const char*,
                            const CMPIObjectPath*, const char*) {
    // authorizeFilter, mustPoll, activate and deactivate only record that they were called and
    // accept every filter.
    called("authorizeFilter");
    return ok();
}
CMPIStatus indicationMustPoll(CMPIIndicationMI*, const CMPIContext*, const CMPISelectExp*, const char*,
                              const CMPIObjectPath*) {
    called("mustPoll");
    return ok();
}
CMPIStatus indicationActivate(CMPIIndicationMI*, const CMPIContext*, const CMPISelectExp*, const char*,
                              const CMPIObjectPath*, CMPIBoolean first) {
    // The first flag is kept in the recorded text, so tests can check which activation was
    // reported first.
    called(first ? "activateFilter first" : "activateFilter");
    return ok();
}
CMPIStatus indicationDeactivate(CMPIIndicationMI*, const CMPIContext*, const CMPISelectExp*, const char*,
                                const CMPIObjectPath*, CMPIBoolean last) {
    // Likewise, the last flag is kept in the recorded text.
    called(last ? "deActivateFilter last" : "deActivateFilter");
    return ok();
}
CMPIStatus indicationEnable(CMPIIndicationMI*, const CMPIContext* ctx) {
    called("enableIndications");
    // Called before taking threadMutex below. joinSender locks that same non-recursive mutex
    // itself, so calling it while holding the lock would deadlock.
    joinSender();
    // The context is prepared on the calling thread, while ctx is still valid. The new thread may
    // only use the prepared copy.
    CMPIContext* threadContext = broker.load()->bft->prepareAttachThread(broker.load(), ctx);
    std::lock_guard lock(threadMutex);
    sender = std::thread([threadContext] {
        broker.load()->bft->attachThread(broker.load(), threadContext);
        // The indication is delivered between attach and detach, because the thread is only known
        // to the broker while it is attached.
        broker.load()->bft->deliverIndication(broker.load(), threadContext, "root/cimv2", rawIndication("root/cimv2"));
        broker.load()->bft->detachThread(broker.load(), threadContext);
    });
    return ok();
}
CMPIStatus indicationDisable(CMPIIndicationMI*, const CMPIContext*) {
    called("disableIndications");
    // Disabling waits for an ongoing delivery to finish before returning.
    joinSender();
    return ok();
}

// The fields follow CMPIIndicationMIFT's order: versions, the name, cleanup, authorizeFilter,
// mustPoll, activateFilter, deActivateFilter, enableIndications and disableIndications.
CMPIIndicationMIFT indicationFT{CMPIVersion200,     CMPIVersion200,       "indicationNEXA_RawIndication",
                                indicationCleanup,  indicationFilter,     indicationMustPoll,
                                indicationActivate, indicationDeactivate, indicationEnable,
                                indicationDisable};
CMPIIndicationMI indicationMI{nullptr, &indicationFT};

// NEXA_RawAlert: accepts every filter and delivers nothing.
CMPIStatus alertCleanup(CMPIIndicationMI*, const CMPIContext*, CMPIBoolean) { return ok(); }
CMPIStatus alertFilter(CMPIIndicationMI*, const CMPIContext*, const CMPISelectExp*, const char*,
                       const CMPIObjectPath*, const char*) {
    return ok();
}
CMPIStatus alertMustPoll(CMPIIndicationMI*, const CMPIContext*, const CMPISelectExp*, const char*,
                         const CMPIObjectPath*) {
    return ok();
}
CMPIStatus alertActivate(CMPIIndicationMI*, const CMPIContext*, const CMPISelectExp*, const char*,
                         const CMPIObjectPath*, CMPIBoolean) {
    return ok();
}
CMPIStatus alertEnable(CMPIIndicationMI*, const CMPIContext*) { return ok(); }

CMPIIndicationMIFT alertFT{CMPIVersion200, CMPIVersion200, "indicationNEXA_RawAlert", alertCleanup, alertFilter,
                           alertMustPoll,  alertActivate,  alertActivate,             alertEnable,  alertEnable};
CMPIIndicationMI alertMI{nullptr, &alertFT};

// A factory that finds rc anything but {OK, NULL} refuses to load, so every
// successful load proves the broker preset it.
bool presetOk(const CMPIStatus* rc) { return rc && rc->rc == CMPI_RC_OK && rc->msg == nullptr; }

}  // namespace

CMPI_EXTERN_C CMPIInstanceMI* NEXA_RawElement_Create_InstanceMI(const CMPIBroker* mb, const CMPIContext*,
                                                                 CMPIStatus* rc) {
    // Each factory stores the broker before checking rc, so the pointer is set even when the
    // factory returns null.
    broker.store(mb);
    // The MI is handed out only if the broker preset rc to OK with no message.
    return presetOk(rc) ? &elementMI : nullptr;
}

CMPI_EXTERN_C CMPIInstanceMI* NEXA_RawMirror_Create_InstanceMI(const CMPIBroker* mb, const CMPIContext*,
                                                                CMPIStatus* rc) {
    broker.store(mb);
    return presetOk(rc) ? &mirrorMI : nullptr;
}

CMPI_EXTERN_C CMPIInstanceMI* NEXA_RawDisk_Create_InstanceMI(const CMPIBroker* mb, const CMPIContext*,
                                                              CMPIStatus* rc) {
    broker.store(mb);
    return presetOk(rc) ? &diskMI : nullptr;
}

CMPI_EXTERN_C CMPIInstanceMI* NEXA_RawChain4_Create_InstanceMI(const CMPIBroker* mb, const CMPIContext*,
                                                                CMPIStatus* rc) {
    broker.store(mb);
    return presetOk(rc) ? &chainMI : nullptr;
}

CMPI_EXTERN_C CMPIAssociationMI* NEXA_RawLink_Create_AssociationMI(const CMPIBroker* mb, const CMPIContext*,
                                                                    CMPIStatus* rc) {
    broker.store(mb);
    return presetOk(rc) ? &linkMI : nullptr;
}

CMPI_EXTERN_C CMPIMethodMI* NEXA_RawService_Create_MethodMI(const CMPIBroker* mb, const CMPIContext*,
                                                             CMPIStatus* rc) {
    broker.store(mb);
    return presetOk(rc) ? &serviceMI : nullptr;
}

CMPI_EXTERN_C CMPIIndicationMI* NEXA_RawIndication_Create_IndicationMI(const CMPIBroker* mb, const CMPIContext*,
                                                                        CMPIStatus* rc) {
    broker.store(mb);
    return presetOk(rc) ? &indicationMI : nullptr;
}

CMPI_EXTERN_C CMPIIndicationMI* NEXA_RawAlert_Create_IndicationMI(const CMPIBroker* mb, const CMPIContext*,
                                                                   CMPIStatus* rc) {
    broker.store(mb);
    return presetOk(rc) ? &alertMI : nullptr;
}

CMPI_EXTERN_C CMPIInstanceMI* NEXA_RawNullFactory_Create_InstanceMI(const CMPIBroker*, const CMPIContext*,
                                                                     CMPIStatus*) {
    // Returns null without touching rc or storing the broker.
    return nullptr;
}

CMPI_EXTERN_C CMPIInstanceMI* NEXA_RawFailingFactory_Create_InstanceMI(const CMPIBroker* mb, const CMPIContext*,
                                                                        CMPIStatus* rc) {
    // This store must come first, because status() below makes its message through the stored
    // broker.
    broker.store(mb);
    *rc = status(CMPI_RC_ERR_FAILED, "raw factory refuses");
    // A non-null MI is returned together with an error status.
    return &elementMI;
}
