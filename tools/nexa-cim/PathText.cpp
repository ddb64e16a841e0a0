/*
 * Rewrites an object path as a person types it into text that broker::ObjectPath::parse accepts,
 * then checks and adjusts the parsed keys against a class declaration. parseUserPath trims blanks,
 * reduces the locator before the class to a bare namespace and rewrites quoted values into double
 * quotes. It throws std::invalid_argument with a 1-based column for stray blanks, unquoted text
 * values and unterminated quotes, and leaves other grammar errors to the broker's parser.
 * retypeKeys and keyProblems take the parsed path with its class and schema: the first narrows
 * integer key values to their declared types in place, the second describes undeclared or absent
 * keys.
 */
#include "tools/nexa-cim/PathText.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <stdexcept>
#include <variant>

namespace nexa::tool {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

[[noreturn]] void refuse(std::string_view text, std::size_t column, const std::string& why) {
    // Columns count from 1 in the text passed in, which for parseUserPath is the trimmed path, so
    // leading blanks do not shift them.
    throw std::invalid_argument("malformed object path '" + std::string(text) + "' at column " +
                                std::to_string(column + 1) + ": " + why);
}

// A bare key value the path grammar takes: a number or a boolean.
bool isBareValue(std::string_view token) {
    if (token.empty()) return true;  // the parser says what is missing
    if (broker::equalsNoCase(token, "true") || broker::equalsNoCase(token, "false")) return true;
    double number = 0;
    // The whole token must parse as a double: "12", "-3.5" and "1e3" pass, while "abc", "12px" and
    // "+5" are refused, since std::from_chars takes no leading '+'.
    const auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), number);
    return ec == std::errc() && end == token.data() + token.size();
}

std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const auto& name : names) text += (text.empty() ? "" : ", ") + name;
    return text;
}

// The namespace part of a locator, without scheme, host and port; empty
// for "/:CLASS", which names none.
std::string namespaceOf(std::string_view whole, std::string_view locator) {
    // "/root/cimv2", as DSP0207 writes a path without a host (pywbem does).
    if (locator.size() >= 1 && locator[0] == '/' && locator.rfind("//", 0) != 0) {
        // Host-less form: "/root/cimv2" gives "root/cimv2", a lone "/" gives no namespace, and a
        // trailing slash as in "/root/" is refused.
        locator.remove_prefix(1);
        if (locator.empty()) return {};
        if (locator.front() == '/' || locator.back() == '/') refuse(whole, 0, "empty namespace segment before ':'");
        return std::string(locator);
    }
    bool hostGiven = false;
    if (const std::size_t scheme = locator.find("://"); scheme != std::string_view::npos) {
        locator.remove_prefix(scheme + 1);  // keeps "//host..."
    }
    if (locator.rfind("//", 0) == 0) {
        locator.remove_prefix(2);
        hostGiven = true;
    } else {
        // "host:port/..." or "user@host/..." or "10.0.0.1/...": no namespace
        // segment holds these characters.
        const std::string_view first = locator.substr(0, locator.find('/'));
        // So "host:5988/root/cimv2" names a host, while "root/cimv2" does not and is kept whole.
        hostGiven = first.find_first_of(":@.") != std::string_view::npos;
    }
    if (hostGiven) {
        const std::size_t slash = locator.find('/');
        if (slash == std::string_view::npos)
            refuse(whole, 0, "name the namespace after the host, as in host:5988/root/cimv2:CLASS");
        // Everything after the first slash past the host is the namespace:
        // "//host:5988/root/cimv2" gives "root/cimv2".
        locator.remove_prefix(slash + 1);
    }
    // An empty locator, as in ":CLASS", ends here too.
    if (locator.empty()) refuse(whole, 0, "empty namespace before ':'");
    return std::string(locator);
}

}  // namespace

broker::ObjectPath parseUserPath(std::string_view given) {
    std::size_t first = 0, last = given.size();
    while (first < last && isBlank(given[first])) ++first;
    while (last > first && isBlank(given[last - 1])) --last;
    const std::string_view text = given.substr(first, last - first);

    // The namespace ends at the last ':' before the first key's '='.
    const std::size_t equals = text.find('=');
    // Searching only before the first '=' keeps colons inside key values out of the locator; with
    // no '=' the last colon anywhere is used.
    const std::size_t colon = text.substr(0, equals).rfind(':');
    std::string normal;
    std::size_t pos = 0;
    if (colon != std::string_view::npos) {
        if (const std::string nameSpace = namespaceOf(text, text.substr(0, colon)); !nameSpace.empty())
            normal = nameSpace + ":";
        pos = colon + 1;
    }

    // The class and the keys, with single-quoted values written in double
    // quotes, so that the broker's path reader takes them.
    while (pos < text.size() && text[pos] != '.') {
        if (isBlank(text[pos])) refuse(text, pos, "a blank in the class name; remove it");
        normal += text[pos++];
    }
    // With no '.', the path names only a class.
    if (pos == text.size()) return broker::ObjectPath::parse(normal);
    normal += text[pos++];
    while (pos < text.size()) {
        const std::size_t nameStart = pos;
        while (pos < text.size() && text[pos] != '=' && text[pos] != ',') {
            if (isBlank(text[pos])) refuse(text, pos, "a blank outside a quoted value; remove it");
            ++pos;
        }
        const std::string_view name = text.substr(nameStart, pos - nameStart);
        normal += name;
        if (pos == text.size() || text[pos] != '=') break;  // the parser names what is missing
        normal += text[pos++];
        if (pos < text.size() && (text[pos] == '"' || text[pos] == '\'')) {
            // Either quote may open a value, and only the same character closes it.
            const char quote = text[pos++];
            std::string value;
            bool closed = false;
            while (pos < text.size()) {
                const char c = text[pos++];
                // A backslash takes the next character literally, so 'it\'s' yields it's; a
                // backslash as the last character stays plain, and the value is then unterminated.
                if (c == '\\' && pos < text.size()) {
                    value += text[pos++];
                } else if (c == quote) {
                    closed = true;
                    break;
                } else {
                    value += c;
                }
            }
            if (!closed)
                refuse(text, pos, "unterminated quoted value of key " + std::string(name) + "; close it with " + quote);
            // The value is rewritten in double quotes with '"' and '\' escaped, so 'a"b' becomes
            // "a\"b".
            normal += '"';
            for (const char c : value) {
                if (c == '"' || c == '\\') normal += '\\';
                normal += c;
            }
            normal += '"';
        } else {
            const std::size_t valueStart = pos;
            while (pos < text.size() && text[pos] != ',') {
                if (isBlank(text[pos])) refuse(text, pos, "a blank outside a quoted value; remove it or quote the value");
                ++pos;
            }
            const std::string_view value = text.substr(valueStart, pos - valueStart);
            if (!isBareValue(value))
                refuse(text, valueStart,
                       "value '" + std::string(value) + "' must be quoted: " + std::string(name) + "=\"" +
                           std::string(value) + "\" (in a shell, put the whole path in single quotes)");
            normal += value;
        }
        if (pos < text.size()) {
            // After a quoted value only ',' may follow, so Name="a"x is refused at the x; a
            // trailing comma is passed on to the broker's parser.
            if (text[pos] != ',') refuse(text, pos, "expected ',' between keys");
            normal += text[pos++];
        }
    }
    return broker::ObjectPath::parse(normal);
}

void retypeKeys(broker::ObjectPath& path, const broker::ClassDecl& cls, const broker::Schema& schema) {
    using broker::CimType;
    for (auto& [name, value] : path.keys) {
        const broker::PropertyDecl* decl = schema.findProperty(cls, name);
        if (!decl || decl->isArray || value.isNull) continue;
        // Every CimType from Uint8 through Sint64 counts as an integer. Other types, arrays, NULLs
        // and undeclared keys keep the value they were parsed with.
        const bool isInteger = decl->type >= CimType::Uint8 && decl->type <= CimType::Sint64;
        if (!isInteger) continue;
        const bool isSigned = decl->type == CimType::Sint8 || decl->type == CimType::Sint16 ||
                              decl->type == CimType::Sint32 || decl->type == CimType::Sint64;
        // An unsigned parse is rebuilt with the declared type: a key value 5 declared Uint16
        // becomes a Uint16 5, and one declared Sint32 becomes a Sint32 5.
        if (std::holds_alternative<std::uint64_t>(value.data)) {
            value = isSigned ? broker::Value::signedInt(decl->type, static_cast<std::int64_t>(value.asUnsigned()))
                             : broker::Value::unsignedInt(decl->type, value.asUnsigned());
        } else if (std::holds_alternative<std::int64_t>(value.data) && isSigned) {
            value = broker::Value::signedInt(decl->type, value.asSigned());
        }
    }
}

std::string keyProblems(const broker::ObjectPath& path, const broker::ClassDecl& cls, const broker::Schema& schema) {
    std::vector<std::string> keys, unknown, missing;
    // Declared keys are listed in the order the schema returns them, which is the order the
    // message names them in.
    for (const broker::PropertyDecl* key : schema.keys(cls)) {
        keys.push_back(key->name);
        if (!path.key(key->name)) missing.push_back(key->name);
    }
    for (const auto& key : path.keys) {
        const std::string& name = key.first;
        // A path's key names match declared ones without regard to case.
        const bool isKey = std::any_of(keys.begin(), keys.end(),
                                       [&](const std::string& declared) { return broker::equalsNoCase(declared, name); });
        if (!isKey) unknown.push_back(name);
    }
    // An empty string means the path carries exactly the declared keys.
    if (unknown.empty() && missing.empty()) return {};
    // For keys DeviceID and SystemName and a path holding only Name, the text reads "<class> has
    // the keys DeviceID, SystemName; Name is none of them; the path lacks DeviceID, SystemName".
    std::string text = cls.name + " has the key" + (keys.size() == 1 ? " " : "s ") + joined(keys);
    if (!unknown.empty()) text += "; " + joined(unknown) + (unknown.size() == 1 ? " is" : " are") + " none of them";
    if (!missing.empty()) text += "; the path lacks " + joined(missing);
    return text;
}

}  // namespace nexa::tool
