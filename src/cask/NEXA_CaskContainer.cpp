/*
 * Fills a container instance from its decoded record: first the two counts, then the endpoint and
 * volume id lists read from the container's own list nodes. The association providers call the
 * same two list helpers.
 */
#include "cask/NEXA_CaskContainer.h"

#include "cask/CaskNodes.h"

using kelInt::CmpiData;

// Reads the endpoint list kept under the container's own id, sized by the record's endpoint count.
std::vector<nexa::cask::Id> NEXA_CaskContainer::endpointIds(const nexa::cask::Id& id, const Record& record) {
    return nexa::cask::idList(endpointsNode, id, record.endpoints);
}

std::vector<nexa::cask::Id> NEXA_CaskContainer::volumeIds(const nexa::cask::Id& id, const Record& record) {
    return nexa::cask::idList(volumesNode, id, record.volumes);
}

kelInt::CmpiStatus NEXA_CaskContainer::populateInstance(kelInt::CmpiInstance& instance, const nexa::cask::Id& id,
                                                        nexa::cask::Bytes bytes) {
    const auto record = decode(bytes);
    // A short record fails the fill, so lookup leaves this container out and the rest are still
    // answered.
    if (!record) return nexa::cask::refuseShortRecord(instance, id, bytes, recordSize);
    instance.setProperty("NumberOfPEs", CmpiData(CMPIUint64{record->endpoints}));
    instance.setProperty("NumberOfCasks", CmpiData(CMPIUint64{record->volumes}));
    // The counts are the kernel's own and are not checked against the lists.
    instance.setProperty("PEs", nexa::cask::idArray(endpointIds(id, *record)));
    instance.setProperty("Casks", nexa::cask::idArray(volumeIds(id, *record)));
    return kelInt::CmpiStatus(CMPI_RC_OK);
}
