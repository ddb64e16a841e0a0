// The schema check on a schema that disagrees with the test provider
// library: its element class declares Value as a string (the provider sets
// a uint32), lacks Label (the provider sets it) and declares Extra (nobody
// sets it).

#include "tools/nexa-cim/CheckSchema.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "broker/MofEmbedded.h"
#include "tests/framework/TestBroker.h"

namespace {

namespace nb = nexa::broker;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

constexpr const char* kDisagreeing = R"(
class NEXA_TestElement : NEXA_ManagedElement {
    [Key] string CreationClassName;
    [Key] string Name;
    string Value;
    string Extra;
};
)";

TEST(CheckSchema, ReportsUndeclaredAndMistypedPropertiesAndWhatNobodyProduces) {
    nb::Schema schema;
    for (const auto& mof : nb::detail::embeddedMof()) schema.parse(mof.text, std::string(mof.file));
    schema.parse(kDisagreeing, "disagreeing.mof");
    nb::BrokerOptions options;
    options.collectChecks = true;
    nb::Broker broker(schema, options);
    broker.loadProviderLibrary(nexa::test::libraryPath("nexa_test_provider"));

    testing::internal::CaptureStderr();
    const nexa::tool::SchemaReport report = nexa::tool::checkSchema(broker, "root/cimv2");
    testing::internal::GetCapturedStderr();

    EXPECT_THAT(report.problems, ElementsAre(HasSubstr("NEXA_TestElement.Label is not a declared property"),
                                             HasSubstr("NEXA_TestElement.Value is uint32, declared string")));
    EXPECT_THAT(report.unproduced, ElementsAre("NEXA_TestElement.Extra"));
    EXPECT_EQ(report.classes, 1u);
    EXPECT_EQ(report.instances, 2u);

    std::ostringstream text;
    EXPECT_EQ(nexa::tool::printSchemaReport(report, false, text), 1);
    EXPECT_THAT(text.str(), HasSubstr("unproduced: NEXA_TestElement.Extra"));

    // Without problems, unproduced properties fail only a strict check.
    const nexa::tool::SchemaReport quiet{{}, report.unproduced, 1, 2};
    std::ostringstream ignored;
    EXPECT_EQ(nexa::tool::printSchemaReport(quiet, false, ignored), 0);
    EXPECT_EQ(nexa::tool::printSchemaReport(quiet, true, ignored), 1);
}

}  // namespace
