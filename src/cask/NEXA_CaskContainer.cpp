#include "cask/NEXA_CaskContainer.h"

#include "cask/CaskNodes.h"

using kelInt::CmpiData;

kelInt::CmpiStatus NEXA_CaskContainer::populateInstance(kelInt::CmpiInstance& instance, const std::string& id,
                                                        nexa::cask::Bytes bytes) {
    const auto record = nexa::cask::decodeContainer(bytes);
    if (!record) return nexa::cask::refuseShortRecord(instance, id, bytes, recordSize);
    instance.setProperty("NumberOfPEs", CmpiData(CMPIUint64{record->endpoints}));
    instance.setProperty("NumberOfCasks", CmpiData(CMPIUint64{record->volumes}));
    // The counts are the kernel's own and are not checked against the lists.
    instance.setProperty("PEs", nexa::cask::idArray(endpointsNode, id, record->endpoints));
    instance.setProperty("Casks", nexa::cask::idArray(volumesNode, id, record->volumes));
    return kelInt::CmpiStatus(CMPI_RC_OK);
}
