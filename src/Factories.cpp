// Defines every exported factory of the provider library from the table.
#include "adapters/NEXA_FCAdapter.h"
#include "adapters/NEXA_FCAdapterStatisticalData.h"
#include "adapters/NEXA_FCAdapterStats.h"
#include "adapters/NEXA_FCoEAdapter.h"
#include "adapters/NEXA_FCoEAdapterStatisticalData.h"
#include "adapters/NEXA_FCoEAdapterStats.h"
#include "devices/NEXA_Datastore.h"
#include "devices/NEXA_SCSIDevice.h"
#include "devices/NEXA_SCSIDeviceStats.h"
#include "devices/NEXA_SCSILocalDevice.h"
#include "devices/NEXA_SCSILocalDeviceSMART.h"
#include "framework/Factory.h"
#include "indication/NEXA_AdapterIndication.h"
#include "service/NEXA_Service.h"

// Each NEXA_FACTORY(Class, Kind) row of FactoryTable.inc expands here to NEXA_DEFINE_FACTORY, so a
// new provider needs a table row plus its header above. The #undef frees the name for another
// expansion of the same table.
#define NEXA_FACTORY(Class, Kind) NEXA_DEFINE_FACTORY(Class, Kind)
#include "FactoryTable.inc"
#undef NEXA_FACTORY
