// How the cm verb types name=value arguments by the method's declaration and
// prints what the method answered.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tools/nexa-cim/InvokeMethod.h"

namespace {

namespace nb = nexa::broker;
using nexa::tool::methodArgument;
using ::testing::HasSubstr;

// Builds a one-class schema. Its method Call has one input parameter for each CIM type the cases
// try, plus Answer, which is declared output only.
nb::Schema schema() {
    nb::Schema s;
    s.parse(R"(
class T_Service {
    [Key] string Name;
    uint32 Call([IN] uint64 U64, [IN] uint8 U8, [IN] sint16 S16, [IN] boolean Flag, [IN] string Text,
                [IN] real64 Ratio, [IN] datetime When, [IN] uint32 List[], [IN] T_Service REF Other,
                [IN(false), OUT] string Answer);
};
)",
            "t.mof");
    return s;
}

// One argument text and the typed value it must yield.
struct Case {
    const char* text;
    // An empty optional means methodArgument must throw ArgumentError for this text.
    std::optional<nb::Value> value;  // nullopt: refused
};

TEST(InvokeMethodArguments, TypedAsTheMethodDeclares) {
    const nb::Schema s = schema();
    // The dereferences are unchecked; the schema above declares T_Service and its method Call.
    const nb::MethodDecl& method = *s.findMethod(*s.findClass("T_Service"), "Call");
    // Names match in any letter case, and hex input is read ("0x10" gives 16). A value one past
    // the range of the declared type is refused (2^64 for U64, 256 for U8, 32768 for S16). Text
    // keeps everything after the first '=', including later '=' and commas. An empty List gives an
    // empty array, but an empty element in the list is refused. Answer is refused because it is
    // output only. A name the method lacks, an empty name or a missing '=' is refused too.
    const Case cases[] = {
        {"U64=18446744073709551615", nb::Value::unsignedInt(nb::CimType::Uint64, UINT64_MAX)},
        {"u64=0x10", nb::Value::unsignedInt(nb::CimType::Uint64, 16)},
        {"U64=18446744073709551616", std::nullopt},
        {"U64=", std::nullopt},
        {"U64=1x", std::nullopt},
        {"U8=255", nb::Value::unsignedInt(nb::CimType::Uint8, 255)},
        {"U8=256", std::nullopt},
        {"S16=-32768", nb::Value::signedInt(nb::CimType::Sint16, -32768)},
        {"S16=32767", nb::Value::signedInt(nb::CimType::Sint16, 32767)},
        {"S16=32768", std::nullopt},
        {"Flag=TRUE", nb::Value::boolean(true)},
        {"Flag=no", std::nullopt},
        {"Text=a=b, c", nb::Value::string("a=b, c")},
        {"Text=", nb::Value::string("")},
        {"Ratio=0.5", nb::Value::real(nb::CimType::Real64, 0.5)},
        {"Ratio=half", std::nullopt},
        {"When=20240603073320.000000+000", nb::Value::dateTime(*nb::DateTime::fromCimText("20240603073320.000000+000"))},
        {"When=yesterday", std::nullopt},
        {"List=1,2,3", nb::Value::array(nb::CimType::Uint32, {nb::Value::unsignedInt(nb::CimType::Uint32, 1),
                                                               nb::Value::unsignedInt(nb::CimType::Uint32, 2),
                                                               nb::Value::unsignedInt(nb::CimType::Uint32, 3)})},
        {"List=", nb::Value::array(nb::CimType::Uint32, {})},
        {"List=1,,3", std::nullopt},
        {"Other=T_Service.Name=\"x\"", nb::Value::reference(nb::ObjectPath::parse("T_Service.Name=\"x\""))},
        {"Other=not a path\"", std::nullopt},
        {"Answer=x", std::nullopt},
        {"Missing=1", std::nullopt},
        {"=1", std::nullopt},
        {"U64", std::nullopt},
    };
    // Each case is traced by its text, so a failure names the argument that went wrong.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        if (!c.value) {
            EXPECT_THROW(methodArgument(method, c.text), nexa::tool::ArgumentError);
            continue;
        }
        const auto [name, value] = methodArgument(method, c.text);
        // The name is compared without case against the text before the first '=', because
        // methodArgument returns the spelling the method declares.
        EXPECT_TRUE(nb::equalsNoCase(name, std::string(c.text).substr(0, std::string(c.text).find('='))));
        // toText prints the actual value when the comparison fails.
        EXPECT_EQ(value, *c.value) << value.toText();
    }
}

TEST(InvokeMethodArguments, ArgumentKeepsTheDeclaredSpelling) {
    const nb::Schema s = schema();
    const nb::MethodDecl& method = *s.findMethod(*s.findClass("T_Service"), "Call");
    // "text" comes back as "Text", the spelling in the MOF declaration, so the name sent to the
    // method matches the schema.
    EXPECT_EQ(methodArgument(method, "text=x").first, "Text");
}

// The plain form prints ReturnValue first and then each out argument as a MOF line. The JSON form
// nests the same data under returnValue and outArgs. The comma inside "a,b" stays inside its
// quotes in both forms, so array elements remain separable.
TEST(InvokeMethodResult, RendersReturnValueThenOutArguments) {
    nb::Result result;
    result.data = {nb::Value::unsignedInt(nb::CimType::Uint8, 2)};
    result.outArgs = {{"Lines", nb::Value::array(nb::CimType::String, {nb::Value::string("a,b"), nb::Value::string("c")})}};
    EXPECT_EQ(nexa::tool::renderMethodResult(result, false), "ReturnValue = 2;\nLines = {\"a,b\", \"c\"};\n");
    EXPECT_EQ(nexa::tool::renderMethodResult(result, true),
              "{\n  \"returnValue\": 2,\n  \"outArgs\": {\n    \"Lines\": [\n      \"a,b\",\n      \"c\"\n    ]\n  }\n}\n");
}

}  // namespace
