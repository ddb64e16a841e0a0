#pragma once
// What the install tests share: running a program with its output in a file,
// a temporary folder per test process (so ctest can run them side by side),
// and the check that an installed provider library loads with every factory.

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
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/FactoryClasses.h"

extern char** environ;

namespace nexa::test {

namespace fs = std::filesystem;

struct Outcome {
    int status = -1;  // exit status; -1 when the program did not run or exit
    std::string output;
};

// Runs a program with standard output and error both written to `log`.
// NEXA_SIM_HOST is left out of its environment so the demo host answers;
// `overrides` sets further variables (an empty value removes one).
inline Outcome run(std::vector<std::string> args, const fs::path& log,
                   const std::map<std::string, std::string>& overrides = {}) {
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<std::string> settings;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view setting(*entry);
        const std::string name(setting.substr(0, setting.find('=')));
        if (name != "NEXA_SIM_HOST" && !overrides.contains(name)) settings.emplace_back(setting);
    }
    for (const auto& [name, value] : overrides)
        if (!value.empty()) settings.push_back(name + "=" + value);
    std::vector<char*> env;
    for (auto& setting : settings) env.push_back(setting.data());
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

inline std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts(1);
    for (const char c : text) {
        if (c == separator)
            parts.emplace_back();
        else
            parts.back() += c;
    }
    return parts;
}

// A new folder under the system's temporary folder; empty when none could be made.
inline fs::path makeTemporaryFolder(const std::string& stem) {
    std::string folder = (fs::temp_directory_path() / (stem + "-XXXXXX")).string();
    return mkdtemp(folder.data()) == nullptr ? fs::path() : fs::path(folder);
}

// Loads the provider library in `folder` as a broker does (RTLD_NOW), checks
// that the platform library came from the same folder and that every factory
// of the table resolves.
inline void expectLoadsWithEveryFactory(const fs::path& folder) {
    const fs::path library = folder / "libnexa_providers.so";
    const std::unique_ptr<void, int (*)(void*)> handle(dlopen(library.c_str(), RTLD_NOW), dlclose);
    ASSERT_NE(handle, nullptr) << dlerror();

    link_map* map = nullptr;
    ASSERT_EQ(dlinfo(handle.get(), RTLD_DI_LINKMAP, &map), 0) << dlerror();
    while (map->l_prev != nullptr) map = map->l_prev;
    std::vector<fs::path> platform;
    for (; map != nullptr; map = map->l_next)
        if (fs::path(map->l_name).filename() == "libnexa_platform.so") platform.emplace_back(map->l_name);
    ASSERT_EQ(platform.size(), 1u);
    EXPECT_TRUE(fs::equivalent(platform.front(), folder / "libnexa_platform.so")) << platform.front();

    ASSERT_FALSE(factoryRows().empty());
    for (const FactoryRow& row : factoryRows()) {
        const std::string factory = row.className + "_Create_" + row.kind + "MI";
        EXPECT_NE(dlsym(handle.get(), factory.c_str()), nullptr) << factory;
    }
}

}  // namespace nexa::test
