#pragma once
// The exported factory functions. Every row of the factory table becomes one
// C function named <Class>_Create_<Kind>MI that a broker finds by name. All
// factories of one class share one provider base, so the first call of any
// of them makes the class's only provider object and every later call
// reuses it.

#include <cstdio>
#include <exception>
#include <memory>
#include <typeinfo>

#include "platform/kelint/kelInt.h"
#include "platform/log/Log.h"

namespace nexa::framework {

// One provider base per provider class, built when the library is loaded.
template <class Provider>
inline kelInt::CmpiProviderBase providerBase;

// Why a provider could not start: in its failure status and in syslog, the
// only place a broker's provider process shows it.
void reportStartFailure(const char* className, const char* reason, const CMPIBroker* broker, CMPIStatus* rc) noexcept;

// The body every factory shares. `record` and `table` are the factory's own
// static MI record and function table; the broker keeps the record's address.
// Nothing is thrown out of here: a provider whose construction fails makes
// the factory answer null with the failure in `rc`, which brokers treat as a
// load failure, and keeps no record.
template <class Provider, class Record, class Table>
Record* createMI(const char* className, Record& record, const Table& table, bool instanceTrace,
                 const CMPIBroker* broker, const CMPIContext* ctx, CMPIStatus* rc) noexcept {
    try {
        const kelInt::CmpiContext context(ctx);
        kelInt::CmpiProviderBase& base = providerBase<Provider>;
        base.acquire(
            [&]() -> kelInt::CmpiBaseMI* {
                const kelInt::CmpiBroker cmpiBroker(broker);
                const kelInt::BrokerScope scope(broker);
                auto made = std::make_unique<Provider>(cmpiBroker, context);
                made->setProviderBase(&base);
                (void)made->initialize(context);
                return made.release();
            },
            [&](kelInt::CmpiBaseMI* provider) {
                record.ft = const_cast<Table*>(&table);
                record.hdl = provider;
            });
        if (instanceTrace && nexa::factoryTraceShown())
            std::fprintf(stderr, "--- _Create_InstanceMI() %s\n", typeid(kelInt::CmpiBaseMI*).name());
        return &record;
    } catch (const std::exception& e) {
        reportStartFailure(className, e.what(), broker, rc);
    } catch (...) {
        reportStartFailure(className, "Unhandled Exception", broker, rc);
    }
    return nullptr;
}

}  // namespace nexa::framework

#define NEXA_FACTORY_Instance(Class)                                                                           \
    CMPI_EXTERN_C CMPIInstanceMI* Class##_Create_InstanceMI(const CMPIBroker* broker, const CMPIContext* ctx, \
                                                            CMPIStatus* rc) {                                \
        static CMPIInstanceMI record;                                                                          \
        static const CMPIInstanceMIFT table = kelInt::CmpiInstanceMI::functionTable("instance" #Class);       \
        return nexa::framework::createMI<Class>(#Class, record, table, true, broker, ctx, rc);                \
    }

#define NEXA_FACTORY_Association(Class)                                                                     \
    CMPI_EXTERN_C CMPIAssociationMI* Class##_Create_AssociationMI(const CMPIBroker* broker,                 \
                                                                  const CMPIContext* ctx, CMPIStatus* rc) { \
        static CMPIAssociationMI record;                                                                    \
        static const CMPIAssociationMIFT table =                                                            \
            kelInt::CmpiAssociationMI::functionTable("association" #Class);                                 \
        return nexa::framework::createMI<Class>(#Class, record, table, false, broker, ctx, rc);             \
    }

#define NEXA_FACTORY_Method(Class)                                                                         \
    CMPI_EXTERN_C CMPIMethodMI* Class##_Create_MethodMI(const CMPIBroker* broker, const CMPIContext* ctx, \
                                                        CMPIStatus* rc) {                                  \
        static CMPIMethodMI record;                                                                        \
        static const CMPIMethodMIFT table = kelInt::CmpiMethodMI::functionTable("method" #Class);          \
        return nexa::framework::createMI<Class>(#Class, record, table, false, broker, ctx, rc);            \
    }

#define NEXA_FACTORY_Indication(Class)                                                                    \
    CMPI_EXTERN_C CMPIIndicationMI* Class##_Create_IndicationMI(const CMPIBroker* broker,                 \
                                                                const CMPIContext* ctx, CMPIStatus* rc) { \
        static CMPIIndicationMI record;                                                                   \
        static const CMPIIndicationMIFT table =                                                           \
            kelInt::CmpiIndicationMI::functionTable("indication" #Class);                                 \
        return nexa::framework::createMI<Class>(#Class, record, table, false, broker, ctx, rc);           \
    }

// One factory: NEXA_DEFINE_FACTORY(NEXA_FCAdapter, Instance).
#define NEXA_DEFINE_FACTORY(Class, Kind) NEXA_FACTORY_##Kind(Class)
