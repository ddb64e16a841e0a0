#include "cask/NEXA_CaskProtocolEndpoint.h"

#include "cask/CaskNodes.h"

using kelInt::CmpiData;
namespace cask = nexa::cask;

std::vector<std::string> NEXA_CaskProtocolEndpoint::containerIds(const std::string&, const Record& record) {
    return cask::idList(containersNode, record.name, record.containers);
}

std::vector<std::string> NEXA_CaskProtocolEndpoint::volumeIds(const std::string&, const Record& record) {
    return cask::idList(volumesNode, record.name, record.volumes);
}

kelInt::CmpiStatus NEXA_CaskProtocolEndpoint::populateInstance(kelInt::CmpiInstance& instance, const std::string& id,
                                                               cask::Bytes bytes) {
    const auto record = decode(bytes);
    if (!record) return cask::refuseShortRecord(instance, id, bytes, recordSize);
    instance.setProperty("NumberOfContainers", CmpiData(CMPIUint64{record->containers}));
    instance.setProperty("NumberOfDevices", CmpiData(CMPIUint64{record->volumes}));
    instance.setProperty("Backend", CmpiData(cask::textOf(cask::backendTexts, record->backend)));
    instance.setProperty("Containers", cask::idArray(containerIds(id, *record)));
    instance.setProperty("Devices", cask::idArray(volumeIds(id, *record)));
    return kelInt::CmpiStatus(CMPI_RC_OK);
}
