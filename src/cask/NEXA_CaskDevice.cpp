/*
 * Fills a volume instance in two reads. The info record gives the container, backend, type, open
 * count, idle time and unbind flag. A separate bind record, read under the same id, then adds the
 * bind state, endpoint and secondary id.
 */
#include "cask/NEXA_CaskDevice.h"

#include <array>

#include "cask/CaskNodes.h"

using kelInt::CmpiData;
namespace cask = nexa::cask;

kelInt::CmpiStatus NEXA_CaskDevice::populateInstance(kelInt::CmpiInstance& instance, const nexa::cask::Id& id,
                                                     cask::Bytes bytes) {
    const auto record = decode(bytes);
    // Without a decodable info record the volume is left out entirely, not answered with partial
    // properties.
    if (!record) return cask::refuseShortRecord(instance, id, bytes, recordSize);
    instance.setProperty("Container", CmpiData(record->container));
    instance.setProperty("Backend", CmpiData(cask::textOf(cask::backendTexts, record->backend)));
    instance.setProperty("Type", CmpiData(cask::textOf(cask::volumeTypeTexts, record->type)));
    instance.setProperty("OpenCount", CmpiData(CMPIUint32{record->openCount}));
    instance.setProperty("Idle", CmpiData(CMPIUint64{record->idle}));
    instance.setProperty("UnbindReady", CmpiData(CMPIUint8{record->unbindReady}));

    // A volume whose bind record cannot be read is still answered, without
    // the three bind properties.
    std::array<uint8_t, cask::BindRecord::size> bindBytes{};
    // The bind record counts only when both the read and its decode succeed; either failure yields
    // nullopt.
    const auto bind = cask::getRecord(bindNode, id, bindBytes) ? cask::decodeBind(bindBytes) : std::nullopt;
    if (!bind) return kelInt::CmpiStatus(CMPI_RC_OK);
    instance.setProperty("BindState", CmpiData(cask::textOf(cask::bindStateTexts, bind->state)));
    instance.setProperty("PE", CmpiData(bind->endpoint));
    instance.setProperty("SecondaryID", CmpiData(bind->secondaryId));
    return kelInt::CmpiStatus(CMPI_RC_OK);
}
