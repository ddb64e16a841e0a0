#include "cask/NEXA_CaskInstance.h"

#include <vector>

#include "cask/CaskNodes.h"

using kelInt::CmpiData;
using kelInt::CmpiInstance;
using kelInt::CmpiObjectPath;
using kelInt::CmpiStatus;
using kelInt::CmpiString;

namespace nexa::cask {

std::list<CmpiInstance> lookup(const ClassDescription& cls, const CmpiString& nameSpace, const std::string& id) {
    std::vector<uint8_t> record(cls.recordSize);
    if (!getRecord(cls.infoNode, id, record)) {
        nexa::log(LOG_WARNING, "%s: Failed to get info for %s", cls.className, id.c_str());
        return {};
    }
    CmpiObjectPath path(nameSpace, cls.className);
    path.setKey("SystemCreationClassName", CmpiData(NEXA_Util::getSystemCreationClassName()));
    path.setKey("SystemName", CmpiData(NEXA_Util::getSystemName()));
    path.setKey("CreationClassName", CmpiData(cls.className));
    path.setKey(cls.idKey, CmpiData(id));
    CmpiInstance instance(path);
    path.release();  // the instance holds its own copy
    if (cls.populate(instance, id, record).rc() != CMPI_RC_OK) return {};
    return {instance};
}

std::list<CmpiInstance> enumerate(const ClassDescription& cls, const CmpiString& nameSpace,
                                  const CmpiObjectPath* filter, const std::function<bool(CmpiInstance&)>& take) {
    if (filter != nullptr) {
        nexa::log(LOG_DEBUG, "%s::getInstances - filter %s", cls.className, filter->toString().c_str());
        return lookup(cls, nameSpace, filter->getKey(cls.idKey).str());
    }
    std::vector<std::string> ids;
    if (!listIds(cls.listNode, nullptr, ids)) {
        nexa::log(LOG_WARNING, "%s: Failed to get a list", cls.className);
        return {};
    }
    std::list<CmpiInstance> instances;
    for (const std::string& id : ids) {
        for (CmpiInstance& instance : lookup(cls, nameSpace, id))
            if (!take || !take(instance)) instances.push_back(instance);
    }
    return instances;
}

CmpiStatus refuseShortRecord(const CmpiInstance& instance, const std::string& id, Bytes record, std::size_t size) {
    const CmpiString className = instance.getObjectPath().getClassName();
    nexa::log(LOG_WARNING, "%s: Record of %s is %zu bytes, shorter than %zu",
              className.charPtr() != nullptr ? className.charPtr() : "", id.c_str(), record.size(), size);
    return CmpiStatus(CMPI_RC_ERR_FAILED, "short record");
}

}  // namespace nexa::cask
