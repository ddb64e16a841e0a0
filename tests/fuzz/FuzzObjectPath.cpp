// Object paths as clients and the tool write them: any text either parses or
// is refused with std::invalid_argument, and a parsed path prints as text
// that parses back to the same path (a NaN key: to the same text).

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <variant>
#include <vector>

#include "broker/Value.h"

namespace {

bool hasNaN(const nexa::broker::ObjectPath& path);

// In the value itself, an element of an array or a key of a reference.
bool hasNaN(const nexa::broker::Value& value) {
    if (const double* real = std::get_if<double>(&value.data)) return std::isnan(*real);
    if (const auto* elements = std::get_if<std::vector<nexa::broker::Value>>(&value.data)) {
        for (const auto& element : *elements) {
            if (hasNaN(element)) return true;
        }
    }
    if (const auto* reference = std::get_if<std::shared_ptr<const nexa::broker::ObjectPath>>(&value.data)) {
        return *reference != nullptr && hasNaN(**reference);
    }
    return false;
}

bool hasNaN(const nexa::broker::ObjectPath& path) {
    for (const auto& [name, value] : path.keys) {
        if (hasNaN(value)) return true;
    }
    return false;
}

}  // namespace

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
        // A NaN key never equals itself; such a path must still print the same.
        if (!(back == path) && !(hasNaN(path) && back.toString() == path.toString())) std::abort();
    } catch (const std::invalid_argument&) {
        std::abort();  // what we print must parse
    }
    return 0;
}
