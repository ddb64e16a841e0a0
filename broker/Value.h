#pragma once
// Plain C++ values of the embedded broker: what callers hand to a request and
// what comes back. Nothing here needs the CMPI types.

#include "broker/Schema.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace nexa::broker {

struct ObjectPath;

// A CIM date-time: microseconds since the epoch (UTC), or a length of time
// when `interval` is set.
struct DateTime {
    std::uint64_t micros = 0;
    bool interval = false;
    bool operator==(const DateTime&) const = default;

    // "yyyymmddhhmmss.mmmmmm+000" or "ddddddddhhmmss.mmmmmm:000".
    std::string toCimText() const;
    // Inverse of toCimText (any UTC offset); nullopt when malformed.
    static std::optional<DateTime> fromCimText(std::string_view text);
};

// One CIM value. Unsigned integers and char16 live in `uint64_t`, signed ones
// in `int64_t`, both reals in `double`. An array holds its elements as Values
// of the element type; `type` is then the element type.
struct Value {
    using Data = std::variant<std::monostate, bool, std::uint64_t, std::int64_t, double,
                              std::string, DateTime, std::shared_ptr<const ObjectPath>,
                              std::vector<Value>>;

    CimType type = CimType::String;
    bool isArray = false;
    bool isNull = true;
    Data data;

    static Value null(CimType type, bool isArray = false);
    static Value boolean(bool v);
    static Value unsignedInt(CimType type, std::uint64_t v);  // Uint8..Uint64, Char16
    static Value signedInt(CimType type, std::int64_t v);     // Sint8..Sint64
    static Value real(CimType type, double v);                // Real32, Real64
    static Value string(std::string v);
    static Value dateTime(DateTime v);
    static Value reference(ObjectPath v);
    static Value array(CimType elementType, std::vector<Value> elements);

    // The accessors throw std::bad_variant_access when the value holds
    // something else (or is null).
    bool asBool() const { return std::get<bool>(data); }
    std::uint64_t asUnsigned() const { return std::get<std::uint64_t>(data); }
    std::int64_t asSigned() const { return std::get<std::int64_t>(data); }
    double asReal() const { return std::get<double>(data); }
    const std::string& asString() const { return std::get<std::string>(data); }
    const DateTime& asDateTime() const { return std::get<DateTime>(data); }
    const ObjectPath& asReference() const { return *std::get<std::shared_ptr<const ObjectPath>>(data); }
    const std::vector<Value>& elements() const { return std::get<std::vector<Value>>(data); }

    // Key-value spelling as in an object path: strings, references and
    // date-times quoted and escaped, booleans TRUE/FALSE, arrays {a,b}.
    std::string toText() const;

    bool operator==(const Value& other) const;
};

using NamedValues = std::vector<std::pair<std::string, Value>>;

// Case-insensitive lookup in a list of named values; null when absent.
const Value* findValue(const NamedValues& values, std::string_view name);

struct ObjectPath {
    std::string nameSpace;
    std::string className;
    NamedValues keys;

    // CLASS or CLASS.KEY="value",KEY2=12 as WBEM clients write it, with an
    // optional "namespace:" prefix. Quoted values become strings (backslash
    // escapes \" and \\), bare numbers uint64 (sint64 when negative, real64
    // with a fraction), TRUE/FALSE booleans. Throws std::invalid_argument.
    static ObjectPath parse(std::string_view text);
    // "namespace:CLASS.KEY=..." (no prefix when nameSpace is empty).
    std::string toString() const;

    const Value* key(std::string_view name) const { return findValue(keys, name); }
    // CIM identity: class names and key names compare without regard to case,
    // key order does not matter, integer keys compare by value whatever their
    // width, namespaces compare only when both are set.
    bool sameAs(const ObjectPath& other) const;
    bool operator==(const ObjectPath&) const = default;
};

struct Instance {
    ObjectPath path;
    NamedValues properties;

    const Value* property(std::string_view name) const { return findValue(properties, name); }
};

bool equalsNoCase(std::string_view a, std::string_view b);

}  // namespace nexa::broker
