/*
 * Tests clientView, which turns a provider's instance into what a client receives. The declared
 * properties the provider left unset are added as typed NULLs after the provider's own properties,
 * which keep their order and spelling. A property list limits the result to the listed names plus
 * the keys. The schema comes from a small MOF text parsed once, and each parameterised case pairs
 * a set of provider values and an optional list with the expected names and value texts.
 */
#include "broker/ClientView.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace nexa::broker {
namespace {

// The leaf overrides Name, making it a key, and Status; it adds the key Slot, the array Speeds and
// Ratio.
constexpr const char* kMof = R"(
class NEXA_ViewBase {
    string Name;
    string Caption;
    uint16 Status;
};

class NEXA_ViewLeaf : NEXA_ViewBase {
    [Override("Name"), Key] string Name;
    [Key] uint32 Slot;
    uint64 Speeds[];
    [Override("Status")] uint16 Status;
    real32 Ratio;
};
)";

const Schema& viewSchema() {
    // The local static is initialised once, on first use, and every test shares it.
    static const Schema schema = [] {
        Schema s;
        s.parse(kMof, "view.mof");
        return s;
    }();
    return schema;
}

struct ViewCase {
    const char* name;
    NamedValues set;  // what the provider returned
    // nullopt means no property list at all; an empty vector keeps only the keys.
    std::optional<std::vector<std::string>> properties;
    std::vector<std::pair<std::string, std::string>> expected;  // name, value text
};

// Lets gtest print a case by its name instead of its bytes.
void PrintTo(const ViewCase& c, std::ostream* os) { *os << c.name; }

class ClientView : public ::testing::TestWithParam<ViewCase> {};

TEST_P(ClientView, AddsTheUnsetDeclaredPropertiesAsNullAfterTheProvidersOwn) {
    const ViewCase& c = GetParam();
    Instance instance;
    instance.path = ObjectPath::parse(R"(NEXA_ViewLeaf.Name="a",Slot=1)");
    instance.properties = c.set;
    // Passes the list's address, or nullptr when the case has no list.
    const Instance view = clientView(instance, viewSchema(), c.properties ? &*c.properties : nullptr);
    std::vector<std::pair<std::string, std::string>> got;
    for (const auto& [name, value] : view.properties) got.emplace_back(name, value.toText());
    EXPECT_EQ(got, c.expected);
    EXPECT_EQ(view.path, instance.path);
}

const NamedValues kKeysAndSpeeds{{"Slot", Value::unsignedInt(CimType::Uint32, 1)},
                                 {"Speeds", Value::array(CimType::Uint64, {Value::unsignedInt(CimType::Uint64, 8)})},
                                 {"Name", Value::string("a")}};

// Each test is named after its case, through the last argument.
INSTANTIATE_TEST_SUITE_P(
    Cases, ClientView,
    ::testing::Values(
        // Provider order kept; the rest in schema order, superclass first;
        // the subclass's Status takes the place of the inherited one.
        ViewCase{"EveryProperty", kKeysAndSpeeds, std::nullopt,
                 {{"Slot", "1"}, {"Speeds", "{8}"}, {"Name", "\"a\""}, {"Caption", "NULL"}, {"Status", "NULL"},
                  {"Ratio", "NULL"}}},
        // Names match whatever their letter case; nothing set is dropped.
        ViewCase{"SetInAnotherCase",
                 {{"name", Value::string("a")}, {"CAPTION", Value::string("c")}, {"slot", Value::unsignedInt(CimType::Uint32, 1)}},
                 std::nullopt,
                 {{"name", "\"a\""}, {"CAPTION", "\"c\""}, {"slot", "1"}, {"Status", "NULL"}, {"Speeds", "NULL"},
                  {"Ratio", "NULL"}}},
        ViewCase{"ListedAndKeys", {{"Name", Value::string("a")}}, std::vector<std::string>{"ratio", "Caption"},
                 {{"Name", "\"a\""}, {"Caption", "NULL"}, {"Slot", "NULL"}, {"Ratio", "NULL"}}},
        ViewCase{"EmptyListKeysOnly", {{"Name", Value::string("a")}}, std::vector<std::string>{},
                 {{"Name", "\"a\""}, {"Slot", "NULL"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ClientViewNulls, CarryTheDeclaredTypeAndArrayness) {
    Instance instance;
    instance.path = ObjectPath::parse(R"(NEXA_ViewLeaf.Name="a",Slot=1)");
    const Instance view = clientView(instance, viewSchema(), nullptr);
    // With no provider values, every declared property appears as a NULL.
    const Value* speeds = view.property("Speeds");
    const Value* ratio = view.property("Ratio");
    const Value* status = view.property("Status");
    ASSERT_TRUE(speeds && ratio && status);
    // The NULL keeps the declared element type and its array flag, so Speeds is a NULL uint64
    // array.
    EXPECT_EQ(*speeds, Value::null(CimType::Uint64, true));
    EXPECT_EQ(*ratio, Value::null(CimType::Real32));
    EXPECT_EQ(*status, Value::null(CimType::Uint16));
}

// A class the schema does not declare gets no properties added.
TEST(ClientViewNulls, ClassOutsideTheSchemaIsLeftAsItIs) {
    Instance instance;
    instance.path = ObjectPath::parse(R"(NEXA_Elsewhere.Name="a")");
    instance.properties = {{"Name", Value::string("a")}};
    const Instance view = clientView(instance, viewSchema(), nullptr);
    ASSERT_EQ(view.properties.size(), 1u);
    EXPECT_EQ(view.properties[0].first, "Name");
}

}  // namespace
}  // namespace nexa::broker
