// Object paths as clients and the tool write them: any text either parses or
// is refused with std::invalid_argument, and a parsed path prints as text
// that parses back to the same path.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

#include "broker/Value.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    nexa::broker::ObjectPath path;
    try {
        path = nexa::broker::ObjectPath::parse(text);
    } catch (const std::invalid_argument&) {
        return 0;
    }
    try {
        const nexa::broker::ObjectPath back = nexa::broker::ObjectPath::parse(path.toString());
        if (!(back == path)) std::abort();
    } catch (const std::invalid_argument&) {
        std::abort();  // what we print must parse
    }
    return 0;
}
