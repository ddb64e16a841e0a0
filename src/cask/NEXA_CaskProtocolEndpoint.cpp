#include "cask/NEXA_CaskProtocolEndpoint.h"

#include "cask/CaskNodes.h"

using kelInt::CmpiData;
namespace cask = nexa::cask;

kelInt::CmpiStatus NEXA_CaskProtocolEndpoint::populateInstance(kelInt::CmpiInstance& instance, const std::string& id,
                                                               cask::Bytes bytes) {
    const auto record = cask::decodeEndpoint(bytes);
    if (!record) return cask::refuseShortRecord(instance, id, bytes, recordSize);
    instance.setProperty("NumberOfContainers", CmpiData(CMPIUint64{record->containers}));
    instance.setProperty("NumberOfDevices", CmpiData(CMPIUint64{record->volumes}));
    instance.setProperty("Backend", CmpiData(cask::textOf(cask::backendTexts, record->backend)));
    instance.setProperty("Containers", cask::idArray(containersNode, record->name, record->containers));
    instance.setProperty("Devices", cask::idArray(volumesNode, record->name, record->volumes));
    return kelInt::CmpiStatus(CMPI_RC_OK);
}
