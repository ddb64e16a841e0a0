// Kernel records of module "cask" of any length and content: every decoder
// either refuses them (shorter than the record) or decodes them, reading only
// the bytes it is given, with each text no longer than its field.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "cask/CaskRecords.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    namespace cask = nexa::cask;
    const std::span<const uint8_t> bytes(data, size);

    const auto container = cask::decodeContainer(bytes);
    check(container.has_value() == (size >= cask::ContainerRecord::size));

    const auto endpoint = cask::decodeEndpoint(bytes);
    check(endpoint.has_value() == (size >= cask::EndpointRecord::size));
    if (endpoint) check(endpoint->name.size() <= 128);

    const auto volume = cask::decodeVolume(bytes);
    check(volume.has_value() == (size >= cask::VolumeRecord::size));
    if (volume) check(volume->container.size() <= 64);

    const auto bind = cask::decodeBind(bytes);
    check(bind.has_value() == (size >= cask::BindRecord::size));
    if (bind) check(bind->endpoint.size() <= 128 && bind->secondaryId.size() <= cask::BindRecord::size - 132);

    const auto stats = cask::decodeStats(bytes);
    check(stats.has_value() == (size >= cask::StatsRecord::size));
    return 0;
}
