// The installed tree as an administrator hands it to a broker: the files the
// installation instructions name, RUNPATHs that find the platform library
// next to the provider library and nowhere else, and a provider library that
// loads from there with every factory.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/install/InstallSupport.h"
#include "tests/support/ElfFile.h"

namespace {

namespace fs = std::filesystem;
using nexa::test::ElfFile;
using nexa::test::Outcome;
using nexa::test::run;
using nexa::test::split;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// Every test process installs into a folder of its own, so ctest can run
// them side by side.
class InstalledTree : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        work_ = nexa::test::makeTemporaryFolder("nexa-install");
        if (work_.empty()) return;
        install_ = run({NEXA_CMAKE_COMMAND, "--install", NEXA_BUILD_DIR, "--prefix", prefix().string()},
                       work_ / "install.log");
    }
    static void TearDownTestSuite() {
        if (!work_.empty()) fs::remove_all(work_);
    }
    void SetUp() override {
        ASSERT_FALSE(work_.empty()) << "cannot make a temporary folder";
        ASSERT_EQ(install_.status, 0) << install_.output;
    }

    static fs::path prefix() { return work_ / "prefix"; }
    static fs::path providerDir() { return prefix() / "lib" / "nexa-cim"; }
    static fs::path mofDir() { return prefix() / "share" / "nexa-cim" / "mof"; }
    static fs::path tool() { return prefix() / "bin" / "nexa-cim"; }

    static inline fs::path work_;
    static inline Outcome install_;
};

TEST_F(InstalledTree, HoldsLibrariesSchemaRegistrationAndTool) {
    for (const char* library : {"libnexa_providers.so", "libnexa_platform.so"})
        EXPECT_TRUE(fs::is_regular_file(providerDir() / library)) << library;
    // The files the broker instructions name, then every schema file there is.
    for (const char* file : {"NEXA_Core.mof", "NEXA_Adapters.mof", "NEXA_Cask.mof", "nexa_providers.reg",
                             "registration/NEXA_Registration.mof"})
        EXPECT_TRUE(fs::is_regular_file(mofDir() / file)) << file;
    for (const auto& entry : fs::directory_iterator(fs::path(NEXA_SOURCE_DIR) / "mof")) {
        if (entry.path().extension() != ".mof") continue;
        EXPECT_TRUE(fs::is_regular_file(mofDir() / entry.path().filename())) << entry.path().filename();
    }
    // The broker brings the DMTF classes: no installed file declares one.
    for (const auto& entry : fs::recursive_directory_iterator(mofDir())) {
        if (entry.path().extension() != ".mof") continue;
        std::ifstream in(entry.path());
        const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        EXPECT_THAT(text, Not(HasSubstr("class CIM_"))) << entry.path();
    }

    const fs::file_status status = fs::status(tool());
    EXPECT_TRUE(fs::is_regular_file(status));
    EXPECT_NE(status.permissions() & fs::perms::owner_exec, fs::perms::none);
}

// A broker loads the provider library by full path from its provider folder;
// the platform library must come from that folder, never from the broker's
// current directory, which an empty RUNPATH entry would add. The build tree's
// copy is loaded the same way by the tool and the tests.
TEST_F(InstalledTree, ProviderLibraryLooksForThePlatformLibraryOnlyInItsOwnFolder) {
    const fs::path installed = providerDir() / "libnexa_providers.so";
    EXPECT_THAT(ElfFile(installed).dynamicStrings(DT_NEEDED), Contains("libnexa_platform.so"));
    for (const fs::path& library : {installed, fs::path(NEXA_LIBRARY_DIR) / "libnexa_providers.so"}) {
        const ElfFile elf(library);
        EXPECT_EQ(elf.dynamicStrings(DT_RUNPATH), std::vector<std::string>{"$ORIGIN"}) << library;
        EXPECT_THAT(elf.dynamicStrings(DT_RPATH), IsEmpty()) << library;
    }
}

TEST_F(InstalledTree, NoRunpathHasAnEmptyEntry) {
    for (const fs::path& file : {tool(), providerDir() / "libnexa_providers.so", providerDir() / "libnexa_platform.so"}) {
        const ElfFile elf(file);
        for (const Elf64_Sxword tag : {DT_RUNPATH, DT_RPATH})
            for (const std::string& text : elf.dynamicStrings(tag))
                EXPECT_THAT(split(text, ':'), Not(Contains(""))) << file << ": " << text;
    }
    const std::vector<std::string> runpaths = ElfFile(tool()).dynamicStrings(DT_RUNPATH);
    ASSERT_EQ(runpaths.size(), 1u);
    EXPECT_THAT(split(runpaths.front(), ':'), Contains("$ORIGIN/../lib/nexa-cim"));
}

TEST_F(InstalledTree, ProviderLibraryLoadsFromThereWithEveryFactory) {
    // This test links none of our libraries: whatever loads comes from the installed tree.
    nexa::test::expectLoadsWithEveryFactory(providerDir());
}

TEST_F(InstalledTree, ToolAnswersFromTheInstalledLibrary) {
    const Outcome answer = run({tool().string(), "ein", "NEXA_FCAdapter"}, work_ / "tool.log");
    ASSERT_EQ(answer.status, 0) << answer.output;
    EXPECT_THAT(answer.output, HasSubstr("root/cimv2:NEXA_FCAdapter."));
}

}  // namespace
