#include "cask/NEXA_CaskProtocolEndpoint.h"

#include "cask/CaskNodes.h"

using kelInt::CmpiData;
namespace cask = nexa::cask;

// The lists are kept under the name the record holds; the endpoint's place
// still leads to them when that name is the one its lists are kept under.
std::vector<cask::Id> NEXA_CaskProtocolEndpoint::containerIds(const cask::Id& id, const Record& record) {
    return cask::idList(containersNode, cask::Id{record.name, id.place}, record.containers);
}

std::vector<cask::Id> NEXA_CaskProtocolEndpoint::volumeIds(const cask::Id& id, const Record& record) {
    return cask::idList(volumesNode, cask::Id{record.name, id.place}, record.volumes);
}

kelInt::CmpiStatus NEXA_CaskProtocolEndpoint::populateInstance(kelInt::CmpiInstance& instance, const cask::Id& id,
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
