// The Debian package as cpack builds it from this build tree: its control
// fields, exactly the files a broker needs (and the tool and the notes), the
// libraries loading from where it puts them, maintainer scripts that parse,
// and, through dpkg into a temporary root, an install that stages for sfcb
// when sfcb is there and a removal that leaves nothing behind.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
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
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

const std::string kPath = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";

std::string trim(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

std::string readFile(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeScript(const fs::path& file, const std::string& text) {
    std::ofstream(file) << text;
    fs::permissions(file, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
}

// Regular files and links under `root`, relative to it.
std::set<std::string> filesUnder(const fs::path& root) {
    std::set<std::string> files;
    if (!fs::exists(root)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_symlink() || entry.is_regular_file()) files.insert(entry.path().lexically_relative(root).string());
    return files;
}

// The names in a Depends field, without versions or alternatives' bars.
std::set<std::string> dependencyNames(const std::string& depends) {
    std::set<std::string> names;
    for (const std::string& item : split(depends, ',')) {
        for (const std::string& alternative : split(item, '|')) {
            std::istringstream words(alternative);
            std::string name;
            if (words >> name) names.insert(name);
        }
    }
    return names;
}

// The package, built once per test process into a folder of its own, so
// ctest can run several builds side by side; read by dpkg's own programs,
// nothing is installed into the system.
class PackageBuild : public ::testing::Environment {
public:
    void SetUp() override {
        work_ = nexa::test::makeTemporaryFolder("nexa-package");
        if (work_.empty()) return;
        const fs::path out = work_ / "out";
        build_ = run({NEXA_CPACK_COMMAND, "-G", "DEB", "--config", std::string(NEXA_BUILD_DIR) + "/CPackConfig.cmake",
                      "-B", out.string()},
                     work_ / "cpack.log");
        if (build_.status != 0) return;
        for (const auto& entry : fs::directory_iterator(out))
            if (entry.path().extension() == ".deb") debs_.push_back(entry.path());
        if (debs_.size() != 1) return;
        unpacked_ = run({NEXA_DPKG_DEB_COMMAND, "-x", deb().string(), root().string()}, work_ / "x.log").status == 0 &&
                    run({NEXA_DPKG_DEB_COMMAND, "-e", deb().string(), control().string()}, work_ / "e.log").status == 0;
    }
    void TearDown() override {
        if (!work_.empty()) fs::remove_all(work_);
    }

    static fs::path deb() { return debs_.front(); }
    static fs::path root() { return work_ / "root"; }
    static fs::path control() { return work_ / "control"; }

    static inline fs::path work_;
    static inline Outcome build_;
    static inline std::vector<fs::path> debs_;
    static inline bool unpacked_ = false;
};

[[maybe_unused]] ::testing::Environment* const packageBuild = ::testing::AddGlobalTestEnvironment(new PackageBuild);

class DebianPackage : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(PackageBuild::work_.empty()) << "cannot make a temporary folder";
        ASSERT_EQ(PackageBuild::build_.status, 0) << PackageBuild::build_.output;
        ASSERT_EQ(PackageBuild::debs_.size(), 1u) << PackageBuild::build_.output;
        ASSERT_TRUE(PackageBuild::unpacked_) << "dpkg-deb cannot unpack " << deb();
        work_ = PackageBuild::work_;
    }

    static fs::path deb() { return PackageBuild::deb(); }
    static fs::path root() { return PackageBuild::root(); }
    static fs::path control() { return PackageBuild::control(); }
    static fs::path providerDir() { return root() / "usr" / "lib" / "nexa-cim"; }

    std::string field(const std::string& name) const {
        const Outcome shown = run({NEXA_DPKG_DEB_COMMAND, "-f", deb().string(), name}, work_ / "field.log");
        EXPECT_EQ(shown.status, 0) << shown.output;
        return trim(shown.output);
    }

    fs::path work_;
};

TEST_F(DebianPackage, ControlNamesThePackageItsVersionAndArchitecture) {
    const std::string architecture =
        trim(run({NEXA_DPKG_COMMAND, "--print-architecture"}, work_ / "arch.log").output);
    ASSERT_FALSE(architecture.empty());
    EXPECT_EQ(field("Package"), "nexa-cim");
    EXPECT_EQ(field("Version"), NEXA_PROJECT_VERSION);
    EXPECT_EQ(field("Architecture"), architecture);
    EXPECT_EQ(deb().filename().string(), "nexa-cim_" NEXA_PROJECT_VERSION "_" + architecture + ".deb");
    EXPECT_THAT(field("Maintainer"), testing::MatchesRegex(".+ <.+@.+>"));
    EXPECT_THAT(field("Description"), HasSubstr("CIM providers"));

    const Outcome info = run({NEXA_DPKG_DEB_COMMAND, "--info", deb().string()}, work_ / "info.log");
    ASSERT_EQ(info.status, 0) << info.output;
    EXPECT_THAT(info.output, HasSubstr("Depends: "));
}

// Whatever library our binaries need from the system, the package depends
// on the Debian package that holds it.
TEST_F(DebianPackage, DependsOnThePackageOfEverySystemLibraryItsBinariesNeed) {
    const std::set<std::string> depends = dependencyNames(field("Depends"));
    ASSERT_FALSE(depends.empty());
    std::set<std::string> ours;
    for (const auto& entry : fs::directory_iterator(providerDir())) ours.insert(entry.path().filename().string());

    std::set<std::string> needed;
    for (const fs::path& binary :
         {providerDir() / "libnexa_providers.so", providerDir() / "libnexa_platform.so", root() / "usr/bin/nexa-cim"})
        for (const std::string& library : ElfFile(binary).dynamicStrings(DT_NEEDED))
            if (!ours.contains(library)) needed.insert(library);
    ASSERT_THAT(needed, Contains("libc.so.6"));

    for (const std::string& library : needed) {
        // Where this process's loader finds it, then who installed it there.
        void* handle = dlopen(library.c_str(), RTLD_LAZY);
        ASSERT_NE(handle, nullptr) << dlerror();
        link_map* map = nullptr;
        ASSERT_EQ(dlinfo(handle, RTLD_DI_LINKMAP, &map), 0);
        const fs::path path = map->l_name;
        dlclose(handle);
        const std::string pattern = "*/" + path.parent_path().filename().string() + "/" + library;
        const Outcome owner = run({NEXA_DPKG_QUERY_COMMAND, "-S", pattern}, work_ / "owner.log");
        ASSERT_EQ(owner.status, 0) << library << ": " << owner.output;
        bool depended = false;
        for (const std::string& line : split(owner.output, '\n')) {
            const auto colon = line.find(": /");
            if (colon == std::string::npos) continue;
            for (std::string package : split(line.substr(0, colon), ',')) {
                package.erase(0, package.find_first_not_of(' '));
                depended = depended || depends.contains(package.substr(0, package.find(':')));
            }
        }
        EXPECT_TRUE(depended) << library << " comes from " << owner.output << "which Depends does not name: "
                              << field("Depends");
    }
}

// Exactly the libraries, the schema and registrations, the tool, the host
// generator (to try a host of any size) and the notes: nothing from tests or
// benchmarks, no static library, no header.
TEST_F(DebianPackage, HoldsExactlyTheFilesABrokerAndAnAdministratorNeed) {
    std::set<std::string> expected{"usr/lib/nexa-cim/libnexa_providers.so", "usr/lib/nexa-cim/libnexa_platform.so",
                                   "usr/bin/nexa-cim", "usr/bin/nexa-gen-host", "usr/share/doc/nexa-cim/README",
                                   "usr/share/nexa-cim/mof/nexa_providers.reg"};
    const fs::path mof = fs::path(NEXA_SOURCE_DIR) / "mof";
    for (const auto& entry : fs::directory_iterator(mof))
        if (entry.path().extension() == ".mof")
            expected.insert("usr/share/nexa-cim/mof/" + entry.path().filename().string());
    for (const auto& entry : fs::directory_iterator(mof / "registration"))
        if (entry.path().extension() == ".mof")
            expected.insert("usr/share/nexa-cim/mof/registration/" + entry.path().filename().string());
    EXPECT_THAT(expected, Contains("usr/share/nexa-cim/mof/NEXA_Core.mof"));
    EXPECT_THAT(expected, Contains("usr/share/nexa-cim/mof/registration/NEXA_Registration.mof"));
    EXPECT_EQ(filesUnder(root()), expected);

    // Owned by root whoever built it.
    const Outcome contents = run({NEXA_DPKG_DEB_COMMAND, "--contents", deb().string()}, work_ / "contents.log");
    ASSERT_EQ(contents.status, 0) << contents.output;
    for (const std::string& line : split(trim(contents.output), '\n')) EXPECT_THAT(line, HasSubstr(" root/root ")) << line;

    const fs::perms tool = fs::status(root() / "usr/bin/nexa-cim").permissions();
    EXPECT_NE(tool & fs::perms::others_exec, fs::perms::none);
}

TEST_F(DebianPackage, ProviderLibraryLooksForThePlatformLibraryOnlyInItsOwnFolder) {
    const ElfFile library(providerDir() / "libnexa_providers.so");
    EXPECT_THAT(library.dynamicStrings(DT_NEEDED), Contains("libnexa_platform.so"));
    EXPECT_EQ(library.dynamicStrings(DT_RUNPATH), std::vector<std::string>{"$ORIGIN"});
    EXPECT_THAT(library.dynamicStrings(DT_RPATH), IsEmpty());

    const std::vector<std::string> runpaths = ElfFile(root() / "usr/bin/nexa-cim").dynamicStrings(DT_RUNPATH);
    ASSERT_EQ(runpaths.size(), 1u);
    EXPECT_THAT(split(runpaths.front(), ':'), Contains("$ORIGIN/../lib/nexa-cim"));
    EXPECT_THAT(split(runpaths.front(), ':'), Not(Contains("")));
}

TEST_F(DebianPackage, ProviderLibraryLoadsFromThePackageWithEveryFactory) {
    // This test links none of our libraries: whatever loads comes from the package.
    nexa::test::expectLoadsWithEveryFactory(providerDir());
}

// The tool answers from the package's own libraries, whatever else is on the machine.
TEST_F(DebianPackage, ToolAnswersFromThePackageAlone) {
    const Outcome answer =
        run({(root() / "usr/bin/nexa-cim").string(), "ein", "NEXA_FCAdapter"}, work_ / "tool.log",
            {{"LD_DEBUG", "libs"}, {"LD_LIBRARY_PATH", ""}, {"LD_PRELOAD", ""}});
    ASSERT_EQ(answer.status, 0) << answer.output;
    EXPECT_THAT(answer.output, HasSubstr("root/cimv2:NEXA_FCAdapter."));
    // The loader names each object it initialises.
    std::map<std::string, std::vector<fs::path>> loaded;
    const std::string init = "calling init: ";
    for (const std::string& line : split(answer.output, '\n')) {
        const auto at = line.find(init);
        if (at == std::string::npos) continue;
        const fs::path object = line.substr(at + init.size(), line.rfind(" [") - at - init.size());
        if (object.filename().string().starts_with("libnexa_")) loaded[object.filename().string()].push_back(object);
    }
    for (const char* library : {"libnexa_providers.so", "libnexa_platform.so"}) {
        ASSERT_EQ(loaded[library].size(), 1u) << library << "\n" << answer.output;
        EXPECT_TRUE(fs::equivalent(loaded[library].front(), providerDir() / library)) << loaded[library].front();
    }
    EXPECT_EQ(loaded.size(), 2u);
}

TEST_F(DebianPackage, MaintainerScriptsArePresentAndParse) {
    for (const char* name : {"postinst", "prerm", "postrm"}) {
        const fs::path script = control() / name;
        ASSERT_TRUE(fs::is_regular_file(script)) << name;
        EXPECT_NE(fs::status(script).permissions() & fs::perms::others_exec, fs::perms::none) << name;
        const std::string text = readFile(script);
        EXPECT_THAT(text, StartsWith("#!/bin/sh\n")) << name;
        EXPECT_THAT(text, HasSubstr("\nset -e\n")) << name;
        EXPECT_THAT(text, Not(testing::ContainsRegex("@[A-Z_]+@"))) << name << " has a placeholder left";
        const Outcome parsed = run({NEXA_SH_COMMAND, "-n", script.string()}, work_ / "parse.log");
        EXPECT_EQ(parsed.status, 0) << name << ": " << parsed.output;
    }
}

// A root of its own for dpkg: its database, and the package's maintainer
// scripts run without chroot, so that no privileges are needed.
class TemporaryRoot {
public:
    explicit TemporaryRoot(const fs::path& folder) : root_(folder / "root") {
        fs::create_directories(admin() / "info");
        fs::create_directories(admin() / "updates");
        fs::create_directories(admin() / "triggers");
        std::ofstream(admin() / "status").flush();
        std::ofstream(admin() / "available").flush();
    }

    Outcome dpkg(std::vector<std::string> action, const std::string& path) const {
        std::vector<std::string> args{NEXA_DPKG_COMMAND,
                                      "--root=" + root_.string(),
                                      "--log=" + (root_.parent_path() / "dpkg.log").string(),
                                      "--force-not-root",
                                      "--force-bad-path",
                                      "--force-script-chrootless",
                                      "--force-depends"};
        args.insert(args.end(), action.begin(), action.end());
        return run(args, root_.parent_path() / "dpkg-output.log", {{"PATH", path}});
    }

    const fs::path& path() const { return root_; }
    fs::path admin() const { return root_ / "var/lib/dpkg"; }

    // Every file and link under the root except dpkg's own database.
    std::set<std::string> files() const {
        std::set<std::string> left;
        for (const std::string& file : filesUnder(root_))
            if (!file.starts_with("var/lib/dpkg/")) left.insert(file);
        return left;
    }

private:
    fs::path root_;
};

class DpkgIntoATemporaryRoot : public DebianPackage {
protected:
    void SetUp() override {
        DebianPackage::SetUp();
        folder_ = nexa::test::makeTemporaryFolder("nexa-dpkg");
        ASSERT_FALSE(folder_.empty());
    }
    void TearDown() override {
        if (!folder_.empty()) fs::remove_all(folder_);
    }

    fs::path folder_;
};

// A stand-in for sfcb's staging tools that writes down how it was called,
// and an sfcb.cfg whose first provider folder is where the links must go.
TEST_F(DpkgIntoATemporaryRoot, StagesForSfcbAndUnstagesOnRemoval) {
    const fs::path sfcb = folder_ / "sfcb";
    const fs::path calls = folder_ / "sfcb-calls";
    const fs::path providers = sfcb / "lib" / "cmpi-providers";
    fs::create_directories(sfcb / "bin");
    fs::create_directories(sfcb / "etc" / "sfcb");
    fs::create_directories(providers);
    std::ofstream(sfcb / "etc" / "sfcb" / "sfcb.cfg")
        << "# provider folders\nproviderDirs: " << providers.string() << " " << (sfcb / "lib").string() << "\n";
    for (const char* tool : {"sfcbstage", "sfcbunstage"})
        writeScript(sfcb / "bin" / tool, "#!/bin/sh\necho \"$(basename \"$0\") $*\" >> '" + calls.string() + "'\n");

    const TemporaryRoot root(folder_);
    const std::string path = (sfcb / "bin").string() + ":" + kPath;
    const Outcome installed = root.dpkg({"-i", deb().string()}, path);
    ASSERT_EQ(installed.status, 0) << installed.output;
    EXPECT_THAT(installed.output, HasSubstr("sfcbrepos -f"));

    const fs::path mof = root.path() / "usr/share/nexa-cim/mof";
    std::vector<std::string> schema;
    for (const auto& entry : fs::directory_iterator(mof))
        if (entry.path().extension() == ".mof") schema.push_back(entry.path().string());
    ASSERT_THAT(schema, Contains((mof / "NEXA_Core.mof").string()));

    // The schema into root/cimv2 with the file the others derive from first, then the registration.
    std::vector<std::string> staged = split(trim(readFile(calls)), '\n');
    ASSERT_EQ(staged.size(), 2u) << readFile(calls);
    std::vector<std::string> words = split(staged[0], ' ');
    ASSERT_GE(words.size(), 4u) << staged[0];
    EXPECT_THAT(std::vector<std::string>(words.begin(), words.begin() + 4),
                ElementsAre("sfcbstage", "-n", "root/cimv2", (mof / "NEXA_Core.mof").string()));
    EXPECT_THAT(std::vector<std::string>(words.begin() + 3, words.end()),
                testing::UnorderedElementsAreArray(schema));
    EXPECT_EQ(staged[1], "sfcbstage -r " + (mof / "nexa_providers.reg").string());

    for (const char* library : {"libnexa_providers.so", "libnexa_platform.so"}) {
        ASSERT_TRUE(fs::is_symlink(providers / library)) << library;
        EXPECT_TRUE(fs::equivalent(providers / library, root.path() / "usr/lib/nexa-cim" / library)) << library;
    }
    EXPECT_THAT(filesUnder(sfcb / "lib"), testing::UnorderedElementsAre("cmpi-providers/libnexa_providers.so",
                                                                        "cmpi-providers/libnexa_platform.so"));

    fs::remove(calls);
    const Outcome removed = root.dpkg({"--purge", "nexa-cim"}, path);
    ASSERT_EQ(removed.status, 0) << removed.output;
    EXPECT_THAT(removed.output, HasSubstr("sfcbrepos -f"));
    std::vector<std::string> unstaged = split(trim(readFile(calls)), '\n');
    ASSERT_EQ(unstaged.size(), 2u) << readFile(calls);
    words = split(unstaged[0], ' ');
    ASSERT_GE(words.size(), 3u) << unstaged[0];
    EXPECT_THAT(std::vector<std::string>(words.begin(), words.begin() + 3),
                ElementsAre("sfcbunstage", "-n", "root/cimv2"));
    EXPECT_THAT(std::vector<std::string>(words.begin() + 3, words.end()),
                testing::UnorderedElementsAreArray(schema));
    EXPECT_EQ(unstaged[1], "sfcbunstage -r " + (mof / "nexa_providers.reg").string());

    EXPECT_THAT(filesUnder(sfcb / "lib"), IsEmpty());
    EXPECT_THAT(root.files(), IsEmpty());
    EXPECT_FALSE(fs::exists(root.path() / "var/lib/nexa-cim"));
}

// Without sfcb the package installs all the same and says where the steps are.
TEST_F(DpkgIntoATemporaryRoot, InstallsWithoutABrokerAndRemovesCleanly) {
    for (const std::string& folder : split(kPath, ':'))
        if (fs::exists(fs::path(folder) / "sfcbstage")) GTEST_SKIP() << "sfcb is installed on this machine";

    const TemporaryRoot root(folder_);
    const Outcome installed = root.dpkg({"-i", deb().string()}, kPath);
    ASSERT_EQ(installed.status, 0) << installed.output;
    EXPECT_THAT(installed.output, HasSubstr("/usr/share/doc/nexa-cim/README"));
    EXPECT_TRUE(fs::is_regular_file(root.path() / "usr/share/doc/nexa-cim/README"));
    EXPECT_TRUE(fs::is_regular_file(root.path() / "usr/lib/nexa-cim/libnexa_providers.so"));
    EXPECT_FALSE(fs::exists(root.path() / "var/lib/nexa-cim"));

    const Outcome status = root.dpkg({"--status", "nexa-cim"}, kPath);
    EXPECT_THAT(status.output, HasSubstr("Status: install ok installed"));

    const Outcome removed = root.dpkg({"--remove", "nexa-cim"}, kPath);
    ASSERT_EQ(removed.status, 0) << removed.output;
    EXPECT_THAT(removed.output, HasSubstr("cimprovider -r -m nexa_providers"));
    EXPECT_THAT(root.files(), IsEmpty());
    EXPECT_THAT(root.dpkg({"--status", "nexa-cim"}, kPath).output, Not(HasSubstr("Status: install ok installed")));
}

}  // namespace
