// Defines every exported factory of the provider library from the table.
#include "framework/Factory.h"

#define NEXA_FACTORY(Class, Kind) NEXA_DEFINE_FACTORY(Class, Kind)
#include "FactoryTable.inc"
#undef NEXA_FACTORY
