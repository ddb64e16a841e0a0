/*
 * Implements the broker's CIM values: case-insensitive name lookup, conversion between microsecond
 * counts and CIM datetime text, Value construction, printing and equality, and object paths. A
 * Value carries its CimType, array flag and null flag beside a variant; the factories set all
 * three together, and toText and operator== dispatch on the variant. ObjectPath::toString prints
 * key values with Value::toText, and ObjectPath::parse reads that same text back, so the two
 * formats must change together. sameAs compares paths by CIM key rules, which are looser than
 * Value equality.
 */
#include "broker/Value.h"

#include <cctype>
#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <ctime>
#include <stdexcept>

namespace nexa::broker {

// Strings of different length never match; otherwise each byte is compared after std::tolower.
bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Linear scan; with duplicate names the first match wins.
const Value* findValue(const NamedValues& values, std::string_view name) {
    for (const auto& [n, v] : values)
        if (equalsNoCase(n, name)) return &v;
    return nullptr;
}

// ---- DateTime ----------------------------------------------------------------

namespace {

constexpr std::uint64_t kMicrosPerSecond = 1000000;

// Days since 1970-01-01 to civil date and back (proleptic Gregorian).
void civilFromDays(std::int64_t z, int& y, unsigned& m, unsigned& d) {
    // Shifts the epoch so days count from a March 1 in year 0; the leap day then falls at the end
    // of each counted year. Example: z = 0 gives era 4, day of era 135080, year of era 369, day of
    // year 306, mp 10, so d = 1, m = 1, y = 369 + 1600 + 1 = 1970.
    z += 719468;
    // A Gregorian 400-year era has 146097 days; subtracting 146096 first makes the division floor
    // for negative days.
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

std::int64_t daysFromCivil(int y, unsigned m, unsigned d) {
    // Counts January and February as the last months of the previous year, matching civilFromDays.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Does no bounds check: fromCimText has already checked the length is 25 before any call.
bool digits(std::string_view text, std::size_t pos, std::size_t count, std::uint64_t& out) {
    out = 0;
    for (std::size_t i = pos; i < pos + count; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
        out = out * 10 + static_cast<std::uint64_t>(text[i] - '0');
    }
    return true;
}

}  // namespace

std::string DateTime::toCimText() const {
    char buf[32];
    // Example: micros 90061000001 as an interval gives seconds 90061 and fraction 1, printed as
    // days 00000001, clock 010101, then ".000001:000".
    const std::uint64_t seconds = micros / kMicrosPerSecond;
    const auto fraction = static_cast<unsigned long>(micros % kMicrosPerSecond);
    if (interval) {
        std::snprintf(buf, sizeof buf, "%08" PRIu64 "%02u%02u%02u.%06lu:000", seconds / 86400,
                      static_cast<unsigned>(seconds / 3600 % 24),
                      static_cast<unsigned>(seconds / 60 % 60), static_cast<unsigned>(seconds % 60),
                      fraction);
    } else {
        int y;
        unsigned m, d;
        civilFromDays(static_cast<std::int64_t>(seconds / 86400), y, m, d);
        const std::uint64_t inDay = seconds % 86400;
        // A timestamp is always printed as UTC with offset "+000"; y % 10000 keeps the year to
        // four digits.
        std::snprintf(buf, sizeof buf, "%04d%02u%02u%02u%02u%02u.%06lu+000", y % 10000, m, d,
                      static_cast<unsigned>(inDay / 3600), static_cast<unsigned>(inDay / 60 % 60),
                      static_cast<unsigned>(inDay % 60), fraction);
    }
    return buf;
}

std::optional<DateTime> DateTime::fromCimText(std::string_view text) {
    // Both forms are 25 characters: 14 digits, '.', 6 digits of microseconds, a sign character and
    // 3 offset digits.
    if (text.size() != 25 || text[14] != '.') return std::nullopt;
    std::uint64_t hh, mi, ss, us, offset;
    if (!digits(text, 8, 2, hh) || !digits(text, 10, 2, mi) || !digits(text, 12, 2, ss) ||
        !digits(text, 15, 6, us) || !digits(text, 22, 3, offset))
        return std::nullopt;
    const std::uint64_t clock = (hh * 3600 + mi * 60 + ss) * kMicrosPerSecond + us;
    const char sign = text[21];
    std::uint64_t lead;
    // ':' marks an interval: the first eight digits are days and the three trailing digits are
    // parsed but not used.
    if (sign == ':') {
        if (!digits(text, 0, 8, lead)) return std::nullopt;
        return DateTime{lead * 86400 * kMicrosPerSecond + clock, true};
    }
    if (sign != '+' && sign != '-') return std::nullopt;
    std::uint64_t year, month, day;
    // Only the ranges 1-12 and 1-31 are checked here.
    if (!digits(text, 0, 4, year) || !digits(text, 4, 2, month) || !digits(text, 6, 2, day) ||
        month < 1 || month > 12 || day < 1 || day > 31)
        return std::nullopt;
    const std::int64_t days = daysFromCivil(static_cast<int>(year), static_cast<unsigned>(month),
                                            static_cast<unsigned>(day));
    // The offset is minutes east of UTC: local time minus offset gives UTC.
    std::int64_t utc = days * 86400 * static_cast<std::int64_t>(kMicrosPerSecond) +
                       static_cast<std::int64_t>(clock);
    const auto shift = static_cast<std::int64_t>(offset) * 60 * static_cast<std::int64_t>(kMicrosPerSecond);
    // Example: local 12:00 with "+060" shifts by 60 minutes to 11:00 UTC.
    utc += sign == '+' ? -shift : shift;
    // The count is unsigned, so a time before the epoch is rejected.
    if (utc < 0) return std::nullopt;
    return DateTime{static_cast<std::uint64_t>(utc), false};
}

// ---- Value --------------------------------------------------------------------

Value Value::null(CimType type, bool isArray) {
    // Only type and array flag are set; isNull and data keep their defaults.
    Value v;
    v.type = type;
    v.isArray = isArray;
    return v;
}

Value Value::boolean(bool b) {
    Value v;
    v.type = CimType::Boolean;
    v.isNull = false;
    v.data = b;
    return v;
}

Value Value::unsignedInt(CimType type, std::uint64_t n) {
    Value v;
    v.type = type;
    v.isNull = false;
    v.data = n;
    return v;
}

Value Value::signedInt(CimType type, std::int64_t n) {
    Value v;
    v.type = type;
    v.isNull = false;
    v.data = n;
    return v;
}

Value Value::real(CimType type, double d) {
    Value v;
    v.type = type;
    v.isNull = false;
    v.data = d;
    return v;
}

Value Value::string(std::string s) {
    Value v;
    v.type = CimType::String;
    v.isNull = false;
    v.data = std::move(s);
    return v;
}

Value Value::dateTime(DateTime dt) {
    Value v;
    v.type = CimType::DateTime;
    v.isNull = false;
    v.data = dt;
    return v;
}

Value Value::reference(ObjectPath path) {
    Value v;
    v.type = CimType::Reference;
    v.isNull = false;
    // The path sits behind a shared_ptr to const, so copies of this Value share one path.
    v.data = std::make_shared<const ObjectPath>(std::move(path));
    return v;
}

Value Value::array(CimType elementType, std::vector<Value> elements) {
    Value v;
    // For an array, type names the element type and isArray is set.
    v.type = elementType;
    v.isArray = true;
    v.isNull = false;
    v.data = std::move(elements);
    return v;
}

namespace {

// Escapes only '"' and '\', the two characters ObjectPath::parse unescapes.
std::string quoted(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

}  // namespace

std::string Value::toText() const {
    // Checked before the visitor, so a null Value prints "NULL" whatever data holds.
    if (isNull) return "NULL";
    struct Visitor {
        CimType type;
        std::string operator()(std::monostate) const { return "NULL"; }
        std::string operator()(bool b) const { return b ? "TRUE" : "FALSE"; }
        std::string operator()(std::uint64_t n) const { return std::to_string(n); }
        std::string operator()(std::int64_t n) const { return std::to_string(n); }
        // The shortest text that reads back to the same number (a real32 at
        // float precision), always with a fraction or an exponent: "1" or
        // "-0" would read back as an integer.
        std::string operator()(double d) const {
            char buf[64];
            const auto [end, ec] = type == CimType::Real32 ? std::to_chars(buf, buf + sizeof buf, static_cast<float>(d))
                                                           : std::to_chars(buf, buf + sizeof buf, d);
            std::string text = ec == std::errc() ? std::string(buf, end) : std::string("0");
            // Example: 1.0 prints "1", becomes "1.0" and reads back as a real in bareValue;
            // "1e+20" already has an exponent and is left alone. A to_chars failure gives "0",
            // which becomes "0.0".
            if (text.find_first_not_of("-0123456789") == std::string::npos) text += ".0";
            return text;
        }
        std::string operator()(const std::string& s) const { return quoted(s); }
        std::string operator()(const DateTime& dt) const { return quoted(dt.toCimText()); }
        std::string operator()(const std::shared_ptr<const ObjectPath>& p) const {
            return quoted(p ? p->toString() : std::string());
        }
        // Elements print recursively, joined by commas without spaces.
        std::string operator()(const std::vector<Value>& elems) const {
            std::string out = "{";
            for (std::size_t i = 0; i < elems.size(); ++i) {
                if (i) out += ',';
                out += elems[i].toText();
            }
            return out + "}";
        }
    };
    return std::visit(Visitor{type}, data);
}

bool Value::operator==(const Value& other) const {
    // Type, array flag and null flag must match first, so two nulls of different types differ.
    if (type != other.type || isArray != other.isArray || isNull != other.isNull) return false;
    if (isNull) return true;
    using Ref = std::shared_ptr<const ObjectPath>;
    // References compare by the paths they point to, not by pointer, unless both pointers are the
    // same or null.
    if (std::holds_alternative<Ref>(data) && std::holds_alternative<Ref>(other.data)) {
        const auto& a = std::get<Ref>(data);
        const auto& b = std::get<Ref>(other.data);
        return a == b || (a && b && *a == *b);
    }
    // Variant equality; for arrays it compares element by element through this operator.
    return data == other.data;
}

// ---- ObjectPath -------------------------------------------------------------

namespace {

bool isNameChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

[[noreturn]] void malformed(std::string_view text, std::size_t pos, const std::string& why) {
    throw std::invalid_argument("malformed object path '" + std::string(text) + "' at column " +
                                std::to_string(pos + 1) + ": " + why);
}

// Only text without quotes comes here. Order of tries: boolean words, then integers, then real64.
// Example: "-5" gives sint64 -5, "7" gives uint64 7, "2.5" gives real64. A value too large for
// uint64 fails from_chars and falls through to a real.
Value bareValue(std::string_view text, std::string_view token, std::size_t pos) {
    if (token.empty()) malformed(text, pos, "missing value");
    if (equalsNoCase(token, "true")) return Value::boolean(true);
    if (equalsNoCase(token, "false")) return Value::boolean(false);
    const char* first = token.data();
    const char* last = token.data() + token.size();
    if (token.front() == '-') {
        std::int64_t n = 0;
        auto [p, ec] = std::from_chars(first, last, n);
        // "-0" is no negative number: it reads as the unsigned zero that
        // prints back as "0".
        if (ec == std::errc() && p == last)
            return n < 0 ? Value::signedInt(CimType::Sint64, n) : Value::unsignedInt(CimType::Uint64, 0);
    } else {
        std::uint64_t n = 0;
        auto [p, ec] = std::from_chars(first, last, n);
        if (ec == std::errc() && p == last) return Value::unsignedInt(CimType::Uint64, n);
    }
    double d = 0;
    auto [p, ec] = std::from_chars(first, last, d);
    if (ec == std::errc() && p == last) return Value::real(CimType::Real64, d);
    malformed(text, pos, "value '" + std::string(token) + "' must be quoted");
}

}  // namespace

ObjectPath ObjectPath::parse(std::string_view text) {
    ObjectPath path;
    std::size_t pos = 0;
    // A namespace prefix ends at the first ':' that comes before any key.
    const std::size_t colon = text.find(':');
    const std::size_t dot = text.find_first_of(".\"");
    if (colon != std::string_view::npos && (dot == std::string_view::npos || colon < dot)) {
        path.nameSpace = std::string(text.substr(0, colon));
        if (path.nameSpace.empty()) malformed(text, 0, "empty namespace before ':'");
        pos = colon + 1;
    }
    const std::size_t classStart = pos;
    while (pos < text.size() && isNameChar(text[pos])) ++pos;
    path.className = std::string(text.substr(classStart, pos - classStart));
    if (path.className.empty()) malformed(text, classStart, "missing class name");
    // A bare class name with no keys is a complete path.
    if (pos == text.size()) return path;
    if (text[pos] != '.') malformed(text, pos, "expected '.' after the class name");
    ++pos;
    while (true) {
        const std::size_t nameStart = pos;
        while (pos < text.size() && isNameChar(text[pos])) ++pos;
        std::string name(text.substr(nameStart, pos - nameStart));
        if (name.empty()) malformed(text, nameStart, "missing key name");
        if (pos == text.size() || text[pos] != '=') malformed(text, pos, "expected '=' after key " + name);
        ++pos;
        if (pos < text.size() && text[pos] == '"') {
            std::string value;
            ++pos;
            bool closed = false;
            while (pos < text.size()) {
                char c = text[pos++];
                // A backslash takes the next character literally; one at the very end leaves the
                // value unclosed.
                if (c == '\\') {
                    if (pos == text.size()) break;
                    value += text[pos++];
                } else if (c == '"') {
                    closed = true;
                    break;
                } else {
                    value += c;
                }
            }
            if (!closed) malformed(text, pos, "unterminated quoted value of key " + name);
            path.keys.emplace_back(std::move(name), Value::string(std::move(value)));
        } else {
            const std::size_t valueStart = pos;
            while (pos < text.size() && text[pos] != ',') ++pos;
            path.keys.emplace_back(std::move(name),
                                   bareValue(text, text.substr(valueStart, pos - valueStart), valueStart));
        }
        // After a value, only the end of text or a ',' followed by another key may follow.
        if (pos == text.size()) break;
        if (text[pos] != ',') malformed(text, pos, "expected ',' between keys");
        ++pos;
    }
    return path;
}

std::string ObjectPath::toString() const {
    std::string out;
    // Prints in the form parse reads back: keys follow the class after '.', separated by ',', with
    // values from Value::toText.
    if (!nameSpace.empty()) out = nameSpace + ":";
    out += className;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        out += i ? ',' : '.';
        out += keys[i].first;
        out += '=';
        out += keys[i].second.toText();
    }
    return out;
}

namespace {

// Converts either integer alternative to long double so signed and unsigned values compare by
// value.
std::optional<long double> integerOf(const Value& v) {
    if (v.isNull || v.isArray) return std::nullopt;
    if (const auto* u = std::get_if<std::uint64_t>(&v.data)) return static_cast<long double>(*u);
    if (const auto* i = std::get_if<std::int64_t>(&v.data)) return static_cast<long double>(*i);
    return std::nullopt;
}

// Key values as CIM compares them: numbers by value whatever their width,
// references by identity.
bool sameKeyValue(const Value& a, const Value& b) {
    // References compare by sameAs, recursively applying these same loose rules.
    if (a.type == CimType::Reference && b.type == CimType::Reference && !a.isNull && !b.isNull)
        return a.asReference().sameAs(b.asReference());
    const auto x = integerOf(a), y = integerOf(b);
    // Example: uint64 5 and sint64 5 compare equal here, though Value::operator== rejects them for
    // their differing types.
    if (x && y) return *x == *y;
    return a == b;
}

}  // namespace

bool ObjectPath::sameAs(const ObjectPath& other) const {
    // Class names compare without case; key counts must match before names are paired.
    if (!equalsNoCase(className, other.className) || keys.size() != other.keys.size()) return false;
    // A namespace is compared, case-sensitively, only when both paths carry one.
    if (!nameSpace.empty() && !other.nameSpace.empty() && nameSpace != other.nameSpace) return false;
    // Each key is looked up by name in the other path, so key order does not matter.
    for (const auto& [name, value] : keys) {
        const Value* theirs = other.key(name);
        if (!theirs || !sameKeyValue(value, *theirs)) return false;
    }
    return true;
}

}  // namespace nexa::broker
