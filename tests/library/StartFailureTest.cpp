// A library that cannot start says why in the factory's status and in one
// error line: a broker's provider process has no visible standard error.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/support/FactoryClasses.h"
#include "tests/support/ProviderFixture.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The fixture writes a host description whose first adapter carries a numeric uid, which the tests
// expect to be reported at /adapters/0/uid, and points NEXA_SIM_HOST at that file.
class StartFailure : public nexa::test::ProviderFixture {
protected:
    void SetUp() override {
        // One file per process: ctest runs tests side by side.
        file_ = ::testing::TempDir() + "nexa_bad_host_" + std::to_string(getpid()) + ".json";
        std::ofstream(file_) << R"({"hostName": "bad.example", "adapters": [{"name": "hyhba1", "kind": "fc", "uid": 7}]})";
        setenv("NEXA_SIM_HOST", file_.c_str(), 1);
        // Any installed host is dropped before the provider fixture starts, so the library has
        // only the file to start from.
        nexa::registry::uninstall();
        ProviderFixture::SetUp();
    }
    // Teardown runs in the reverse order of setup, and the host and the file go only after the
    // provider fixture has stopped.
    void TearDown() override {
        ProviderFixture::TearDown();
        unsetenv("NEXA_SIM_HOST");
        nexa::registry::uninstall();
        std::remove(file_.c_str());
    }
    std::string file_;
};

TEST_F(StartFailure, MalformedHostDescriptionIsReportedByEveryFactory) {
    for (const std::string& cls : nexa::test::classesWith("Instance")) {
        SCOPED_TRACE(cls);
        // The logs are cleared for each class, so the single error line counted below belongs to
        // that class's failed start.
        logs.clear();
        const auto result = enumerate(cls);
        EXPECT_EQ(result.rc, CMPI_RC_ERR_FAILED);
        EXPECT_THAT(result.message, HasSubstr("Cannot start provider " + cls + ": "));
        EXPECT_THAT(result.message, HasSubstr(file_));
        EXPECT_THAT(result.message, HasSubstr("/adapters/0/uid"));
        const auto errors = logs.texts(LOG_ERR);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_THAT(errors[0], HasSubstr("Cannot start provider " + cls + ": "));
        EXPECT_THAT(errors[0], HasSubstr("/adapters/0/uid"));
    }
}

TEST_F(StartFailure, MissingHostDescriptionNamesTheFile) {
    // With the file removed before the first request, the start fails on a missing file, and the
    // message must still name its path.
    std::remove(file_.c_str());
    logs.clear();
    const auto result = enumerate("NEXA_FCAdapter");
    EXPECT_EQ(result.rc, CMPI_RC_ERR_FAILED);
    EXPECT_THAT(result.message, HasSubstr(file_));
    EXPECT_EQ(logs.texts(LOG_ERR).size(), 1u);
}

}  // namespace
