// A host written as a description and loaded back answers every class of
// the factory table as the host itself does.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/sim/HostLoader.h"
#include "tests/support/HostAnswers.h"
#include "tests/support/LinuxRoots.h"

namespace {

using nexa::model::HostModel;
using ::testing::HasSubstr;
using ::testing::Not;

void expectEveryClassAnswers(const std::vector<nexa::test::ClassAnswer>& answers) {
    for (const auto& answer : answers) {
        EXPECT_TRUE(answer.result.ok()) << answer.className << ": " << answer.result.message;
        // A class with nothing to compare would prove nothing.
        EXPECT_FALSE(answer.result.instances.empty()) << answer.className;
    }
}

TEST(HostDump, DemoHostAnswersAlikeAfterReload) {
    expectEveryClassAnswers(nexa::test::expectDumpAnswersAlike(nexa::sim::demoHost()));
}

TEST(HostDump, ExampleHostAnswersAlikeAfterReload) {
    const HostModel host = nexa::sim::loadHostFile(std::string(NEXA_SOURCE_DIR) + "/examples/lab02-storage.json");
    const auto answers = nexa::test::expectDumpAnswersAlike(host);
    EXPECT_FALSE(answers.empty());
}

// A captured Linux system, as `nexa-cim --host linux:FOLDER dump-host` writes it.
TEST(HostDump, EveryLinuxRootAnswersAlikeAfterReload) {
    for (const std::string& name : nexa::test::linuxRootNames()) {
        SCOPED_TRACE(name);
        nexa::test::LinuxRoot root(name);
        const auto answers = nexa::test::expectDumpAnswersAlike(root.read());
        std::size_t instances = 0;
        for (const auto& answer : answers) instances += answer.result.instances.size();
        EXPECT_GT(instances, 0u);
    }
}

// The demo host with one LUN's vendor changed: the comparison must see it.
HostModel demoWithOtherVendor() {
    HostModel host = nexa::sim::demoHost();
    host.luns.front().vendor = "OTHER   ";
    return host;
}

TEST(HostDump, ComparisonSeesOneChangedProperty) {
    const std::string differences = nexa::test::answerDifferences(
        nexa::test::answersOfEveryClass(nexa::sim::demoHost()), nexa::test::answersOfEveryClass(demoWithOtherVendor()));
    EXPECT_THAT(differences, HasSubstr("NEXA_SCSIDevice: instance 0 differs"));
    EXPECT_THAT(differences, HasSubstr("Vendor=\"OTHER\""));
    EXPECT_THAT(differences, Not(HasSubstr("NEXA_FCAdapter:")));
}

}  // namespace
