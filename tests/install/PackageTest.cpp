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
#include <optional>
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
// generator (to try a host of any size), their manual pages, the completion
// and the notes: nothing from tests or benchmarks, no static library, no header.
TEST_F(DebianPackage, HoldsExactlyTheFilesABrokerAndAnAdministratorNeed) {
    std::set<std::string> expected{"usr/lib/nexa-cim/libnexa_providers.so", "usr/lib/nexa-cim/libnexa_platform.so",
                                   "usr/bin/nexa-cim", "usr/bin/nexa-gen-host", "usr/share/doc/nexa-cim/README",
                                   "usr/share/nexa-cim/mof/nexa_providers.reg", "usr/share/man/man1/nexa-cim.1.gz",
                                   "usr/share/man/man1/nexa-gen-host.1.gz",
                                   "usr/share/bash-completion/completions/nexa-cim"};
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

// A stand-in for sfcb whose staging tools behave as sfcb's own: sfcbstage
// copies a schema file to <staging>/mofs/<namespace>/<its name> and a
// registration into <staging>/regs/; sfcbunstage removes the names it is
// given relative to those folders and never reports a failure. Both write
// down how they were called. Its sfcb.cfg names first the provider folder
// the links must go into. Another provider's files are staged already.
class StandInSfcb {
public:
    explicit StandInSfcb(const fs::path& folder) : home_(folder / "sfcb") {
        fs::create_directories(home_ / "bin");
        fs::create_directories(home_ / "etc" / "sfcb");
        fs::create_directories(providers());
        std::ofstream(home_ / "etc" / "sfcb" / "sfcb.cfg")
            << "# provider folders\nproviderDirs: " << providers().string() << " " << (home_ / "lib").string() << "\n";
        fs::create_directories(staging() / "mofs" / "root" / "cimv2");
        fs::create_directories(staging() / "regs");
        std::ofstream(staging() / "mofs" / "root" / "cimv2" / "Other_Disk.mof") << "class Other_Disk {};\n";
        std::ofstream(staging() / "regs" / "other.reg") << "[Other_Disk]\n";
        writeTool("sfcbstage", R"sh(if [ -n "$regfile" ]; then
    mkdir -p "$stagingdir/regs" && cp "$regfile" "$stagingdir/regs" || exit 1
fi
for mof in "$@"; do
    mkdir -p "$stagingdir/mofs/$namespace" && cp "$mof" "$stagingdir/mofs/$namespace/$(basename "$mof")" || exit 1
done
)sh");
        unstageWorks(true);
    }

    // Without `works`, sfcbunstage removes nothing, and still says nothing.
    void unstageWorks(bool works) const {
        writeTool("sfcbunstage", works ? R"sh(if [ -n "$regfile" ] && [ -d "$stagingdir/regs" ]; then
    rm -f "$stagingdir/regs/$regfile"
fi
if [ $# -gt 0 ] && [ -d "$stagingdir/mofs/$namespace" ]; then
    cd "$stagingdir/mofs/$namespace" && rm -f "$@"
fi
exit 0
)sh"
                                       : "exit 0\n");
    }

    fs::path bin() const { return home_ / "bin"; }
    fs::path providers() const { return home_ / "lib" / "cmpi-providers"; }
    fs::path staging() const { return home_ / "var" / "lib" / "sfcb" / "stage"; }
    std::string path() const { return bin().string() + ":" + kPath; }

    // The calls since the last time they were taken, one line each.
    std::vector<std::string> takeCalls() const {
        const fs::path log = home_ / "calls";
        if (!fs::exists(log)) return {};
        std::vector<std::string> lines = split(trim(readFile(log)), '\n');
        fs::remove(log);
        return lines;
    }

    // The staging area's files, relative to it; another provider's are always there.
    std::set<std::string> staged() const { return filesUnder(staging()); }
    static std::set<std::string> othersStaged() { return {"mofs/root/cimv2/Other_Disk.mof", "regs/other.reg"}; }

private:
    // Options as sfcb's tools take them, and the staging folder they use
    // when given none written into them as sfcb writes it.
    void writeTool(const std::string& name, const std::string& work) const {
        std::string head = R"sh(#!/bin/sh
echo "$(basename "$0") $*" >> 'CALLS'
namespace=root/cimv2
stagingdir=
regfile=
while getopts hn:r:s: option; do
    case $option in
        n) namespace=$OPTARG ;;
        r) regfile=$OPTARG ;;
        s) stagingdir=$OPTARG ;;
        *) exit 1 ;;
    esac
done
shift $((OPTIND - 1))
if [ -z "$stagingdir" ]; then
    stagingdir=${DESTDIR}STAGING
fi
)sh";
        head.replace(head.find("CALLS"), 5, (home_ / "calls").string());
        head.replace(head.find("STAGING"), 7, staging().string());
        writeScript(bin() / name, head + work);
    }

    fs::path home_;
};

// What the package stages, as names in sfcb's staging area and as files of the package.
struct PackageSchema {
    explicit PackageSchema(const fs::path& root) : mof(root / "usr/share/nexa-cim/mof") {
        for (const auto& entry : fs::directory_iterator(mof))
            if (entry.path().extension() == ".mof") names.push_back(entry.path().filename().string());
    }
    std::vector<std::string> files() const {
        std::vector<std::string> files;
        for (const std::string& name : names) files.push_back((mof / name).string());
        return files;
    }
    std::set<std::string> staged() const {
        std::set<std::string> staged{"regs/nexa_providers.reg"};
        for (const std::string& name : names) staged.insert("mofs/root/cimv2/" + name);
        return staged;
    }

    fs::path mof;
    std::vector<std::string> names;
};

std::set<std::string> unite(std::set<std::string> one, const std::set<std::string>& other) {
    one.insert(other.begin(), other.end());
    return one;
}

class DpkgWithSfcb : public DpkgIntoATemporaryRoot {
protected:
    void SetUp() override {
        DpkgIntoATemporaryRoot::SetUp();
        if (HasFatalFailure()) return;
        sfcb_.emplace(folder_);
        root_.emplace(folder_);
    }

    // Installs the package and checks what it staged and linked.
    void install() {
        const Outcome installed = root_->dpkg({"--install", deb().string()}, sfcb_->path());
        ASSERT_EQ(installed.status, 0) << installed.output;
        EXPECT_THAT(installed.output, HasSubstr("sfcbrepos -f"));
        const PackageSchema schema(root_->path());
        ASSERT_THAT(schema.names, Contains("NEXA_Core.mof"));
        EXPECT_EQ(sfcb_->staged(), unite(StandInSfcb::othersStaged(), schema.staged()));
        for (const std::string& name : schema.names)
            EXPECT_EQ(readFile(sfcb_->staging() / "mofs/root/cimv2" / name), readFile(schema.mof / name)) << name;
        expectLinked();
    }

    void expectLinked() const {
        for (const char* library : {"libnexa_providers.so", "libnexa_platform.so"}) {
            ASSERT_TRUE(fs::is_symlink(sfcb_->providers() / library)) << library;
            EXPECT_TRUE(fs::equivalent(sfcb_->providers() / library, root_->path() / "usr/lib/nexa-cim" / library))
                << library;
        }
        EXPECT_THAT(filesUnder(sfcb_->providers().parent_path()),
                    testing::UnorderedElementsAre("cmpi-providers/libnexa_providers.so",
                                                  "cmpi-providers/libnexa_platform.so"));
    }

    // Only the other provider's files are staged, and nothing of ours is linked.
    void expectNothingOfOursWithSfcb() const {
        EXPECT_EQ(sfcb_->staged(), StandInSfcb::othersStaged());
        EXPECT_THAT(filesUnder(sfcb_->providers().parent_path()), IsEmpty());
    }

    // The unstaging calls name the files by the names sfcbunstage takes, and
    // exactly those installing staged.
    void expectUnstagedByName(const PackageSchema& schema) const {
        const std::vector<std::string> calls = sfcb_->takeCalls();
        ASSERT_EQ(calls.size(), 2u) << testing::PrintToString(calls);
        const std::vector<std::string> words = split(calls[0], ' ');
        ASSERT_GE(words.size(), 5u) << calls[0];
        EXPECT_THAT(std::vector<std::string>(words.begin(), words.begin() + 5),
                    ElementsAre("sfcbunstage", "-s", sfcb_->staging().string(), "-n", "root/cimv2"));
        EXPECT_THAT(std::vector<std::string>(words.begin() + 5, words.end()),
                    testing::UnorderedElementsAreArray(schema.names));
        EXPECT_EQ(calls[1], "sfcbunstage -s " + sfcb_->staging().string() + " -r nexa_providers.reg");
    }

    std::optional<StandInSfcb> sfcb_;
    std::optional<TemporaryRoot> root_;
};

TEST_F(DpkgWithSfcb, StagesTheSchemaAndTheRegistrationAndLinksBothLibraries) {
    ASSERT_NO_FATAL_FAILURE(install());
    const PackageSchema schema(root_->path());

    // The schema into root/cimv2 with the file the others derive from first,
    // then the registration, both into the folder sfcbstage stages to.
    const std::vector<std::string> calls = sfcb_->takeCalls();
    ASSERT_EQ(calls.size(), 2u) << testing::PrintToString(calls);
    const std::vector<std::string> words = split(calls[0], ' ');
    ASSERT_GE(words.size(), 6u) << calls[0];
    EXPECT_THAT(std::vector<std::string>(words.begin(), words.begin() + 6),
                ElementsAre("sfcbstage", "-s", sfcb_->staging().string(), "-n", "root/cimv2",
                            (schema.mof / "NEXA_Core.mof").string()));
    EXPECT_THAT(std::vector<std::string>(words.begin() + 5, words.end()),
                testing::UnorderedElementsAreArray(schema.files()));
    EXPECT_EQ(calls[1], "sfcbstage -s " + sfcb_->staging().string() + " -r " + (schema.mof / "nexa_providers.reg").string());
}

// Removal and purge each unstage what installing staged, say so, and leave
// nothing of ours with sfcb or in the root.
TEST_F(DpkgWithSfcb, RemovalAndPurgeUnstageExactlyWhatInstallingStaged) {
    for (const char* action : {"--remove", "--purge"}) {
        SCOPED_TRACE(action);
        ASSERT_NO_FATAL_FAILURE(install());
        const PackageSchema schema(root_->path());
        sfcb_->takeCalls();

        const Outcome removed = root_->dpkg({action, "nexa-cim"}, sfcb_->path());
        ASSERT_EQ(removed.status, 0) << removed.output;
        EXPECT_THAT(removed.output, HasSubstr("removed from sfcb's staging area"));
        EXPECT_THAT(removed.output, HasSubstr("sfcbrepos -f"));
        EXPECT_THAT(removed.output, Not(HasSubstr("still in sfcb's staging area")));
        expectUnstagedByName(schema);
        expectNothingOfOursWithSfcb();

        const Outcome purged = root_->dpkg({"--purge", "nexa-cim"}, sfcb_->path());
        ASSERT_EQ(purged.status, 0) << purged.output;
        EXPECT_THAT(sfcb_->takeCalls(), IsEmpty());
        expectNothingOfOursWithSfcb();
        EXPECT_THAT(root_->files(), IsEmpty());
        EXPECT_FALSE(fs::exists(root_->path() / "var/lib/nexa-cim"));
    }
}

// When files stay staged, removal says which and how to remove them, not
// that they are gone; the purge tries again.
TEST_F(DpkgWithSfcb, RemovalThatLeavesFilesStagedSaysWhichAndPurgeTriesAgain) {
    ASSERT_NO_FATAL_FAILURE(install());
    const PackageSchema schema(root_->path());
    sfcb_->unstageWorks(false);

    const Outcome removed = root_->dpkg({"--remove", "nexa-cim"}, sfcb_->path());
    ASSERT_EQ(removed.status, 0) << removed.output;
    EXPECT_THAT(removed.output, Not(HasSubstr("removed from sfcb's staging area")));
    const std::string left = (sfcb_->staging() / "regs/nexa_providers.reg").string();
    EXPECT_THAT(removed.output, HasSubstr("still in sfcb's staging area:"));
    EXPECT_THAT(removed.output, testing::ContainsRegex("remove them with: rm -f .*" + left));
    for (const std::string& name : schema.names)
        EXPECT_THAT(removed.output, HasSubstr((sfcb_->staging() / "mofs/root/cimv2" / name).string())) << name;
    EXPECT_EQ(sfcb_->staged(), unite(StandInSfcb::othersStaged(), schema.staged()));
    EXPECT_THAT(filesUnder(sfcb_->providers()), IsEmpty());

    sfcb_->unstageWorks(true);
    sfcb_->takeCalls();
    const Outcome purged = root_->dpkg({"--purge", "nexa-cim"}, sfcb_->path());
    ASSERT_EQ(purged.status, 0) << purged.output;
    EXPECT_THAT(purged.output, HasSubstr("removed from sfcb's staging area"));
    expectUnstagedByName(schema);
    expectNothingOfOursWithSfcb();
    EXPECT_THAT(root_->files(), IsEmpty());
}

// An upgrade leaves sfcb what it serves from: before the new files arrive
// nothing is unstaged or unlinked; afterwards the new version's files are
// staged and linked, and what only an earlier version staged is unstaged.
TEST_F(DpkgWithSfcb, UpgradeKeepsSfcbServingAndUnstagesWhatTheNewVersionLacks) {
    ASSERT_NO_FATAL_FAILURE(install());
    const PackageSchema schema(root_->path());
    sfcb_->takeCalls();

    const Outcome prerm = run({(root_->admin() / "info/nexa-cim.prerm").string(), "upgrade", NEXA_PROJECT_VERSION},
                              folder_ / "prerm.log", {{"PATH", sfcb_->path()}, {"DPKG_ROOT", root_->path().string()}});
    ASSERT_EQ(prerm.status, 0) << prerm.output;
    EXPECT_THAT(sfcb_->takeCalls(), IsEmpty());
    EXPECT_EQ(sfcb_->staged(), unite(StandInSfcb::othersStaged(), schema.staged()));
    expectLinked();

    // As an earlier version that also had a file this one lacks would have left it.
    std::ofstream(sfcb_->staging() / "mofs/root/cimv2/NEXA_Retired.mof") << "class NEXA_Retired {};\n";
    std::ofstream(root_->path() / "var/lib/nexa-cim/sfcb-staged", std::ios::app) << "mof NEXA_Retired.mof\n";

    const Outcome upgraded = root_->dpkg({"--install", deb().string()}, sfcb_->path());
    ASSERT_EQ(upgraded.status, 0) << upgraded.output;
    const std::vector<std::string> calls = sfcb_->takeCalls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), "sfcbunstage -s " + sfcb_->staging().string() + " -n root/cimv2 NEXA_Retired.mof");
    for (const std::string& call : calls) EXPECT_THAT(call, Not(HasSubstr("-r nexa_providers.reg"))) << call;
    EXPECT_EQ(sfcb_->staged(), unite(StandInSfcb::othersStaged(), schema.staged()));
    expectLinked();

    const Outcome removed = root_->dpkg({"--purge", "nexa-cim"}, sfcb_->path());
    ASSERT_EQ(removed.status, 0) << removed.output;
    expectNothingOfOursWithSfcb();
    EXPECT_THAT(root_->files(), IsEmpty());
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

    // A broker without NEXA_HOST serves this machine; the choice is configuration, kept until purge.
    EXPECT_EQ(readFile(root.path() / "etc/nexa-cim/host"), "linux\n");
    const Outcome removed = root.dpkg({"--remove", "nexa-cim"}, kPath);
    ASSERT_EQ(removed.status, 0) << removed.output;
    EXPECT_THAT(removed.output, HasSubstr("cimprovider -r -m nexa_providers"));
    EXPECT_THAT(root.files(), ElementsAre("etc/nexa-cim/host"));
    EXPECT_THAT(root.dpkg({"--status", "nexa-cim"}, kPath).output, Not(HasSubstr("Status: install ok installed")));

    // An administrator's own choice survives a new install; a purge takes the file.
    std::ofstream(root.path() / "etc/nexa-cim/host") << "/etc/nexa-cim/lab.json\n";
    ASSERT_EQ(root.dpkg({"-i", deb().string()}, kPath).status, 0);
    EXPECT_EQ(readFile(root.path() / "etc/nexa-cim/host"), "/etc/nexa-cim/lab.json\n");
    ASSERT_EQ(root.dpkg({"--purge", "nexa-cim"}, kPath).status, 0);
    EXPECT_THAT(root.files(), IsEmpty());
}

}  // namespace
