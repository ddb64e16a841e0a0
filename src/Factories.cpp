// Defines every exported factory of the provider library from the table.
#include "adapters/NEXA_FCAdapter.h"
#include "adapters/NEXA_FCAdapterStats.h"
#include "adapters/NEXA_FCoEAdapter.h"
#include "adapters/NEXA_FCoEAdapterStats.h"
#include "framework/Factory.h"
#include "service/NEXA_Service.h"

#define NEXA_FACTORY(Class, Kind) NEXA_DEFINE_FACTORY(Class, Kind)
#include "FactoryTable.inc"
#undef NEXA_FACTORY
