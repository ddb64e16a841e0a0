/*
 * Implements the non-template parts of the keyed instance base: default producers that answer
 * nothing, the fixed-key map with its filter check, and instance assembly. populateInstance starts
 * from a path kept to its keys, fills the fixed keys and then the subclass's object-specific keys
 * through populateObjectKeys, and adds properties only when asked. getListedPaths is built on
 * getListedKeys, so a subclass overriding that listing changes the paths too.
 */
#include "framework/NEXA_InstanceMI.h"

#include "framework/NEXA_Util.h"

using kelInt::CmpiContext;
using kelInt::CmpiData;
using kelInt::CmpiInstance;
using kelInt::CmpiObjectPath;
using kelInt::CmpiString;

NEXA_InstanceMI::NEXA_InstanceMI(const kelInt::CmpiBroker& broker, const CmpiContext& ctx)
    : kelInt::CmpiBaseMI(broker, ctx), SimpleInstanceMI(broker, ctx) {
    nexa::log(LOG_DEBUG, "Loading NEXA_InstanceMI");
}

NEXA_InstanceMI::~NEXA_InstanceMI() = default;

// The default enumeration is empty, so a provider that does not override it reports no instances.
std::list<CmpiInstance> NEXA_InstanceMI::getInstances(const CmpiContext&, const CmpiString&, const char**,
                                                      const CmpiObjectPath*) {
    return {};
}

// Likewise empty for any key, including an empty one.
std::list<CmpiInstance> NEXA_InstanceMI::getInstances(const CmpiContext&, const CmpiString&, const std::string&) {
    return {};
}

// Null here means the provider names no object-specific keys.
const char** NEXA_InstanceMI::getObjectSpecificKeys(const CmpiObjectPath&) { return nullptr; }
const char** NEXA_InstanceMI::getObjectSpecificKeys(const CmpiInstance&) { return nullptr; }

void NEXA_InstanceMI::setClassName(const char* name) {
    nexa::log(LOG_DEBUG, "NEXA_InstanceMI::setClassName - className: %s", name != nullptr ? name : "");
    className = name;
}

void NEXA_InstanceMI::setClassAndFixedKeys(const char* name) {
    setClassName(name);
    addKey("SystemCreationClassName", NEXA_Util::getSystemCreationClassName());
    addKey("SystemName", NEXA_Util::getSystemName());
    addKey("CreationClassName", name);
}

void NEXA_InstanceMI::addKey(const char* key, const char* value) {
    if (key == nullptr || value == nullptr) {
        nexa::log(LOG_ERR, "NEXA_InstanceMI::addKey - invalid parameter");
        return;
    }
    // Checked only after the null test, since dereferencing needs both pointers set.
    if (*key == '\0' || *value == '\0') {
        nexa::log(LOG_ERR, "NEXA_InstanceMI::addKey - invalid key/value pair: %s/%s", key, value);
        return;
    }
    keys[key] = value;
    nexa::log(LOG_DEBUG, "NEXA_InstanceMI::addKey - map size %zu", keys.size());
}

std::map<std::string, std::string> NEXA_InstanceMI::getKeys() { return keys; }

bool NEXA_InstanceMI::verifyFilterKeys(const CmpiObjectPath* filter) {
    // The map iterates in key order, not insertion order: CreationClassName,
    // SystemCreationClassName, then SystemName; the first key the filter fails stops the check
    // with false.
    for (const auto& [key, value] : keys) {
        nexa::log(LOG_DEBUG, "NEXA_InstanceMI::verifyFilterKeys - key/value pair: %s/%s", key.c_str(), value.c_str());
        if (!passesFilter(value, filter, key.c_str())) return false;
    }
    return true;
}

void NEXA_InstanceMI::populateObjectKeys(const void* object, const CmpiContext& ctx, CmpiObjectPath& path) {
    for (const auto& [key, value] : keys) {
        nexa::log(LOG_DEBUG, "NEXA_InstanceMI::populateObjectKeys - key/value pair: %s/%s", key.c_str(),
                  value.c_str());
        path.setKey(key.c_str(), CmpiData(value));
    }
    // The object-specific keys are set last, after every fixed key is on the path.
    populateObjectSpecificKeys(object, ctx, path);
}

std::list<CmpiObjectPath> NEXA_InstanceMI::getListedPaths(const CmpiContext& ctx, const CmpiString& nameSpace) {
    std::list<CmpiObjectPath> paths;
    // Each path is read from a keys-only instance, so these paths list exactly what getListedKeys
    // lists.
    for (const CmpiInstance& instance : getListedKeys(ctx, nameSpace, nullptr))
        paths.push_back(instance.getObjectPath());
    return paths;
}

CmpiInstance NEXA_InstanceMI::populateInstance(const void* object, const CmpiString& nameSpace,
                                               const CmpiContext& ctx, bool withProperties) {
    CmpiObjectPath path = CmpiObjectPath::keepingKeys(nameSpace, className);
    populateObjectKeys(object, ctx, path);
    CmpiInstance instance(path);
    // The instance holds its own copy of the path.
    path.release();
    if (withProperties) populateObjectProperties(object, ctx, instance);
    return instance;
}

void NEXA_InstanceMI::logFilter(const char* logName, const char* words, const CmpiObjectPath& filter) {
    nexa::log(LOG_DEBUG, "%s%s%s", logName, words, filter.toString().c_str());
}
