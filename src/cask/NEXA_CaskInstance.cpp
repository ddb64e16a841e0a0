/*
 * Does the shared work of the virtual-volume instance template. idsOf picks the ids, enumerate
 * reads the system keys once and calls lookup for each id, and lookup reads the record, builds the
 * keyed path and runs the class's fill step. A read or fill failure drops only that object, so the
 * enumeration still answers the rest.
 */
#include "cask/NEXA_CaskInstance.h"

#include <vector>


using kelInt::CmpiData;
using kelInt::CmpiInstance;
using kelInt::CmpiObjectPath;
using kelInt::CmpiStatus;
using kelInt::CmpiString;

namespace nexa::cask {

SystemKeys systemKeys() { return {NEXA_Util::getSystemCreationClassName(), NEXA_Util::getSystemName()}; }

CmpiObjectPath keyPath(const ClassDescription& cls, const CmpiString& nameSpace, const SystemKeys& system,
                       const std::string& id, bool keepKeys) {
    CmpiObjectPath path =
        keepKeys ? CmpiObjectPath::keepingKeys(nameSpace, cls.className) : CmpiObjectPath(nameSpace, cls.className);
    path.setKey("SystemCreationClassName", CmpiData(system.creationClassName));
    path.setKey("SystemName", CmpiData(system.name));
    path.setKey("CreationClassName", CmpiData(cls.className));
    path.setKey(cls.idKey, CmpiData(id));
    return path;
}

bool readRecord(const ClassDescription& cls, const Id& id, std::vector<uint8_t>& record) {
    if (getRecord(cls.infoNode, id, record)) return true;
    nexa::log(LOG_WARNING, "%s: Failed to get info for %s", cls.className, id.name.c_str());
    return false;
}

std::vector<Id> idsOf(const ClassDescription& cls, const CmpiObjectPath* filter) {
    if (filter != nullptr) {
        nexa::log(LOG_DEBUG, "%s::getInstances - filter %s", cls.className, filter->toString().c_str());
        // The filter's id is used as given, without checking that the class lists it; an unknown
        // id then fails its read in lookup.
        return {Id{filter->getKey(cls.idKey).str()}};
    }
    std::vector<Id> ids;
    // Every outcome falls through to return ids, so a listing failure only logs.
    switch (listIdsOf(cls.listNode, ids)) {
        case ListResult::listed: break;
        // A host without virtual volumes has none to list: nothing is wrong.
        case ListResult::noModule: nexa::log(LOG_DEBUG, "%s: no virtual-volume module on this host", cls.className); break;
        case ListResult::failed: nexa::log(LOG_WARNING, "%s: Failed to get a list", cls.className); break;
    }
    return ids;
}

std::list<CmpiInstance> lookup(const ClassDescription& cls, const CmpiString& nameSpace, const SystemKeys& system,
                               const Id& id) {
    // The buffer starts at the class's record size before the info node is read into it.
    std::vector<uint8_t> record(cls.recordSize);
    if (!readRecord(cls, id, record)) return {};
    CmpiObjectPath path = keyPath(cls, nameSpace, system, id.name, true);
    CmpiInstance instance(path);
    path.release();  // the instance holds its own copy
    // A failed fill, such as a short record, drops this instance without failing the whole
    // request.
    if (cls.populate(instance, id, record).rc() != CMPI_RC_OK) return {};
    return {instance};
}

std::list<CmpiInstance> enumerate(const ClassDescription& cls, const CmpiString& nameSpace,
                                  const CmpiObjectPath* filter, const std::function<bool(CmpiInstance&)>& take) {
    std::list<CmpiInstance> instances;
    const std::vector<Id> ids = idsOf(cls, filter);
    // With no ids, the system keys are never read.
    if (ids.empty()) return instances;
    const SystemKeys system = systemKeys();
    for (const Id& id : ids) {
        // Instances that take accepts are handled there and left out of the returned list; without
        // take, every instance is listed.
        for (CmpiInstance& instance : lookup(cls, nameSpace, system, id))
            if (!take || !take(instance)) instances.push_back(instance);
    }
    return instances;
}

CmpiStatus refuseShortRecord(const CmpiInstance& instance, const Id& id, Bytes record, std::size_t size) {
    const CmpiString className = instance.getObjectPath().getClassName();
    // A class name the path cannot give is logged as an empty string.
    refuseShortRecord(className.charPtr() != nullptr ? className.charPtr() : "", id.name, record, size);
    return CmpiStatus(CMPI_RC_ERR_FAILED, "short record");
}

void refuseShortRecord(const char* className, const std::string& id, Bytes record, std::size_t size) {
    nexa::log(LOG_WARNING, "%s: Record of %s is %zu bytes, shorter than %zu", className, id.c_str(), record.size(),
              size);
}

}  // namespace nexa::cask
