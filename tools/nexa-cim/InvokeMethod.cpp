/*
 * Implements the "cm" verb. Text arguments are typed against the method's schema declaration,
 * checked before the call, and the result is rendered as MOF or JSON. callMethod runs the steps in
 * a fixed order: find the method, parse each name=value through methodArgument and scalar, warn
 * about time texts in the wrong form, and reject missing required inputs. It then fills Signature
 * from the access value file, invokes the method, and maps any failure to an exit status through
 * requestFailure. invokeMethod wraps callMethod and prints the answer only on success.
 */
#include "tools/nexa-cim/InvokeMethod.h"

#include "platform/access/AccessValue.h"
#include "tools/nexa-cim/Failure.h"
#include "tools/nexa-cim/Render.h"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <ostream>

namespace nexa::tool {

namespace {

using broker::CimType;
using broker::Value;

// The access value: a mistyped one is never echoed, as it may be close
// to the real one.
constexpr std::string_view kSecretParameter = "Signature";

// String parameters that hold a time in a fixed text form: the provider
// compares the text, so another form (a date alone, ISO 8601's T, a CIM
// datetime) is taken without complaint and matches nothing expected.
struct TimeText {
    // Method and parameter names are compared without regard to case.
    std::string_view method;
    std::string_view parameter;
    std::string_view format;  // Y, M, D, H, S: a digit; anything else as is
};
// The only entry, and so the only parameter whose form is checked.
constexpr TimeText kTimeTexts[] = {{"GetAdapterEvents", "StartTime", "YYYY-MM-DD HH:MM:SS"}};

// The lengths must be equal first, so a text one character short fails at once. After that, every
// Y, M, D, H or S position must hold a digit, and every other position must hold that same
// character. At a '-' position only '-' passes.
bool hasForm(std::string_view text, std::string_view format) {
    if (text.size() != format.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool digit = std::string_view("YMDHS").find(format[i]) != std::string_view::npos;
        if (digit ? !std::isdigit(static_cast<unsigned char>(text[i])) : text[i] != format[i]) return false;
    }
    return true;
}

// Together with isUnsigned, this decides which of scalar's branches takes a type. Any other type
// never reaches the integer parsing.
bool isSigned(CimType type) {
    return type == CimType::Sint8 || type == CimType::Sint16 || type == CimType::Sint32 || type == CimType::Sint64;
}
bool isUnsigned(CimType type) {
    // Char16 is taken as a 16-bit unsigned number, not as a character.
    return type == CimType::Uint8 || type == CimType::Uint16 || type == CimType::Uint32 || type == CimType::Uint64 ||
           type == CimType::Char16;
}

unsigned bitsOf(CimType type) {
    switch (type) {
    case CimType::Uint8:
    case CimType::Sint8: return 8;
    case CimType::Uint16:
    case CimType::Sint16:
    case CimType::Char16: return 16;
    case CimType::Uint32:
    case CimType::Sint32: return 32;
    // Uint64 and Sint64 land here. scalar asks only for integer types, so no other type reaches
    // this default.
    default: return 64;
    }
}

Value scalar(CimType type, const std::string& text, const std::string& name) {
    // Echoing the given text is skipped only for Signature, matched without regard to case.
    auto bad = [&](const char* what) {
        if (broker::equalsNoCase(name, kSecretParameter))
            return ArgumentError("argument " + name + ": the value given is not " + what);
        return ArgumentError("argument " + name + ": \"" + text + "\" is not " + what);
    };
    // Strings are taken verbatim, so an empty text is an empty string, not an error.
    if (type == CimType::String) return Value::string(text);
    if (type == CimType::Boolean) {
        if (broker::equalsNoCase(text, "true")) return Value::boolean(true);
        if (broker::equalsNoCase(text, "false")) return Value::boolean(false);
        throw bad("true or false");
    }
    if (isUnsigned(type) || isSigned(type)) {
        std::string_view digits(text);
        // The sign is stripped before any base prefix, so "-0x10" gives magnitude 16. A "+" is not
        // accepted, because from_chars rejects it.
        const bool negative = !digits.empty() && digits.front() == '-';
        if (negative) digits.remove_prefix(1);
        int base = 10;
        // Requires more than two characters, so a bare "0x" stays in base 10 and fails at the 'x'.
        if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
            base = 16;
            digits.remove_prefix(2);
        }
        uint64_t magnitude = 0;
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, base);
        // Rejects an empty text or a lone "-", any trailing character, and a magnitude over 64
        // bits (from_chars reports that as out of range).
        if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) throw bad("an integer");
        const unsigned bits = bitsOf(type);
        if (isUnsigned(type)) {
            if (negative) throw bad("an unsigned integer");
            // The bits above the type's width must be zero. For Uint8, "255" gives 255 >> 8 == 0
            // and passes, while "256" gives 1 and fails.
            if (bits < 64 && magnitude >> bits != 0) throw bad("in range");
            return Value::unsignedInt(type, magnitude);
        }
        // Negative values may reach one further than positive ones. For Sint8 the limit is 127 for
        // positive texts and 128 for negative texts.
        const uint64_t limit = (uint64_t{1} << (bits - 1)) - (negative ? 0 : 1);
        if (magnitude > limit) throw bad("in range");
        // The unsigned subtraction wraps: magnitude 128 becomes 2^64 - 128, which converts to
        // -128.
        const int64_t value = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
        return Value::signedInt(type, value);
    }
    if (type == CimType::Real32 || type == CimType::Real64) {
        char* end = nullptr;
        errno = 0;
        const double value = std::strtod(text.c_str(), &end);
        // strtod must use the whole text, and ERANGE (overflow or underflow) is refused through
        // errno, which is cleared before the call. Both Real32 and Real64 are parsed as a double.
        if (text.empty() || end != text.c_str() + text.size() || errno != 0) throw bad("a number");
        return Value::real(type, value);
    }
    if (type == CimType::DateTime) {
        const auto value = broker::DateTime::fromCimText(text);
        if (!value) throw bad("a CIM date-time (yyyymmddhhmmss.mmmmmm+000)");
        return Value::dateTime(*value);
    }
    // Every remaining type is taken as a reference. The parser's invalid_argument is rethrown as
    // ArgumentError, so callers catch one type, with the parameter's name in front.
    try {
        return Value::reference(broker::ObjectPath::parse(text));
    } catch (const std::invalid_argument& e) {
        throw ArgumentError("argument " + name + ": " + e.what());
    }
}

// How to make the access value file when it is not there; empty when it is.
std::string howToMake(const std::string& file) {
    std::error_code ec;
    // Anything at the path, a dangling symlink included, counts as present and gives no advice.
    // Errors go into ec instead of throwing.
    if (std::filesystem::symlink_status(file, ec).type() != std::filesystem::file_type::not_found) return {};
    const std::filesystem::path folder = std::filesystem::path(file).parent_path();
    std::string commands = "umask 077; ";
    // mkdir is suggested only when the folder itself is missing. For "/etc/nexa-cim/access-value"
    // with no folder, the result is "umask 077; mkdir -p /etc/nexa-cim; echo VALUE >
    // /etc/nexa-cim/access-value".
    if (!folder.empty() && std::filesystem::symlink_status(folder, ec).type() == std::filesystem::file_type::not_found)
        commands += "mkdir -p " + folder.string() + "; ";
    return commands + "echo VALUE > " + file;
}

// Matches without regard to case. The pointer refers into method.parameters and is valid only
// while `method` lives.
const broker::ParameterDecl* findParameter(const broker::MethodDecl& method, std::string_view name) {
    for (const auto& parameter : method.parameters)
        if (broker::equalsNoCase(parameter.name, name)) return &parameter;
    return nullptr;
}

}  // namespace

CLI::App* addInvokeMethodCommand(CLI::App& app, std::string& path, MethodCall& call) {
    auto* cm = app.add_subcommand("cm", "call a method");
    cm->add_option("PATH", path, R"(object path of the object the method runs on)")->required();
    cm->add_option("METHOD", call.method, "method name")->required();
    cm->add_option("ARGUMENTS", call.arguments,
                   "input arguments as name=value, typed as the method declares them; array elements "
                   "separated by commas");
    cm->add_option("--access-file", call.accessFile,
                   "file holding the access value for Signature (default: the library's configured file); the "
                   "library in this process then checks Signature against this same file, not its configured one");
    return cm;
}

std::pair<std::string, Value> methodArgument(const broker::MethodDecl& method, const std::string& text) {
    // The split is at the first '=', so a value may itself contain '='. "=5" has an empty name and
    // is refused.
    const std::size_t equals = text.find('=');
    if (equals == std::string::npos || equals == 0)
        throw ArgumentError("argument \"" + text + "\" is not name=value");
    const std::string name = text.substr(0, equals);
    const std::string value = text.substr(equals + 1);
    const broker::ParameterDecl* parameter = findParameter(method, name);
    // An output-only parameter is refused as if it were undeclared.
    if (parameter == nullptr || !parameter->in)
        throw ArgumentError(method.name + " has no input argument " + name);
    // The declared spelling of the name is returned, not the typed one. That lets callMethod catch
    // "a=1 A=2" as a duplicate.
    if (!parameter->isArray) return {parameter->name, scalar(parameter->type, value, parameter->name)};
    std::vector<Value> elements;
    // An empty value skips the loop and gives an empty array. "1,2" gives two elements. "1," or
    // "1,,2" passes an empty element to scalar, which refuses it for every type except String.
    // String elements cannot contain a comma.
    for (std::size_t start = 0; !value.empty();) {
        const std::size_t comma = value.find(',', start);
        // When comma is npos, the length npos - start exceeds what remains, so substr takes the
        // rest of the value.
        elements.push_back(scalar(parameter->type, value.substr(start, comma - start), parameter->name));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return {parameter->name, Value::array(parameter->type, std::move(elements))};
}

std::string renderMethodResult(const broker::Result& result, bool json) {
    // The first data element is the return value. An answer with no data shows a null Uint32.
    const Value returnValue = result.data.empty() ? Value::null(CimType::Uint32) : result.data.front();
    if (json) {
        Json answer = Json::object();
        answer["returnValue"] = jsonValue(returnValue);
        Json outArgs = Json::object();
        // Out arguments appear in the order the answer holds them.
        for (const auto& [name, value] : result.outArgs) outArgs[name] = jsonValue(value);
        answer["outArgs"] = std::move(outArgs);
        return dumpJson(answer) + "\n";
    }
    std::string text = "ReturnValue = " + mofValue(returnValue) + ";\n";
    for (const auto& [name, value] : result.outArgs) text += name + " = " + mofValue(value) + ";\n";
    return text;
}

int invokeMethod(broker::Broker& broker, const broker::ObjectPath& path, const broker::ClassDecl& cls,
                 const MethodCall& call, bool json, std::ostream& out, std::ostream& err) {
    broker::Result result;
    const int status = callMethod(broker, path, cls, call, err, result);
    // Output is written and flushed only on success. On failure callMethod has already written to
    // `err`.
    if (status == 0) out << renderMethodResult(result, json) << std::flush;
    return status;
}

int callMethod(broker::Broker& broker, const broker::ObjectPath& path, const broker::ClassDecl& cls,
               const MethodCall& call, std::ostream& err, broker::Result& answer) {
    // An unknown method is refused before any argument is parsed.
    const broker::MethodDecl* method = broker.schema().findMethod(cls, call.method);
    if (method == nullptr) {
        err << "nexa-cim: class " << cls.name << " has no method " << call.method << "\n";
        return kBadInput;
    }
    broker::NamedValues in;
    try {
        for (const auto& text : call.arguments) {
            auto argument = methodArgument(*method, text);
            // Names come back in their declared spelling, so a repeat is found whatever case was
            // typed.
            if (broker::findValue(in, argument.first) != nullptr)
                throw ArgumentError("argument " + argument.first + " is given twice");
            in.push_back(std::move(argument));
        }
    } catch (const ArgumentError& e) {
        err << "nexa-cim: " << e.what() << "\n";
        return kBadInput;
    }

    for (const TimeText& time : kTimeTexts) {
        if (!broker::equalsNoCase(method->name, time.method)) continue;
        const Value* value = broker::findValue(in, time.parameter);
        const std::string* text = value != nullptr ? std::get_if<std::string>(&value->data) : nullptr;
        // This is only a warning, since the provider takes any text. Empty texts and non-string
        // values are not checked.
        if (text != nullptr && !text->empty() && !hasForm(*text, time.format))
            err << "nexa-cim: warning: " << time.parameter << " \"" << *text << "\" is not in the method's format \""
                << time.format << "\"; it is passed on as given\n";
    }

    // Checked before the call: the provider would answer a missing one with
    // a bare "Invalid arguments.".
    std::vector<const broker::ParameterDecl*> missing;
    for (const auto& parameter : method->parameters) {
        // Signature is left out because it is filled from the access value file below.
        if (!parameter.in || !parameter.required || broker::findValue(in, parameter.name) != nullptr) continue;
        if (broker::equalsNoCase(parameter.name, kSecretParameter)) continue;  // from the access value file
        missing.push_back(&parameter);
    }
    if (!missing.empty()) {
        err << "nexa-cim: " << method->name << " needs the argument" << (missing.size() == 1 ? " " : "s ");
        for (std::size_t i = 0; i < missing.size(); ++i)
            err << (i ? ", " : "") << missing[i]->name << " (" << broker::cimTypeName(missing[i]->type)
                << (missing[i]->isArray ? "[]" : "") << ")";
        // With one missing argument the message names it in the hint. With several it gives the
        // generic NAME=VALUE form.
        err << (missing.size() == 1 ? "; give it as " + missing[0]->name + "=VALUE" : "; give each as NAME=VALUE")
            << "\n";
        return kBadInput;
    }

    // The library in this process reads the same file, so the call checks
    // the value against the file given, which the output says.
    const access::ScopedSettingPath setting(call.accessFile);
    // Read while the scope is active, so the name is the file that is really in effect.
    const std::string settingFile = access::settingPath();
    const broker::ParameterDecl* signature = findParameter(*method, kSecretParameter);
    // A Signature given on the command line is sent as given, and the file is not read.
    if (signature != nullptr && broker::findValue(in, kSecretParameter) == nullptr) {
        const access::Setting value = access::readSetting();
        if (!value.value) {
            err << "nexa-cim: no access value for Signature: " << value.problem << "\n";
            if (const std::string make = howToMake(settingFile); !make.empty())
                err << "nexa-cim: make it with: " << make << "\n";
            return kBadInput;
        }
        // The value is stored under the declared name and typed as the parameter declares.
        in.emplace_back(signature->name, Value::unsignedInt(signature->type, *value.value));
    }

    // `answer` is set before any check, so the caller holds the broker's result even when the call
    // failed.
    answer = broker.invokeMethod(path, method->name, in);
    const broker::Result& result = answer;
    // Printed after the call whatever its outcome, since the check may have been made against a
    // file other than a broker's configured one.
    if (signature != nullptr && !call.accessFile.empty())
        err << "nexa-cim: note: Signature was checked against " << settingFile
            << " (--access-file) in this process; a broker's library checks it against its configured file\n";
    if (!result.ok()) {
        const Failure failure = requestFailure(result);
        err << "nexa-cim: " << failure.message << "\n";
        // A Signature= given on the command line meets a library with no value.
        if (signature != nullptr && !access::readSetting().value) {
            if (const std::string make = howToMake(settingFile); !make.empty())
                err << "nexa-cim: the library has no access value in " << settingFile << "; make it with: " << make
                    << "\n";
        }
        // The status comes from exitStatusOf: 2 for an unserved class or namespace, otherwise 1.
        return failure.status;
    }
    return 0;
}

}  // namespace nexa::tool
