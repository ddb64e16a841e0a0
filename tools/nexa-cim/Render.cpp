/*
 * Turns broker values and instances into MOF text or JSON for printing, and names CMPI return
 * codes. Scalars go through scalarMof or scalarJson, which choose a format by the value's CIM
 * type. mofValue and jsonValue wrap arrays around those scalars, and the instance functions add
 * the class or path and the property names in the order the instance holds them. Control
 * characters in MOF string and char16 values, and anywhere in the dumped JSON, come out as
 * escapes.
 */
#include "tools/nexa-cim/Render.h"

#include <charconv>
#include <cstdio>
#include <variant>

namespace nexa::tool {

using broker::CimType;
using broker::Value;

namespace {

// Escapes one byte inside a quoted MOF literal. The named escapes come first, then the quote in
// use, then any other C0 byte as \xHH, so 0x1B gives \x1B. Bytes from 0x80 up pass through, which
// keeps UTF-8 intact.
void appendEscaped(std::string& out, char c, char quote) {
    switch (c) {
    case '\\': out += "\\\\"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    default: break;
    }
    if (c == quote) {
        out += '\\';
        out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\x%02X", static_cast<unsigned>(c));
        out += buf;
    } else {
        out += c;
    }
}

// U+0080..U+009F in UTF-8 (C2 80..C2 9F): controls to a terminal, as C0 is.
bool isC1At(std::string_view text, std::size_t i) {
    return static_cast<unsigned char>(text[i]) == 0xC2 && i + 1 < text.size() &&
           static_cast<unsigned char>(text[i + 1]) >= 0x80 && static_cast<unsigned char>(text[i + 1]) <= 0x9F;
}

std::string mofString(std::string_view text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The C2 lead byte is consumed together with its trail byte, so the pair leaves as one
        // escape and not as raw bytes.
        if (isC1At(text, i)) {
            // MOF's \x names the character, as for C0: U+0085 is \x85.
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", static_cast<unsigned>(static_cast<unsigned char>(text[++i])));
            out += buf;
        } else {
            appendEscaped(out, text[i], '"');
        }
    }
    return out + '"';
}

std::string mofChar16(std::uint64_t code) {
    // A non-ASCII code point is written as four hex digits, so 0xE9 gives '\x00E9'; the mask keeps
    // the value to 16 bits.
    if (code >= 0x80) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "'\\x%04X'", static_cast<unsigned>(code & 0xFFFF));
        return buf;
    }
    std::string out = "'";
    appendEscaped(out, static_cast<char>(code), '\'');
    return out + '\'';
}

// Shortest text that reads back to the same number; real32 at float precision.
std::string realText(CimType type, double d) {
    char buf[64];
    // Without a precision, std::to_chars gives the shortest text that reads back to the same
    // number. Going through float first makes a real32 holding 0.1f print "0.1" instead of its
    // double digits.
    auto [end, ec] = type == CimType::Real32 ? std::to_chars(buf, buf + sizeof buf, static_cast<float>(d))
                                             : std::to_chars(buf, buf + sizeof buf, d);
    return ec == std::errc() ? std::string(buf, end) : std::string("0");
}

std::string utf8(std::uint64_t code) {
    if (code >= 0xD800 && code <= 0xDFFF) code = 0xFFFD;  // lone surrogate
    std::string out;
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        // Two-byte form for U+0080..U+07FF: 0xE9 gives C3 A9.
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | ((code >> 12) & 0x0F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
    return out;
}

std::string scalarMof(const Value& v) {
    // Either an explicit null flag or a value holding no data prints NULL.
    if (v.isNull || std::holds_alternative<std::monostate>(v.data)) return "NULL";
    switch (v.type) {
    case CimType::Boolean: return v.asBool() ? "TRUE" : "FALSE";
    case CimType::Char16: return mofChar16(v.asUnsigned());
    case CimType::Real32:
    case CimType::Real64: return realText(v.type, v.asReal());
    case CimType::String: return mofString(v.asString());
    case CimType::DateTime: return mofString(v.asDateTime().toCimText());
    case CimType::Reference: return mofString(v.asReference().toString());
    // The remaining types are the integers; the alternative actually held, not the declared type,
    // decides between signed and unsigned text.
    default:
        return std::holds_alternative<std::int64_t>(v.data) ? std::to_string(v.asSigned())
                                                            : std::to_string(v.asUnsigned());
    }
}

Json scalarJson(const Value& v) {
    if (v.isNull || std::holds_alternative<std::monostate>(v.data)) return nullptr;
    switch (v.type) {
    case CimType::Boolean: return v.asBool();
    // Char16 goes into JSON as the character itself in UTF-8, not as its number.
    case CimType::Char16: return utf8(v.asUnsigned());
    // Rounded through float, so the JSON carries the value a real32 holds and no extra double
    // digits.
    case CimType::Real32: return static_cast<double>(static_cast<float>(v.asReal()));
    case CimType::Real64: return v.asReal();
    case CimType::String: return v.asString();
    case CimType::DateTime: return v.asDateTime().toCimText();
    case CimType::Reference: return v.asReference().toString();
    default:
        if (std::holds_alternative<std::int64_t>(v.data)) return v.asSigned();
        return v.asUnsigned();
    }
}

}  // namespace

std::string mofValue(const Value& value) {
    // A null array prints as a single NULL, not as braces; an empty array prints "{}".
    if (!value.isArray || value.isNull) return scalarMof(value);
    std::string out = "{";
    const auto& elements = value.elements();
    for (std::size_t i = 0; i < elements.size(); ++i) {
        if (i) out += ", ";
        out += scalarMof(elements[i]);
    }
    return out + "}";
}

std::string mofInstance(const broker::Instance& instance) {
    std::string out = "instance of " + instance.path.className + " {\n";
    for (const auto& [name, value] : instance.properties)
        out += "    " + name + " = " + mofValue(value) + ";\n";
    return out + "};\n";
}

Json jsonValue(const Value& value) {
    if (!value.isArray || value.isNull) return scalarJson(value);
    Json out = Json::array();
    for (const auto& element : value.elements()) out.push_back(scalarJson(element));
    return out;
}

Json jsonInstance(const broker::Instance& instance) {
    Json properties = Json::object();
    for (const auto& [name, value] : instance.properties) properties[name] = jsonValue(value);
    // The path goes in as its string form, next to the properties in the instance's order.
    return Json{{"path", instance.path.toString()}, {"properties", std::move(properties)}};
}

std::string dumpJson(const Json& json, int indent) {
    // With ensure_ascii false, non-ASCII text stays as raw UTF-8 bytes. That is why C1 pairs
    // survive into the text and need the pass below.
    std::string text = json.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
    // The dump escapes C0 only. C2 80..C2 9F can stand only inside a string
    // there (invalid bytes became U+FFFD), so each becomes its \u escape.
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (isC1At(text, i)) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(text[++i])));
            out += buf;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string returnCodeName(int rc) {
    // The gaps between 17, 50, 60, 100 and 200 fall through to the numbered default text.
    switch (rc) {
    case 0: return "CMPI_RC_OK";
    case 1: return "CMPI_RC_ERR_FAILED";
    case 2: return "CMPI_RC_ERR_ACCESS_DENIED";
    case 3: return "CMPI_RC_ERR_INVALID_NAMESPACE";
    case 4: return "CMPI_RC_ERR_INVALID_PARAMETER";
    case 5: return "CMPI_RC_ERR_INVALID_CLASS";
    case 6: return "CMPI_RC_ERR_NOT_FOUND";
    case 7: return "CMPI_RC_ERR_NOT_SUPPORTED";
    case 8: return "CMPI_RC_ERR_CLASS_HAS_CHILDREN";
    case 9: return "CMPI_RC_ERR_CLASS_HAS_INSTANCES";
    case 10: return "CMPI_RC_ERR_INVALID_SUPERCLASS";
    case 11: return "CMPI_RC_ERR_ALREADY_EXISTS";
    case 12: return "CMPI_RC_ERR_NO_SUCH_PROPERTY";
    case 13: return "CMPI_RC_ERR_TYPE_MISMATCH";
    case 14: return "CMPI_RC_ERR_QUERY_LANGUAGE_NOT_SUPPORTED";
    case 15: return "CMPI_RC_ERR_INVALID_QUERY";
    case 16: return "CMPI_RC_ERR_METHOD_NOT_AVAILABLE";
    case 17: return "CMPI_RC_ERR_METHOD_NOT_FOUND";
    case 50: return "CMPI_RC_DO_NOT_UNLOAD";
    case 51: return "CMPI_RC_NEVER_UNLOAD";
    case 60: return "CMPI_RC_ERR_INVALID_HANDLE";
    case 61: return "CMPI_RC_ERR_INVALID_DATA_TYPE";
    case 100: return "CMPI_RC_ERROR_SYSTEM";
    case 200: return "CMPI_RC_ERROR";
    default: return "CMPI return code " + std::to_string(rc);
    }
}

}  // namespace nexa::tool
