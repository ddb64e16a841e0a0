// A provider library for the framework tests. Besides its factories it
// exports a few control functions the tests reach with dlsym.

#include <chrono>
#include <stdexcept>
#include <thread>

#include "framework/Factory.h"
#include "framework/NEXA_InstanceMI.h"
#include "framework/NEXA_Util.h"
#include "framework/SimpleInstanceMI.h"
#include "platform/omc/OMC.h"

using kelInt::CmpiContext;
using kelInt::CmpiData;
using kelInt::CmpiInstance;
using kelInt::CmpiObjectPath;
using kelInt::CmpiString;

namespace {

// NEXA_TestElement lists element1 up to element<elementCount>, so a count of zero or less lists
// nothing; nexaTestSetElementCount changes it.
int elementCount = 2;
// When set, a cleanup that is not terminating answers CMPI_RC_NEVER_UNLOAD, while a terminating
// one still answers OK.
bool neverUnload = false;
// NEXA_TestElement and NEXA_TestAssoc both add to this counter and to destructions, so the values
// exported below are sums over both classes; initializations counts NEXA_TestElement alone.
int constructions = 0;
int initializations = 0;
int destructions = 0;
int constructionDelayMs = 0;
// Only NEXA_TestFailing reads this; any other value, 0 included, lets it start normally.
int startFailure = 0;  // 1: the constructor throws, 2: initialize throws

// Element n gets key Name "element<n>", a 32-bit Value n and Label "label<n>"; for example, n = 2
// gives element2, Value 2, label2.
CmpiInstance makeElement(const CmpiString& nameSpace, int n) {
    CmpiObjectPath path(nameSpace, "NEXA_TestElement");
    path.setKey("CreationClassName", CmpiData("NEXA_TestElement"));
    path.setKey("Name", CmpiData("element" + std::to_string(n)));
    CmpiInstance instance(path);
    instance.setProperty("Value", CmpiData(static_cast<CMPIUint32>(n)));
    instance.setProperty("Label", CmpiData("label" + std::to_string(n)));
    return instance;
}

}  // namespace

class NEXA_TestElement : public SimpleInstanceMI {
public:
    NEXA_TestElement(const kelInt::CmpiBroker& broker, const CmpiContext& ctx)
        : kelInt::CmpiBaseMI(broker, ctx), SimpleInstanceMI(broker, ctx) {
        // A slow start, so that two first factory calls meet in it.
        if (constructionDelayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(constructionDelayMs));
        // The count rises only after the sleep, so a reader during a slow start still sees the
        // earlier number.
        ++constructions;
    }
    ~NEXA_TestElement() override { ++destructions; }
    kelInt::CmpiStatus initialize(const CmpiContext&) override {
        ++initializations;
        return kelInt::CmpiStatus(CMPI_RC_OK);
    }
    kelInt::CmpiStatus cleanup(const CmpiContext&, bool terminating) override {
        // With neverUnload on, terminating false gives NEVER_UNLOAD and terminating true gives OK;
        // with it off, both give OK.
        return kelInt::CmpiStatus(neverUnload && !terminating ? CMPI_RC_NEVER_UNLOAD : CMPI_RC_OK);
    }
    // A filter selects by "Name", except the name "all", which selects all.
    std::list<CmpiInstance> getInstances(const CmpiContext&, const CmpiString& nameSpace, const char**,
                                         const CmpiObjectPath* filter) override {
        // If the filter's Name would pass for the string "all", the per-element check is skipped;
        // with two elements, Name=element2 keeps only element2, and Name=all keeps both.
        const bool all = filter == nullptr || passesFilter("all", filter, "Name");
        std::list<CmpiInstance> instances;
        for (int n = 1; n <= elementCount; ++n) {
            CmpiInstance instance = makeElement(nameSpace, n);
            // The filter is tested against each built element, so a Name beyond elementCount
            // matches nothing and returns an empty list.
            if (all || passesFilter(instance, filter, "Name")) instances.push_back(instance);
        }
        return instances;
    }
};

// Keyed over the host's Fibre Channel adapters, by adapter name.
class NEXA_TestKeyed : public NEXA_InstanceMI {
public:
    NEXA_TestKeyed(const kelInt::CmpiBroker& broker, const CmpiContext& ctx)
        : kelInt::CmpiBaseMI(broker, ctx), NEXA_InstanceMI(broker, ctx) {
        setClassAndFixedKeys("NEXA_TestKeyed");
    }

    std::list<CmpiInstance> getInstances(const CmpiContext& ctx, const CmpiString& nameSpace, const char**,
                                         const CmpiObjectPath* filter) override {
        // Both overloads draw on the same source(): this one narrows by a filter path, the next
        // one by a bare key string.
        return produce(ctx, nameSpace, filter, source());
    }
    std::list<CmpiInstance> getInstances(const CmpiContext& ctx, const CmpiString& nameSpace,
                                         const std::string& key) override {
        return produceByKey(ctx, nameSpace, key, source());
    }
    void populateObjectSpecificKeys(const void* object, const CmpiContext&, CmpiObjectPath& path) override {
        guarded("populateObjectSpecificKeys()", [&] {
            // The object comes in untyped; the cast holds only while source() yields ScsiInterface
            // objects.
            const auto* adapter = static_cast<const HostCtl::Storage::ScsiInterface*>(object);
            // The key has its trailing spaces trimmed, but AdapterName below keeps the raw name,
            // so "hyhba1  " gives DeviceID "hyhba1" and AdapterName "hyhba1  ".
            path.setKey("DeviceID", CmpiData(NEXA_Util::trimTrailingChars(adapter->GetName(), ' ')));
        });
    }
    void populateObjectProperties(const void* object, const CmpiContext&, CmpiInstance& instance) override {
        guarded("populateObjectProperties()", [&] {
            const auto* adapter = static_cast<const HostCtl::Storage::ScsiInterface*>(object);
            instance.setProperty("AdapterName", CmpiData(adapter->GetName()));
        });
    }

private:
    // The fields are, in order: the class, the key property, a lister of Fibre Channel adapters, a
    // lookup by name through GetAdapter, two predicates that both demand the fibreChannel type,
    // and an empty last member.
    static KeyedSource<HostCtl::Storage::ScsiInterface> source() {
        return {
            "NEXA_TestKeyed",
            "DeviceID",
            [](HostCtl::Storage::StorageInfo& storage) {
                auto fc = storage.GetFibreChannelAdapters();
                // Copies the adapter list into the vector of ScsiInterface pointers that the
                // source's signature needs.
                return std::vector<HostCtl::Storage::ScsiInterface*>(fc.begin(), fc.end());
            },
            [](HostCtl::Storage::StorageInfo& storage, const std::string& name) { return storage.GetAdapter(name); },
            // Asks the host once per listed object, outside the fill steps.
            [](HostCtl::Storage::ScsiInterface& adapter) {
                return adapter.GetAdapterType() == HostCtl::Storage::AdapterType::fibreChannel;
            },
            [](HostCtl::Storage::ScsiInterface& adapter) {
                return adapter.GetAdapterType() == HostCtl::Storage::AdapterType::fibreChannel;
            },
            {},
        };
    }
};

class NEXA_TestThrower : public SimpleInstanceMI {
public:
    NEXA_TestThrower(const kelInt::CmpiBroker& broker, const CmpiContext& ctx)
        : kelInt::CmpiBaseMI(broker, ctx), SimpleInstanceMI(broker, ctx) {}
    // A get-instance raises a CMPI status, an enumeration something else.
    std::list<CmpiInstance> getInstances(const CmpiContext&, const CmpiString&, const char**,
                                         const CmpiObjectPath* filter) override {
        // A filter is present on a get-instance, so that path raises ACCESS_DENIED as a CMPI
        // status; an enumeration passes no filter and gets a plain runtime_error.
        if (filter != nullptr) throw kelInt::CmpiStatus(CMPI_RC_ERR_ACCESS_DENIED, "thrower refuses");
        throw std::runtime_error("not a CMPI status");
    }
};

// Cannot start, in the way nexaTestSetStartFailure chose.
class NEXA_TestFailing : public SimpleInstanceMI {
public:
    NEXA_TestFailing(const kelInt::CmpiBroker& broker, const CmpiContext& ctx)
        : kelInt::CmpiBaseMI(broker, ctx), SimpleInstanceMI(broker, ctx) {
        // Mode 1 fails during construction, before initialize can run.
        if (startFailure == 1) throw kelInt::CmpiStatus(CMPI_RC_ERR_FAILED, "host description unusable");
    }
    kelInt::CmpiStatus initialize(const CmpiContext&) override {
        // Mode 2 lets construction succeed, then throws a non-CMPI exception from initialize.
        if (startFailure == 2) throw std::runtime_error("initialize failed");
        return kelInt::CmpiStatus(CMPI_RC_OK);
    }
};

// Instance and association factories share this one object.
class NEXA_TestAssoc : public SimpleInstanceMI, public OMC::SimpleAssociationMI {
public:
    NEXA_TestAssoc(const kelInt::CmpiBroker& broker, const CmpiContext& ctx)
        : kelInt::CmpiBaseMI(broker, ctx), SimpleInstanceMI(broker, ctx), OMC::SimpleAssociationMI(broker, ctx) {
        // Adds to the same counters as NEXA_TestElement.
        ++constructions;
    }
    ~NEXA_TestAssoc() override { ++destructions; }

    // element1 -> element2.
    std::list<CmpiInstance> getInstances(const CmpiContext&, const CmpiString& nameSpace, const char**,
                                         const CmpiObjectPath*) override {
        CmpiObjectPath path(nameSpace, "NEXA_TestAssoc");
        // The ends are element1 and element2 built afresh on each call, whatever elementCount is;
        // the association itself is keyed only by these two references.
        path.setKey("Antecedent", CmpiData(makeElement(nameSpace, 1).getObjectPath()));
        path.setKey("Dependent", CmpiData(makeElement(nameSpace, 2).getObjectPath()));
        std::list<CmpiInstance> instances;
        instances.emplace_back(path);
        return instances;
    }

    kelInt::CmpiStatus doReferences(const CmpiContext& ctx, kelInt::CmpiResult& result,
                                    const CmpiObjectPath& objectPath, const char*, const char*, const char*,
                                    const char*) override {
        // References re-enumerates through getInstances and returns the association when either
        // end passes as a filter against the asked path.
        for (const CmpiInstance& association : getInstances(ctx, objectPath.getNameSpace(), nullptr, nullptr)) {
            const CmpiObjectPath antecedent = association.getProperty("Antecedent");
            const CmpiObjectPath dependent = association.getProperty("Dependent");
            if (passesFilter(antecedent, &objectPath) || passesFilter(dependent, &objectPath))
                result.returnData(association);
        }
        // Done is signalled even when no association matched, so an empty answer still ends
        // properly.
        result.returnDone();
        return kelInt::CmpiStatus(CMPI_RC_OK);
    }
};

// Each row of TestFactoryTable.inc becomes a factory definition through NEXA_DEFINE_FACTORY; the
// macro is undefined right after the table.
#define NEXA_FACTORY(Class, Kind) NEXA_DEFINE_FACTORY(Class, Kind)
#include "TestFactoryTable.inc"
#undef NEXA_FACTORY

// The control functions are extern "C" with default visibility, so dlsym finds them by these
// unmangled names.
extern "C" __attribute__((visibility("default"))) void nexaTestSetElementCount(int count) { elementCount = count; }
// Any nonzero argument turns the behaviour on.
extern "C" __attribute__((visibility("default"))) void nexaTestSetNeverUnload(int on) { neverUnload = on != 0; }
extern "C" __attribute__((visibility("default"))) int nexaTestConstructions() { return constructions; }
extern "C" __attribute__((visibility("default"))) int nexaTestInitializations() { return initializations; }
extern "C" __attribute__((visibility("default"))) int nexaTestDestructions() { return destructions; }
extern "C" __attribute__((visibility("default"))) void nexaTestSetConstructionDelay(int ms) { constructionDelayMs = ms; }
extern "C" __attribute__((visibility("default"))) void nexaTestSetStartFailure(int mode) { startFailure = mode; }
// Reports the framework's use count for the three classes listed here; any other name gives -1.
extern "C" __attribute__((visibility("default"))) int nexaTestUseCount(const char* className) {
    const std::string name = className;
    if (name == "NEXA_TestElement") return nexa::framework::providerBase<NEXA_TestElement>.getUseCount();
    if (name == "NEXA_TestAssoc") return nexa::framework::providerBase<NEXA_TestAssoc>.getUseCount();
    if (name == "NEXA_TestFailing") return nexa::framework::providerBase<NEXA_TestFailing>.getUseCount();
    return -1;
}
extern "C" __attribute__((visibility("default"))) int nexaTestHasProvider(const char* className) {
    const std::string name = className;
    // Returns 1 while NEXA_TestFailing has a live base object and 0 when it has none; every other
    // class gives -1.
    if (name == "NEXA_TestFailing") return nexa::framework::providerBase<NEXA_TestFailing>.getBaseMI() != nullptr;
    return -1;
}
