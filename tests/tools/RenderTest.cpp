/*
 * Checks how the nexa-cim renderers print broker data. Each value case is rendered twice, as MOF
 * text by mofValue and as a Json by jsonValue. String cases check that terminal control characters
 * become escapes in both forms and that the JSON text parses back to the original. Instances
 * render as a MOF block or as a JSON object holding the path and the properties in their given
 * order. dumpJson replaces invalid UTF-8, and returnCodeName names CMPI return codes, with a
 * fallback for numbers it does not know.
 */
#include "tools/nexa-cim/Render.h"

#include <gtest/gtest.h>

namespace {

using nexa::broker::CimType;
using nexa::broker::DateTime;
using nexa::broker::Instance;
using nexa::broker::ObjectPath;
using nexa::broker::Value;
using nexa::tool::Json;

// Used as the first DateTime field by the DateTime cases; the false second field marks a point in
// time.
constexpr std::uint64_t k20261213012345 = 1797125025000000;

ObjectPath adapterPath() {
    return {"root/cimv2", "NEXA_FCAdapter", {{"DeviceID", Value::string("hyhba0")}}};
}

// name becomes the test-name suffix, and mof and json are the expected outputs for value.
struct Case {
    const char* name;
    Value value;
    const char* mof;
    Json json;
};

// Lets gtest print a failing parameter by its name instead of by the struct's raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class RenderValue : public testing::TestWithParam<Case> {};

TEST_P(RenderValue, MofAndJson) {
    const Case& c = GetParam();
    EXPECT_EQ(nexa::tool::mofValue(c.value), c.mof);
    EXPECT_EQ(nexa::tool::jsonValue(c.value), c.json);
}

// MOF escapes quotes, backslashes and newlines, while the Json holds the raw string. The Uint64
// maximum stays exact in both forms. Real32 0.1f prints as "0.1" in MOF, while its Json is the
// float widened to double. A null scalar and a null array both print NULL and Json null. A
// reference is a quoted MOF string with its inner quotes escaped.
INSTANTIATE_TEST_SUITE_P(
    Values, RenderValue,
    testing::Values(
        Case{"String", Value::string("hyhba0"), R"("hyhba0")", "hyhba0"},
        Case{"EscapedString", Value::string("a \"b\" c\\d\n"), R"("a \"b\" c\\d\n")", "a \"b\" c\\d\n"},
        Case{"Uint", Value::unsignedInt(CimType::Uint64, 18446744073709551615u), "18446744073709551615",
             18446744073709551615u},
        Case{"Sint", Value::signedInt(CimType::Sint32, -42), "-42", -42},
        Case{"Real", Value::real(CimType::Real64, 0.5), "0.5", 0.5},
        Case{"Real32", Value::real(CimType::Real32, 0.1f), "0.1", static_cast<double>(0.1f)},
        Case{"True", Value::boolean(true), "TRUE", true},
        Case{"False", Value::boolean(false), "FALSE", false},
        Case{"Char16", Value::unsignedInt(CimType::Char16, '\''), R"('\'')", "'"},
        Case{"DateTime", Value::dateTime({k20261213012345, false}), R"("20261213012345.000000+000")",
             "20261213012345.000000+000"},
        Case{"Interval", Value::dateTime({(86400 + 3661) * 1000000ull + 5, true}),
             R"("00000001010101.000005:000")", "00000001010101.000005:000"},
        Case{"Reference", Value::reference(adapterPath()), R"("root/cimv2:NEXA_FCAdapter.DeviceID=\"hyhba0\"")",
             R"(root/cimv2:NEXA_FCAdapter.DeviceID="hyhba0")"},
        Case{"Null", Value::null(CimType::Uint16), "NULL", nullptr},
        Case{"NullArray", Value::null(CimType::String, true), "NULL", nullptr},
        Case{"Array",
             Value::array(CimType::Uint16, {Value::unsignedInt(CimType::Uint16, 4),
                                            Value::unsignedInt(CimType::Uint16, 8),
                                            Value::unsignedInt(CimType::Uint16, 16)}),
             "{4, 8, 16}", Json::array({4, 8, 16})},
        Case{"StringArrayWithNull", Value::array(CimType::String, {Value::string("a,b"), Value::null(CimType::String)}),
             R"({"a,b", NULL})", Json::array({"a,b", nullptr})},
        Case{"EmptyArray", Value::array(CimType::Boolean, {}), "{}", Json::array()}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Text that a terminal would act on: C0 and the UTF-8 C1 controls are
// escapes in MOF (by character: U+009B is \x9B) and in JSON (\u009b), other
// characters stay.
TEST(RenderText, ControlCharactersBecomeEscapes) {
    // Each case gives the raw text, its expected MOF literal and its expected JSON string literal,
    // quotes included.
    const struct {
        const char* name;
        std::string text, mof, json;
    } cases[] = {
        {"C0", "a\x1b[2Kb", R"("a\x1B[2Kb")", R"("a\u001b[2Kb")"},
        {"C1 CSI", "a\xc2\x9b" "2Kb", R"("a\x9B2Kb")", R"("a\u009b2Kb")"},
        {"C1 first and last", "\xc2\x80x\xc2\x9f", R"("\x80x\x9F")", R"("\u0080x\u009f")"},
        {"C1 next line", "x\xc2\x85y", R"("x\x85y")", R"("x\u0085y")"},
        {"other two-byte letters", "\xc2\xa0\xc3\xa9", "\"\xc2\xa0\xc3\xa9\"", "\"\xc2\xa0\xc3\xa9\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(nexa::tool::mofValue(Value::string(c.text)), c.mof);
        EXPECT_EQ(nexa::tool::dumpJson(nexa::tool::jsonValue(Value::string(c.text))), c.json);
        // The escaping also applies to strings inside a plain Json array, dumped here with -1.
        EXPECT_EQ(nexa::tool::dumpJson(Json::array({c.text}), -1), "[" + c.json + "]");
        // What is escaped reads back to the same text.
        EXPECT_EQ(Json::parse(nexa::tool::dumpJson(nexa::tool::jsonValue(Value::string(c.text)))), c.text);
    }
}

// The properties are deliberately not sorted by name, and Caption is null, so the tests can check
// order and NULL output.
Instance adapter() {
    return {adapterPath(),
            {{"CreationClassName", Value::string("NEXA_FCAdapter")},
             {"PciBus", Value::unsignedInt(CimType::Uint8, 4)},
             {"SupportedPortSpeeds", Value::array(CimType::Uint16, {Value::unsignedInt(CimType::Uint16, 4),
                                                                      Value::unsignedInt(CimType::Uint16, 8)})},
             {"StatisticTime", Value::dateTime({k20261213012345, false})},
             {"Caption", Value::null(CimType::String)}}};
}

TEST(RenderInstance, Mof) {
    EXPECT_EQ(nexa::tool::mofInstance(adapter()),
              "instance of NEXA_FCAdapter {\n"
              "    CreationClassName = \"NEXA_FCAdapter\";\n"
              "    PciBus = 4;\n"
              "    SupportedPortSpeeds = {4, 8};\n"
              "    StatisticTime = \"20261213012345.000000+000\";\n"
              "    Caption = NULL;\n"
              "};\n");
}

// The property names must come out in insertion order, not sorted by name.
TEST(RenderInstance, JsonKeepsPropertyOrder) {
    const Json json = nexa::tool::jsonInstance(adapter());
    EXPECT_EQ(json.at("path"), R"(root/cimv2:NEXA_FCAdapter.DeviceID="hyhba0")");
    std::vector<std::string> names;
    for (const auto& [name, value] : json.at("properties").items()) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"CreationClassName", "PciBus", "SupportedPortSpeeds",
                                               "StatisticTime", "Caption"}));
    EXPECT_EQ(json.at("properties").at("SupportedPortSpeeds"), Json::array({4, 8}));
    EXPECT_TRUE(json.at("properties").at("Caption").is_null());
}

// 0xFF is not valid UTF-8. dumpJson replaces it with U+FFFD (EF BF BD) and does not fail.
TEST(RenderJson, InvalidUtf8IsReplacedNotFatal) {
    const std::string text = nexa::tool::dumpJson(nexa::tool::jsonValue(Value::string("ab\xff")));
    EXPECT_EQ(text, "\"ab\xEF\xBF\xBD\"");
}

// Codes 6 and 1 have CMPI names, and an unknown code such as 42 is printed as text with its
// number.
TEST(ReturnCodeName, KnownAndUnknown) {
    EXPECT_EQ(nexa::tool::returnCodeName(6), "CMPI_RC_ERR_NOT_FOUND");
    EXPECT_EQ(nexa::tool::returnCodeName(1), "CMPI_RC_ERR_FAILED");
    EXPECT_EQ(nexa::tool::returnCodeName(42), "CMPI return code 42");
}

}  // namespace
