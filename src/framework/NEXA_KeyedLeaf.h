#pragma once
// What every keyed leaf has in common, written once: its loading line, its
// class name and fixed keys, and the two producers run over the source the
// leaf describes. A leaf then reads as a description:
//
//   class NEXA_FCAdapter : public NEXA_KeyedLeaf<NEXA_FCAdapter, NEXA_SCSIAdapter> {
//   public:
//       using Object = HostCtl::Storage::ScsiInterface;
//       static constexpr const char* cimClass = "NEXA_FCAdapter";
//       static KeyedSource<Object> source();
//       NEXA_FCAdapter(const kelInt::CmpiBroker& b, const kelInt::CmpiContext& c)
//           : kelInt::CmpiBaseMI(b, c), NEXA_KeyedLeaf(b, c) {}
//       ... its fill steps ...
//   };

#include <list>
#include <string>

#include "framework/NEXA_InstanceMI.h"

template <class Leaf, class Base>
class NEXA_KeyedLeaf : public Base {
public:
    NEXA_KeyedLeaf(const kelInt::CmpiBroker& broker, const kelInt::CmpiContext& ctx)
        : kelInt::CmpiBaseMI(broker, ctx), Base(broker, ctx) {
        nexa::log(LOG_DEBUG, "Loading %s", Leaf::cimClass);
        this->setClassAndFixedKeys(Leaf::cimClass);
    }

    std::list<kelInt::CmpiInstance> getInstances(const kelInt::CmpiContext& ctx, const kelInt::CmpiString& nameSpace,
                                                 const char**, const kelInt::CmpiObjectPath* filter) override {
        return this->produce(ctx, nameSpace, filter, leaf().source());
    }
    std::list<kelInt::CmpiInstance> getInstances(const kelInt::CmpiContext& ctx, const kelInt::CmpiString& nameSpace,
                                                 const std::string& key) override {
        return this->produceByKey(ctx, nameSpace, key, leaf().source());
    }
    std::list<kelInt::CmpiInstance> getListedInstances(const kelInt::CmpiContext& ctx,
                                                       const kelInt::CmpiString& nameSpace,
                                                       const kelInt::CmpiObjectPath* filter) override {
        return this->produce(ctx, nameSpace, filter, leaf().source(), true);
    }
    std::list<kelInt::CmpiInstance> getListedInstances(const kelInt::CmpiContext& ctx,
                                                       const kelInt::CmpiString& nameSpace,
                                                       const std::string& key) override {
        return this->produceByKey(ctx, nameSpace, key, leaf().source(), true);
    }
    std::list<kelInt::CmpiInstance> getListedKeys(const kelInt::CmpiContext& ctx, const kelInt::CmpiString& nameSpace,
                                                  const kelInt::CmpiObjectPath* filter) override {
        return this->produce(ctx, nameSpace, filter, leaf().source(), true, true);
    }
    std::list<kelInt::CmpiInstance> getListedKeys(const kelInt::CmpiContext& ctx, const kelInt::CmpiString& nameSpace,
                                                  const std::string& key) override {
        return this->produceByKey(ctx, nameSpace, key, leaf().source(), true, true);
    }
    std::list<kelInt::CmpiObjectPath> getListedPaths(const kelInt::CmpiContext& ctx,
                                                     const kelInt::CmpiString& nameSpace) override {
        return this->produceListedPaths(ctx, nameSpace, leaf().source());
    }

private:
    // source() may be static, or a member when the selection asks a virtual
    // of the provider (an admission test a subclass replaces).
    Leaf& leaf() { return static_cast<Leaf&>(*this); }
};
