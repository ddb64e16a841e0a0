#pragma once
// The keyed leaf of the path classes: both list the supported paths, and both
// answer a key that is either a path key or a device name. A leaf adds its
// class name, its own key, whether its producer by key traces the runtime
// name, and its two fill steps.

#include <list>
#include <string>

#include "framework/NEXA_KeyedLeaf.h"
#include "paths/PathSource.h"

template <class Leaf>
class NEXA_PathLeaf : public NEXA_KeyedLeaf<Leaf, NEXA_InstanceMI> {
public:
    using Object = HostCtl::Storage::ScsiPath;

    NEXA_PathLeaf(const kelInt::CmpiBroker& broker, const kelInt::CmpiContext& ctx)
        : kelInt::CmpiBaseMI(broker, ctx), NEXA_KeyedLeaf<Leaf, NEXA_InstanceMI>(broker, ctx) {}

    static NEXA_InstanceMI::KeyedSource<Object> source() {
        return nexa::paths::pathSource<NEXA_InstanceMI::KeyedSource<Object>>(Leaf::cimClass, Leaf::ownKey);
    }

    using NEXA_KeyedLeaf<Leaf, NEXA_InstanceMI>::getInstances;
    std::list<kelInt::CmpiInstance> getInstances(const kelInt::CmpiContext& ctx, const kelInt::CmpiString& nameSpace,
                                                 const std::string& key) override {
        return nexa::paths::instancesByKey(*this, ctx, nameSpace, key, Leaf::cimClass, Leaf::tracesRuntimeName);
    }
};
