// Host descriptions: any text either loads or is refused with the loader's
// own error; no other exception and no crash.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/sim/HostLoader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        nexa::sim::loadHostJson(text, "fuzz.json");
    } catch (const nexa::sim::HostDescriptionError&) {
    } catch (...) {
        std::abort();
    }
    return 0;
}
