// The installed tree as an administrator hands it to a broker: the files the
// installation instructions name, RUNPATHs that find the platform library
// next to the provider library and nowhere else, and a provider library that
// loads from there with every factory.

#include <dlfcn.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <link.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/ElfFile.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using nexa::test::ElfFile;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

struct Outcome {
    int status = -1;  // exit status; -1 when the program did not run or exit
    std::string output;
};

// Runs a program with standard output and error both written to `log`.
// NEXA_SIM_HOST is left out of its environment so the demo host answers.
Outcome run(std::vector<std::string> args, const fs::path& log) {
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<char*> env;
    for (char** entry = environ; *entry != nullptr; ++entry)
        if (!std::string_view(*entry).starts_with("NEXA_SIM_HOST=")) env.push_back(*entry);
    env.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);

    Outcome result;
    int status = 0;
    if (spawned == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) result.status = WEXITSTATUS(status);
    std::ifstream in(log);
    result.output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return result;
}

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts(1);
    for (const char c : text) {
        if (c == separator)
            parts.emplace_back();
        else
            parts.back() += c;
    }
    return parts;
}

// Every test process installs into a folder of its own, so ctest can run
// them side by side.
class InstalledTree : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string folder = (fs::temp_directory_path() / "nexa-install-XXXXXX").string();
        if (mkdtemp(folder.data()) == nullptr) return;
        work_ = folder;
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
    for (const char* file : {"NEXA_Core.mof", "NEXA_Adapters.mof", "nexa_providers.reg", "registration/NEXA_Registration.mof"})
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
    const fs::path library = providerDir() / "libnexa_providers.so";
    const std::unique_ptr<void, int (*)(void*)> handle(dlopen(library.c_str(), RTLD_NOW), dlclose);
    ASSERT_NE(handle, nullptr) << dlerror();

    link_map* map = nullptr;
    ASSERT_EQ(dlinfo(handle.get(), RTLD_DI_LINKMAP, &map), 0) << dlerror();
    while (map->l_prev != nullptr) map = map->l_prev;
    std::vector<fs::path> platform;
    for (; map != nullptr; map = map->l_next)
        if (fs::path(map->l_name).filename() == "libnexa_platform.so") platform.emplace_back(map->l_name);
    ASSERT_EQ(platform.size(), 1u);
    EXPECT_TRUE(fs::equivalent(platform.front(), providerDir() / "libnexa_platform.so")) << platform.front();

    std::vector<std::string> factories;
#define NEXA_FACTORY(Class, Kind) factories.push_back(#Class "_Create_" #Kind "MI");
#include "FactoryTable.inc"
#undef NEXA_FACTORY
    ASSERT_FALSE(factories.empty());
    for (const std::string& factory : factories) EXPECT_NE(dlsym(handle.get(), factory.c_str()), nullptr) << factory;
}

TEST_F(InstalledTree, ToolAnswersFromTheInstalledLibrary) {
    const Outcome answer = run({tool().string(), "ein", "NEXA_FCAdapter"}, work_ / "tool.log");
    ASSERT_EQ(answer.status, 0) << answer.output;
    EXPECT_THAT(answer.output, HasSubstr("root/cimv2:NEXA_FCAdapter."));
}

}  // namespace
