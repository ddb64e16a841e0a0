#pragma once
// Comparing what the broker hands back: the same instance, or a part of one
// (fewer keys, fewer properties, nothing invented).

#include <cstdint>
#include <string>
#include <vector>

#include "broker/Value.h"

namespace nexa::test {

// Time stamps are taken per request: two readings may be a second apart.
inline bool sameValue(const broker::Value& a, const broker::Value& b) {
    if (a.type == broker::CimType::DateTime && b.type == broker::CimType::DateTime && !a.isNull && !b.isNull &&
        !a.isArray && !b.isArray) {
        const uint64_t x = a.asDateTime().micros, y = b.asDateTime().micros;
        return a.asDateTime().interval == b.asDateTime().interval && (x > y ? x - y : y - x) <= 2'000'000;
    }
    return a == b;
}

bool isPartOf(const broker::ObjectPath& part, const broker::ObjectPath& whole);

// The same value; for references, a reference to the same object that
// lacks some of its keys (a key step that failed on the far end); for
// arrays, an empty array of the same type (a list read that failed).
inline bool isPartOf(const broker::Value& part, const broker::Value& whole) {
    if (part.type == broker::CimType::Reference && whole.type == broker::CimType::Reference && !part.isNull &&
        !whole.isNull && !part.isArray && !whole.isArray)
        return isPartOf(part.asReference(), whole.asReference());
    if (part.isArray && whole.isArray && part.type == whole.type && !part.isNull && !whole.isNull &&
        part.elements().empty())
        return true;
    return sameValue(part, whole);
}

// Every key of `part` is a key of `whole` with the same value (names ignore case).
inline bool isPartOf(const broker::ObjectPath& part, const broker::ObjectPath& whole) {
    if (!broker::equalsNoCase(part.className, whole.className)) return false;
    for (const auto& [name, value] : part.keys) {
        const broker::Value* other = whole.key(name);
        if (other == nullptr || !isPartOf(value, *other)) return false;
    }
    return true;
}

// `part`'s path is part of `whole`'s, and each of its properties is one of
// `whole`'s with the same value, in the same order.
inline bool isPartOf(const broker::Instance& part, const broker::Instance& whole) {
    if (!isPartOf(part.path, whole.path)) return false;
    std::size_t at = 0;
    for (const auto& [name, value] : part.properties) {
        while (at < whole.properties.size() && !broker::equalsNoCase(whole.properties[at].first, name)) ++at;
        if (at == whole.properties.size() || !isPartOf(value, whole.properties[at].second)) return false;
        ++at;
    }
    return true;
}

inline bool isSameInstance(const broker::Instance& a, const broker::Instance& b) {
    return isPartOf(a, b) && isPartOf(b, a) && a.properties.size() == b.properties.size();
}

inline std::string describe(const broker::Instance& instance) {
    std::string text = instance.path.toString() + " {";
    for (const auto& [name, value] : instance.properties) text += " " + name + "=" + value.toText() + ";";
    return text + " }";
}

// Each element of `part` matches a distinct element of `whole`, in order.
template <class T>
bool isSubsequenceOf(const std::vector<T>& part, const std::vector<T>& whole) {
    std::size_t at = 0;
    for (const T& item : part) {
        while (at < whole.size() && !isPartOf(item, whole[at])) ++at;
        if (at == whole.size()) return false;
        ++at;
    }
    return true;
}

}  // namespace nexa::test
