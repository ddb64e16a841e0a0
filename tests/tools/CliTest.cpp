// Runs the built nexa-cim binary against the provider library and the demo host.

#include "platform/sim/HostGenerator.h"
#include "platform/sim/HostLoader.h"
#include "platform/posix/UniqueFd.h"
#include "platform/sim/HostWriter.h"
#include "tests/support/AccessFile.h"
#include "tests/support/LinuxRoots.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

// spawnTool hands this to posix_spawn, so each started tool inherits the test's current
// environment, including the variables ScopedEnv sets or clears just before a run.
extern char** environ;

namespace {

// The outcome of one tool run: the exit code and everything the tool wrote to standard output and
// standard error.
struct ToolRun {
    // Stays -1 unless waitpid reports a normal exit, so a tool killed by a signal can never match
    // an expected status of 0, 1, 2 or 3.
    int status = -1;
    std::string out;
    std::string err;
};

using File = std::unique_ptr<FILE, decltype(&std::fclose)>;

// Reads a stdio temporary file from its first byte to its end, appending in 4096-byte chunks.
std::string readAll(FILE* file) {
    // The child wrote through a duplicate of this file's descriptor, which shares the file offset,
    // so the offset sits at the end of its output; rewinding makes fread start at byte 0.
    std::rewind(file);
    std::string text;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, file)) > 0) text.append(buf, n);
    // An empty file yields an empty string, which is what the tests compare against when a tool
    // must print nothing.
    return text;
}

// Owns a posix_spawn_file_actions_t for the length of one spawnTool call, so init and destroy pair
// up even when spawnTool throws.
class SpawnActions {
public:
    SpawnActions() { posix_spawn_file_actions_init(&actions_); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
    // Copying is deleted because two owners would each call destroy on the same actions object.
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    // Hands out the address that posix_spawn_file_actions_adddup2 and posix_spawn expect.
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

// Runs a built tool with no shell in between, so object paths need no
// quoting. With `input`, that text is its standard input; with `outFd`, its
// standard output goes there instead of into the answer.
ToolRun spawnTool(const std::string& name, const std::vector<std::string>& args,
                  const std::optional<std::string>& input = std::nullopt, int outFd = -1, int inFd = -1) {
    // The tool is taken from the build's binary folder by full path, with no PATH search, and that
    // full path also becomes argv[0].
    const std::string tool = std::string(NEXA_BINARY_DIR) + "/" + name;
    // Temporary files rather than pipes: the parent reads nothing until the child exits, so output
    // of any size has somewhere to go and the child never blocks on a full pipe.
    File out(std::tmpfile(), &std::fclose);
    File err(std::tmpfile(), &std::fclose);
    File in(std::tmpfile(), &std::fclose);
    // Throwing instead of asserting lets a failure to create any of the three files end the test
    // case as an error.
    if (!out || !err || !in) throw std::runtime_error("no temporary file");
    SpawnActions actions;
    // Given text takes precedence over inFd; with neither, the child inherits the test's own
    // standard input.
    if (input) {
        std::fwrite(input->data(), 1, input->size(), in.get());
        // The child reads through the descriptor, not through this FILE's buffer, so the text has
        // to be flushed to the file first and the shared offset rewound to 0.
        std::fflush(in.get());
        std::rewind(in.get());
        posix_spawn_file_actions_adddup2(actions.get(), fileno(in.get()), STDIN_FILENO);
    } else if (inFd >= 0) {
        posix_spawn_file_actions_adddup2(actions.get(), inFd, STDIN_FILENO);
    }
    // With outFd the child writes straight there (a pseudo-terminal in the terminal tests), and
    // run.out then stays empty because the temporary file is never written.
    posix_spawn_file_actions_adddup2(actions.get(), outFd >= 0 ? outFd : fileno(out.get()), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(actions.get(), fileno(err.get()), STDERR_FILENO);
    // posix_spawn takes char* const[]; the casts only fit that signature, and the strings stay
    // alive in tool and args until the call returns.
    std::vector<char*> argv{const_cast<char*>(tool.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    // argv ends with a null pointer, as the exec family requires.
    argv.push_back(nullptr);
    pid_t pid = 0;
    ToolRun run;
    // A nonzero return means the process never started, which is reported as an exception and not
    // as a failed status.
    if (posix_spawn(&pid, tool.c_str(), actions.get(), nullptr, argv.data(), environ) != 0)
        throw std::runtime_error("cannot start " + tool);
    int wstatus = 0;
    // The tool has exited by the time both files are read, so they hold its complete output.
    if (waitpid(pid, &wstatus, 0) == pid && WIFEXITED(wstatus)) run.status = WEXITSTATUS(wstatus);
    run.out = readAll(out.get());
    run.err = readAll(err.get());
    return run;
}

// Every nexa-cim test goes through here, with only arguments and an optional standard input.
ToolRun runTool(const std::vector<std::string>& args, const std::optional<std::string>& input = std::nullopt) {
    return spawnTool("nexa-cim", args, input);
}

// One file per process: ctest runs the cases of this binary in parallel.
class TempFile {
public:
    // Prefixing the process id keeps names apart when ctest runs the cases of this binary as
    // separate processes at the same time; e.g. pid 4242 and "host.json" give TempDir() +
    // "4242-host.json".
    TempFile(const std::string& name, const std::string& text)
        : path_(testing::TempDir() + std::to_string(getpid()) + "-" + name) {
        // The temporary ofstream closes and flushes at the end of the statement, so the file is
        // complete before the constructor returns and a tool can read it.
        std::ofstream(path_) << text;
    }
    // Removing the file on destruction ties its lifetime to the test scope that passes its path to
    // the tool.
    ~TempFile() { std::remove(path_.c_str()); }
    // Copying is deleted because each copy's destructor would remove the same path.
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    // The path handed to the tool, usually after --host.
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// A pseudo-terminal, for what a user meets at a terminal.
struct Terminal {
    // The body runs after master has been opened by its member initializer, which is declared
    // before slave; grantpt and unlockpt must succeed before the slave side can be opened.
    Terminal() {
        if (!master || grantpt(master.get()) != 0 || unlockpt(master.get()) != 0) throw std::runtime_error("no pty");
        // O_NOCTTY keeps the test process from taking this pseudo-terminal as its controlling
        // terminal.
        slave = nexa::UniqueFd(open(ptsname(master.get()), O_RDWR | O_NOCTTY));
        if (!slave) throw std::runtime_error("no pty");
    }
    // The master side: what the test writes here reaches the tool as typed input, and what the
    // tool writes to the slave can be read here.
    nexa::UniqueFd master{posix_openpt(O_RDWR | O_NOCTTY)};
    // The slave side, handed to a tool as its standard input or standard output so that the tool
    // finds a terminal there.
    nexa::UniqueFd slave;
};

// Counts the occurrences of `what` in `text`; each search restarts one byte after the last match,
// so overlapping matches count too, e.g. "aa" occurs 2 times in "aaa".
std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    // An empty `what` matches at every position from 0 to text.size(), so it would count size()+1.
    for (auto pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) ++n;
    return n;
}

// Declared ahead of its definition further down because expectPrivateOutput uses it before that
// point.
std::string readFile(const std::string& path);

// Taken from the in-process demo host, so the expected paths follow whatever name the library's
// demo host has.
std::string demoHostName() { return nexa::sim::demoHost().hostName; }

// Builds a full key path of a demo-host FC adapter in the form the tool prints, e.g. "hyhba1"
// gives
// NEXA_FCAdapter.CreationClassName="NEXA_FCAdapter",SystemCreationClassName="NEXA_HostComputerSystem",SystemName="<demo
// host>",DeviceID="hyhba1".
std::string adapterPath(const std::string& deviceId) {
    return R"(NEXA_FCAdapter.CreationClassName="NEXA_FCAdapter",SystemCreationClassName="NEXA_HostComputerSystem",SystemName=")" +
           demoHostName() + R"(",DeviceID=")" + deviceId + R"(")";
}

// ---- requests answered by the NEXA_FCAdapter provider -------------------------

// The demo host's FC adapters are hyhba1 and hyhba2; hyhba0 is a SAS adapter
// and hyhba3 an FCoE one.
TEST(NexaCimTool, EnumerateInstancesPrintsMof) {
    // With no --host the tool answers for the demo host, and without --json or --output it prints
    // MOF.
    const ToolRun run = runTool({"ei", "NEXA_FCAdapter"});
    ASSERT_EQ(run.status, 0) << run.err;
    // Exactly two opening lines and two closing "};" lines show that each FC adapter is printed as
    // one complete block.
    EXPECT_EQ(count(run.out, "instance of NEXA_FCAdapter {\n"), 2u) << run.out;
    EXPECT_EQ(count(run.out, "\n};\n"), 2u);
    // Properties are indented four spaces and end in a semicolon; strings are quoted while numbers
    // such as PortSpeed are not.
    EXPECT_NE(run.out.find("    DeviceID = \"hyhba1\";\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("    DeviceID = \"hyhba2\";\n"), std::string::npos);
    EXPECT_NE(run.out.find("    SystemName = \"" + demoHostName() + "\";\n"), std::string::npos);
    EXPECT_NE(run.out.find("    PciBus = 4;\n"), std::string::npos);
    // The SAS and FCoE adapters must not leak into an enumeration of NEXA_FCAdapter.
    EXPECT_EQ(run.out.find("hyhba0"), std::string::npos);
    EXPECT_EQ(run.out.find("hyhba3"), std::string::npos);
}

TEST(NexaCimTool, EnumerateInstanceNamesPrintsOnePathPerLine) {
    // Each line of ein output is one object path, with no MOF around it.
    const ToolRun run = runTool({"ein", "NEXA_FCAdapter"});
    ASSERT_EQ(run.status, 0) << run.err;
    std::istringstream lines(run.out);
    std::vector<std::string> paths;
    // getline drops each trailing "\n", so a final newline adds no empty entry to paths.
    for (std::string line; std::getline(lines, line);) paths.push_back(line);
    ASSERT_EQ(paths.size(), 2u) << run.out;
    for (const auto& path : paths) {
        // rfind(prefix, 0) == 0 tests that the line starts with prefix; here every path carries
        // the namespace in front of the class name.
        EXPECT_EQ(path.rfind("root/cimv2:NEXA_FCAdapter.", 0), 0u) << path;
        EXPECT_NE(path.find("SystemName=\"" + demoHostName() + "\""), std::string::npos) << path;
    }
    // The checks on the first and second path rely on the provider answering hyhba1 before hyhba2.
    EXPECT_NE(paths[0].find("DeviceID=\"hyhba1\""), std::string::npos) << paths[0];
    EXPECT_NE(paths[1].find("DeviceID=\"hyhba2\""), std::string::npos) << paths[1];
}

TEST(NexaCimTool, GetInstancePrintsTheOneInstance) {
    const ToolRun run = runTool({"gi", adapterPath("hyhba1")});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(count(run.out, "instance of NEXA_FCAdapter {"), 1u) << run.out;
    EXPECT_NE(run.out.find("    DeviceID = \"hyhba1\";\n"), std::string::npos);
    EXPECT_NE(run.out.find("    AdapterUid = \"fc.20000024ff5a3b10:21000024ff5a3b10\";\n"), std::string::npos);
}

TEST(NexaCimTool, GetInstanceAsJsonWithPropertyList) {
    // The property list limits the answer to Name and PortSpeed next to the keys.
    const ToolRun run = runTool({"gi", adapterPath("hyhba1"), "--json", "--properties", "Name,PortSpeed"});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto json = nlohmann::json::parse(run.out);
    ASSERT_TRUE(json.is_array());
    ASSERT_EQ(json.size(), 1u);
    EXPECT_NE(json[0].at("path").get<std::string>().find("DeviceID=\"hyhba1\""), std::string::npos);
    const auto& properties = json[0].at("properties");
    EXPECT_EQ(properties.at("Name"), "hyhba1");
    // PortSpeed goes into JSON as an unsigned number, not as a string.
    EXPECT_TRUE(properties.at("PortSpeed").is_number_unsigned());
    // AdapterUid has a value in the full answer (see the MOF test above), so its absence here
    // comes from the property list alone.
    EXPECT_FALSE(properties.contains("AdapterUid")) << properties.dump();
}

TEST(NexaCimTool, EnumerateInstanceNamesAsJson) {
    // --json placed before the verb is accepted too; for ein the JSON is an array of path strings.
    const ToolRun run = runTool({"--json", "ein", "NEXA_FCAdapter"});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto json = nlohmann::json::parse(run.out);
    ASSERT_EQ(json.size(), 2u);
    EXPECT_NE(json[0].get<std::string>().find("DeviceID=\"hyhba1\""), std::string::npos);
}

// A non-FC adapter is not an NEXA_FCAdapter: the provider answers OK, empty.
TEST(NexaCimTool, GetInstanceOfAnotherAdapterKindFindsNothing) {
    // The path names the demo host's SAS adapter under the FC adapter class.
    const ToolRun run = runTool({"gi", adapterPath("hyhba0")});
    // Status 1 is used throughout this file for a request the provider or broker answered with an
    // error, while bad input gives 2.
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("CMPI_RC_ERR_NOT_FOUND"), std::string::npos) << run.err;
}

TEST(NexaCimTool, HostFileReplacesTheDemoHost) {
    const TempFile host("nexa-cim-one-adapter.json", R"({
        "hostName": "e2e.example.org",
        "adapters": [{"name": "hyhba7", "kind": "fc", "uid": "fc.2000000000000007:1000000000000007"}]
    })");
    // --host after the class name replaces the demo host with the one in the file.
    const ToolRun run = runTool({"ein", "NEXA_FCAdapter", "--host", host.path()});
    ASSERT_EQ(run.status, 0) << run.err;
    // One line of ein output means exactly one instance, the file's single adapter.
    EXPECT_EQ(count(run.out, "\n"), 1u) << run.out;
    EXPECT_NE(run.out.find("SystemName=\"e2e.example.org\""), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("DeviceID=\"hyhba7\""), std::string::npos);
}

TEST(NexaCimTool, ReadmeExampleHostLoads) {
    // Reads the example host shipped in the source tree, so a change to that file can break this
    // test.
    const ToolRun run =
        runTool({"--host", std::string(NEXA_SOURCE_DIR) + "/examples/lab01.json", "ei", "NEXA_FCAdapter"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(count(run.out, "instance of NEXA_FCAdapter"), 1u) << run.out;
    // An array property prints in MOF as a braced, comma-separated list.
    EXPECT_NE(run.out.find("SupportedPortSpeeds = {4, 8, 16};"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("FabricName = \"100000051e123456\";"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("VendorSpecificId = \"1234\";"), std::string::npos) << run.out;
}

// ---- the Linux host ------------------------------------------------------------

// A captured Linux system read by the tool as it reads this machine: every
// class answers as the schema declares it.
TEST(NexaCimTool, CapturedLinuxSystemsAnswerAsTheSchemaDeclares) {
    // Runs check-schema against each captured Linux tree; SCOPED_TRACE names the tree in any
    // failure.
    for (const std::string& name : nexa::test::linuxRootNames()) {
        SCOPED_TRACE(name);
        const nexa::test::LinuxRoot root(name);
        // root.setting() gives the --host value that makes the tool read the tree as a Linux host.
        const ToolRun check = runTool({"--host", root.setting(), "check-schema"});
        EXPECT_EQ(check.status, 0) << check.out << check.err;
    }
    const nexa::test::LinuxRoot lab("lab");
    // Paths through the FC and FCoE ports: four of the multipath LUN, the lpfc LUN's, the FCoE LUN's.
    const ToolRun paths = runTool({"--host", lab.setting(), "ein", "NEXA_SCSIPath"});
    ASSERT_EQ(paths.status, 0) << paths.err;
    // Six paths in all: four through the multipath LUN and one each for the other two LUNs, as the
    // comment above counts them.
    EXPECT_EQ(count(paths.out, "\n"), 6u) << paths.out;
    EXPECT_NE(paths.out.find("SystemName=\"labhost.example.com\""), std::string::npos) << paths.out;
}

TEST(NexaCimTool, ACapturedRootAnswersEveryClassAsTheRootItCopied) {
    const nexa::test::LinuxRoot lab("lab");
    // The copy goes next to the source tree under a "-copy" suffix and is removed at the end of
    // the test.
    const std::string copy = lab.folder().string() + "-copy";
    const ToolRun capture = runTool({"capture-root", copy, "--from", lab.folder().string()});
    ASSERT_EQ(capture.status, 0) << capture.err;
    // The tool ends by telling how to read the copy, in the form --host linux:FOLDER.
    EXPECT_NE(capture.out.find("read it with --host linux:" + copy), std::string::npos) << capture.out;
    // class-names lists every class the tool serves, so the loop below compares each of them.
    const ToolRun classes = runTool({"class-names"});
    ASSERT_EQ(classes.status, 0) << classes.err;
    std::istringstream names(classes.out);
    // Reading with >> splits on any whitespace, one class name per read.
    for (std::string name; names >> name;) {
        SCOPED_TRACE(name);
        const ToolRun original = runTool({"--host", lab.setting(), "ei", name});
        const ToolRun copied = runTool({"--host", "linux:" + copy, "ei", name});
        // The copy must fail the same way where the original fails, not only answer the same where
        // it succeeds.
        EXPECT_EQ(copied.status, original.status);
        // Only the request's time differs.
        const auto withoutTimes = [](const std::string& text) {
            // Drops each line holding StatisticTime, since that value is taken when a request runs
            // and differs between the two runs.
            std::istringstream lines(text);
            std::string kept;
            for (std::string line; std::getline(lines, line);)
                if (line.find("StatisticTime") == std::string::npos) kept += line + "\n";
            return kept;
        };
        // Apart from those lines, the copy must answer byte for byte as the tree it was captured
        // from.
        EXPECT_EQ(withoutTimes(copied.out), withoutTimes(original.out));
    }
    // A folder that holds something is not written into.
    const ToolRun again = runTool({"capture-root", copy, "--from", lab.folder().string()});
    // The second capture targets the folder the first one filled, so it is refused with status 1
    // and the copy stays untouched.
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.err.find("exists and is not an empty folder"), std::string::npos) << again.err;
    // Removed by hand since the copy lives outside any TempFile or PrivateFolder.
    std::filesystem::remove_all(copy);
}

TEST(NexaCimTool, ThisMachineAnswersWithoutAnError) {
    // Reads the machine running the test; only a clean check-schema is required, whatever hardware
    // it has.
    const ToolRun check = runTool({"--host", "linux", "check-schema"});
    EXPECT_EQ(check.status, 0) << check.out << check.err;
    const ToolRun missing = runTool({"--host", "linux:/nonexistent-root", "ein", "NEXA_FCAdapter"});
    // A root folder that does not exist is bad input, status 2, not a failed request.
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("is no folder to read a Linux host from"), std::string::npos) << missing.err;
}

// A host text with C1 controls (CSI, NEL): a terminal would act on them, so
// every format and the log lines print them as escapes.
TEST(NexaCimTool, C1ControlCharactersArePrintedAsEscapes) {
    // The vendor string and the fault message both hold the two C1 characters; the fault makes the
    // library log an error line on stderr.
    const TempFile host("nexa-cim-c1.json", R"({"hostName": "c1.example.com",
        "adapters": [{"name": "hyhba0", "kind": "fc", "pci": {"vendor": "Q\u009b2KLogic\u0085x", "model": "ISP"},
                      "driver": {"name": "qla2xxx", "version": "10.02"}, "fc": {"portSpeed": 8}}],
        "faults": {"queries": [{"query": "GetFcAttrs", "message": "gone\u009b2K\u0085err: forged"}]}})");
    // Each case pairs extra format options with a line that format must print.
    const struct {
        std::vector<std::string> format;
        std::string line;
    } cases[] = {
        {{}, "    Vendor = \"Q\\x9B2KLogic\\x85x\";\n"},
        {{"--json"}, "\"Vendor\": \"Q\\u009b2KLogic\\u0085x\""},
        {{"--output", "table", "--properties", "Vendor"}, "\nQ\\xc2\\x9b2KLogic\\xc2\\x85x\n"},
    };
    for (const auto& c : cases) {
        // --host comes first and the verb last, with the format options in between.
        std::vector<std::string> args{"--host", host.path()};
        args.insert(args.end(), c.format.begin(), c.format.end());
        args.insert(args.end(), {"ei", "NEXA_FCAdapter"});
        const ToolRun run = runTool(args);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_THAT(run.out, testing::HasSubstr(c.line));
        EXPECT_EQ(run.out.find("\xc2\x9b"), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find("\xc2\x85"), std::string::npos) << run.out;
        // The log line carrying the fault message escapes the same characters byte by byte.
        EXPECT_THAT(run.err, testing::HasSubstr("gone\\xc2\\x9b2K\\xc2\\x85err: forged\n"));
        EXPECT_EQ(run.err.find("\xc2\x85"), std::string::npos) << run.err;
    }
}

// ---- dump-host -----------------------------------------------------------------

TEST(NexaCimTool, DumpedDemoHostAnswersAsTheDemoHost) {
    // With no --host, dump-host writes the demo host itself as a host file.
    const ToolRun dump = runTool({"dump-host"});
    ASSERT_EQ(dump.status, 0) << dump.err;
    // Feeding the dump back in with --host must reproduce the demo host.
    const TempFile host("nexa-cim-dumped-demo.json", dump.out);
    // Classes without time stamps, so that two runs print the same text.
    for (const char* cls : {"NEXA_FCAdapter", "NEXA_FCoEAdapter", "NEXA_SCSIPath", "NEXA_Datastore", "NEXA_CaskDevice"}) {
        // Names the class in any failure, since each class gets two runs.
        SCOPED_TRACE(cls);
        const ToolRun demo = runTool({"ei", cls});
        const ToolRun dumped = runTool({"--host", host.path(), "ei", cls});
        ASSERT_EQ(demo.status, 0) << demo.err;
        ASSERT_EQ(dumped.status, 0) << dumped.err;
        EXPECT_NE(demo.out, "");
        // Equal text proves that the dump holds everything these classes show.
        EXPECT_EQ(dumped.out, demo.out);
    }
}

TEST(NexaCimTool, DumpHostWritesTheHostFileGivenToFileOrStdout) {
    // The expected JSON is made in this process by the same library functions the tool uses, so
    // the tool's output has to match it exactly.
    const std::string example = std::string(NEXA_SOURCE_DIR) + "/examples/lab01.json";
    const std::string expected = nexa::sim::writeHostJson(nexa::sim::loadHostFile(example));
    // Without --output the JSON goes to standard output.
    const ToolRun toStdout = runTool({"--host", example, "dump-host"});
    ASSERT_EQ(toStdout.status, 0) << toStdout.err;
    EXPECT_EQ(toStdout.out, expected);

    // The file already holds other text, to show that --output replaces a file's content.
    const TempFile output("nexa-cim-dump-output.json", "an older file, replaced");
    const ToolRun toFile = runTool({"--host", example, "dump-host", "--output", output.path()});
    ASSERT_EQ(toFile.status, 0) << toFile.err;
    // When writing to a file, nothing goes to standard output.
    EXPECT_EQ(toFile.out, "");
    std::ifstream in(output.path());
    const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(written, expected);
}

// A host description holds serials, WWNs and addresses: both tools write it
// to a file of the owner's alone, and nothing but a regular file is written
// over. `run` writes with OPTION FILE; `expected` is what the file must hold.
void expectPrivateOutput(const std::string& tool, const std::function<ToolRun(const char*, const std::string&)>& run,
                         const std::string& expected) {
    // A folder of the test's own, so the cases cannot collide with other processes and the entries
    // can be counted afterwards.
    const nexa::test::PrivateFolder folder;
    // A file that must never be written; the symbolic-link case points at it.
    const std::string victim = folder.path() + "/victim";
    std::ofstream(victim) << "someone else's file";
    // One way the output path may look before the tool runs; refusal is the expected end of the
    // error message, or nullptr when the write must succeed.
    struct Case {
        const char* name;
        std::function<void(const std::string&)> prepare;
        const char* refusal;  // nullptr: written
        // Most cases pass the long option; one passes -o, to show that both spellings reach the
        // same code.
        const char* option = "--output";
    };
    // The refused cases cover a symbolic link, a dangling one, a FIFO and a folder; the first
    // three cases must be written.
    const Case cases[] = {
        {"new", [](const std::string&) {}, nullptr},
        {"new, with -o", [](const std::string&) {}, nullptr, "-o"},
        {"older readable file", [](const std::string& p) { std::ofstream(p) << "old"; ::chmod(p.c_str(), 0644); },
         nullptr},
        {"symbolic link", [&](const std::string& p) { ASSERT_EQ(::symlink(victim.c_str(), p.c_str()), 0); },
         ": a symbolic link, not a regular file\n"},
        {"dangling symbolic link",
         [&](const std::string& p) { ASSERT_EQ(::symlink((folder.path() + "/nowhere").c_str(), p.c_str()), 0); },
         ": a symbolic link, not a regular file\n"},
        {"FIFO", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, ": a FIFO, not a regular file\n"},
        {"folder", [](const std::string& p) { ASSERT_EQ(::mkdir(p.c_str(), 0700), 0); },
         ": a folder, not a regular file\n"},
    };
    // Numbers the cases so each gets its own file, host0.json up to host6.json.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string output = folder.path() + "/host" + std::to_string(n++) + ".json";
        // Creates whatever the case wants at the path before the tool runs.
        c.prepare(output);
        const ToolRun result = run(c.option, output);
        if (c.refusal) {
            EXPECT_EQ(result.status, 1);
            // The whole of stderr must be the one refusal line, e.g. "nexa-cim: cannot write
            // DIR/host3.json: a symbolic link, not a regular file\n".
            EXPECT_EQ(result.err, tool + ": cannot write " + output + c.refusal);
            struct stat st {};
            // lstat does not follow links, so it shows the link, FIFO or folder still in place
            // rather than replaced by a file.
            ASSERT_EQ(::lstat(output.c_str(), &st), 0);
            EXPECT_FALSE(S_ISREG(st.st_mode));
        } else {
            ASSERT_EQ(result.status, 0) << result.err;
            // readFile is used here while it is defined further down, hence the declaration near
            // the top.
            EXPECT_EQ(readFile(output), expected);
            struct stat st {};
            ASSERT_EQ(::lstat(output.c_str(), &st), 0);
            EXPECT_TRUE(S_ISREG(st.st_mode));
            // Mode 0600 even for the older file that was 0644: an existing file's permissions are
            // not kept.
            EXPECT_EQ(st.st_mode & 07777, 0600u);
        }
    }
    // The link case must not have written through to its target.
    EXPECT_EQ(readFile(victim), "someone else's file");
    // No temporary file is left behind.
    std::size_t entries = 0;
    // The loop counts entries only; the variable is unused by design, hence [[maybe_unused]].
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.path())) ++entries;
    // One entry per case plus the victim file; any temporary file left by the tool would make the
    // count larger.
    EXPECT_EQ(entries, std::size(cases) + 1);
}

TEST(NexaCimTool, DumpHostWritesAPrivateFileAndRefusesWhatIsNotARegularFile) {
    // The tool name passed first is also the prefix expected in the refusal messages.
    expectPrivateOutput(
        "nexa-cim",
        [](const char* option, const std::string& output) { return runTool({"dump-host", option, output}); },
        nexa::sim::writeHostJson(nexa::sim::demoHost()));
}

// ---- methods of NEXA_Service ---------------------------------------------------

std::string servicePath() {
    // The full key path of the demo host's service instance, used by the method-call tests.
    return R"(NEXA_Service.SystemCreationClassName="NEXA_HostComputerSystem",SystemName=")" + demoHostName() +
           R"(",Name="NEXA_Service",CreationClassName="NEXA_Service")";
}

// An access value file as the library wants it: the owner's alone, in a
// folder only the owner may write.
class AccessValueFile {
public:
    // folder_ is declared before path_ and so is constructed first; path_'s initializer depends on
    // folder_.path() already existing.
    explicit AccessValueFile(const std::string& value) : path_(folder_.path() + "/access-value") {
        // The value is written with a trailing newline, followed by a chmod that narrows the file
        // to the owner.
        std::ofstream(path_) << value << "\n";
        ::chmod(path_.c_str(), 0600);
    }
    // Passed to the tool with --access-file.
    const std::string& path() const { return path_; }

private:
    // Owns the folder, so the file and its folder go away when the test's AccessValueFile goes out
    // of scope.
    nexa::test::PrivateFolder folder_;
    std::string path_;
};

// The value 4711 in the file is what the library compares the Signature argument with.
TEST(NexaCimTool, CallMethodPrintsReturnValueAndOutArguments) {
    const AccessValueFile access("4711");
    // --log warning makes the library's warning line visible next to the tool's note.
    const ToolRun run =
        runTool({"--log", "warning", "cm", servicePath(), "GetVMToDeviceMapping", "--access-file", access.path()});
    ASSERT_EQ(run.status, 0) << run.err;
    // The answer starts with the return value and then the out argument as a braced list whose
    // first element begins with "web01,".
    EXPECT_EQ(run.out.rfind("ReturnValue = 0;\nVMToDeviceMappings = {\"web01,", 0), 0u) << run.out;
    // A display name with a comma would add a field to its lines: that VM is left out, and says so.
    EXPECT_EQ(run.out.find("nightly"), std::string::npos) << run.out;
    // stderr must be exactly these two lines, the library's warning and the tool's note, in this
    // order.
    EXPECT_EQ(run.err, "warning: NEXA_Service: Leaving out VM build, nightly: its name, UUID or configuration file "
                       "holds a comma or a control character.\n"
                       "nexa-cim: note: Signature was checked against " + access.path() +
                           " (--access-file) in this process; a broker's library checks it against its configured "
                           "file\n");
    // Two lines: the return value and the one out argument.
    EXPECT_EQ(count(run.out, "\n"), 2u) << run.out;
}

TEST(NexaCimTool, CallMethodAsJsonWithTypedArguments) {
    // The access file holds a hex value this time; the file's value is read as a number, not
    // compared as text.
    const AccessValueFile access("0x1234");
    // Input arguments are given as NAME=VALUE after the method name.
    const ToolRun run = runTool({"--json", "cm", servicePath(), "GetAdapterEvents", "AdapterName=hyhba1",
                                 "StartTime=2024-06-03 08:00:00", "--access-file", access.path()});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto json = nlohmann::json::parse(run.out);
    // In JSON, the return value and the out arguments sit under separate keys.
    EXPECT_EQ(json.at("returnValue"), 0);
    const auto& events = json.at("outArgs").at("AdapterEvents");
    ASSERT_EQ(events.size(), 2u) << run.out;
    // Two events come back; the first starts with a time after the StartTime given.
    EXPECT_EQ(events[0].get<std::string>().rfind("2024-06-03 08:33:20", 0), 0u) << run.out;
}

// The events are compared with StartTime as text: a date alone, ISO 8601's T
// or a CIM datetime would quietly match nothing, so the tool warns; the
// answer stays the library's.
TEST(NexaCimTool, CallMethodWarnsOfAStartTimeNotInTheMethodsFormat) {
    const AccessValueFile access("0x1234");
    // warned says whether the StartTime warning must appear.
    struct Case {
        std::string startTime;
        bool warned;
    };
    // Four near misses of "YYYY-MM-DD HH:MM:SS" warn; the exact form and an empty value do not.
    const Case cases[] = {
        {"2024-06-03", true},
        {"2024-06-03T08:00:00", true},
        {"20240603080000.000000+000", true},
        {"2024-06-03 08:00", true},
        {"2024-06-03 08:00:00", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.startTime);
        const ToolRun run = runTool({"cm", servicePath(), "GetAdapterEvents", "AdapterName=hyhba1",
                                     "StartTime=" + c.startTime, "--access-file", access.path()});
        // The call succeeds either way, since the tool only warns and passes the value on.
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_THAT(run.out, testing::HasSubstr("ReturnValue = 0;"));
        const std::string warning = "nexa-cim: warning: StartTime \"" + c.startTime +
                                    "\" is not in the method's format \"YYYY-MM-DD HH:MM:SS\"; it is passed on as given\n";
        // The first check wants the exact warning text when warned is set.
        EXPECT_EQ(run.err.find(warning) != std::string::npos, c.warned) << run.err;
        // The second catches any other StartTime warning where none is expected.
        EXPECT_EQ(run.err.find("warning: StartTime") != std::string::npos, c.warned) << run.err;
    }
}

TEST(NexaCimTool, CallMethodWithAGivenSignature) {
    // Cases of one call with different Signature values against the file's value 4711.
    const AccessValueFile access("4711");
    struct Case {
        std::string signature;
        int status;
        std::string part;
    };
    // 0x1267 is 4096 + 512 + 96 + 7 = 4711, so a hex Signature is compared as a number; 4712 fails
    // with status 1 as a rejected request.
    for (const Case& c : {Case{"Signature=4711", 0, "ReturnValue = 0;"},
                          Case{"Signature=0x1267", 0, "ReturnValue = 0;"},
                          Case{"Signature=4712", 1, "CMPI_RC_ERR_INVALID_PARAMETER: Invalid signature."}}) {
        SCOPED_TRACE(c.signature);
        const ToolRun run =
            runTool({"cm", servicePath(), "GetVMToDeviceMapping", c.signature, "--access-file", access.path()});
        EXPECT_EQ(run.status, c.status) << run.err;
        // The expected text may be on either stream, so both are searched together.
        EXPECT_NE((run.out + run.err).find(c.part), std::string::npos) << run.out << run.err;
    }
}

TEST(NexaCimTool, CallMethodRefusesWhatTheSchemaDoesNotDeclare) {
    // Each case has a mistake the tool finds in the schema before any call.
    const AccessValueFile access("4711");
    struct Case {
        std::vector<std::string> args;
        std::string part;
    };
    // "signature=2" after "Signature=1" is refused as given twice, so argument names are compared
    // without regard to case.
    const Case cases[] = {
        {{"NoSuchMethod"}, "has no method NoSuchMethod"},
        {{"GetAdapterEvents", "Adapter=hyhba1"}, "GetAdapterEvents has no input argument Adapter"},
        {{"GetAdapterEvents", "AdapterEvents=x"}, "has no input argument AdapterEvents"},
        // A mistyped access value is not echoed.
        {{"GetVMToDeviceMapping", "Signature=forty"}, "argument Signature: the value given is not an integer"},
        {{"GetVMToDeviceMapping", "Signature=-1"}, "is not an unsigned integer"},
        {{"GetVMToDeviceMapping", "Signature"}, "is not name=value"},
        {{"GetVMToDeviceMapping", "Signature=1", "signature=2"}, "given twice"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"cm", servicePath()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // --access-file is given, so any refusal comes from the argument checks, not from a
        // missing value.
        args.insert(args.end(), {"--access-file", access.path()});
        const ToolRun run = runTool(args);
        // Status 2 and empty standard output: the call was never made.
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find(c.part), std::string::npos) << run.err;
        // The mistyped value "forty" must not appear in any message.
        EXPECT_EQ(run.err.find("forty"), std::string::npos) << run.err;
    }
}

// As pywbemcli does: a class with one instance needs no path.
TEST(NexaCimTool, CallMethodOnTheOnlyInstanceOfAClass) {
    // NEXA_Service alone stands for the path, since the demo host has one instance of it.
    const AccessValueFile access("4711");
    // An empty StartTime is accepted without a warning, as the format test above shows.
    const ToolRun run = runTool({"cm", "NEXA_Service", "GetAdapterEvents", "AdapterName=hyhba1", "StartTime=",
                                 "--access-file", access.path()});
    ASSERT_EQ(run.status, 0) << run.err;
    // The answer starts with the return value, then the events from the demo host.
    EXPECT_EQ(run.out.rfind("ReturnValue = 0;\nAdapterEvents = {\"2024-06-03", 0), 0u) << run.out;
}

TEST(NexaCimTool, CallMethodWithoutAnAccessValueSaysWhy) {
    // A TempFile in the shared temp folder, made readable by others with 0644, so the tool must
    // refuse it.
    const TempFile readable("access-readable", "4711\n");
    ::chmod(readable.path().c_str(), 0644);
    // The second path names a file in a folder that does not exist.
    for (const std::string& file : {readable.path(), std::string("no-such-dir/access-value")}) {
        const ToolRun run = runTool({"cm", servicePath(), "GetVMToDeviceMapping", "--access-file", file});
        EXPECT_EQ(run.status, 2) << run.err;
        // Both are refused the same way, with the file named.
        EXPECT_NE(run.err.find("no access value for Signature: " + file), std::string::npos) << run.err;
        // The refused file's value must not appear in the message.
        EXPECT_EQ(run.err.find("4711"), std::string::npos) << run.err;
    }
}

// --access-file points the library in the tool's own process at the same
// file, so a call there proves only that file's value: the output says so,
// and a missing file comes with the commands that make it.
TEST(NexaCimTool, CallMethodSaysWhichFileTheValueWasCheckedAgainst) {
    // Its own folder, so missing and missingFolder surely do not exist.
    const nexa::test::PrivateFolder folder;
    const std::string missing = folder.path() + "/access-value";
    // One level deeper, so the suggested commands must make the folder too.
    const std::string missingFolder = folder.path() + "/conf/access-value";
    const AccessValueFile access("42");
    // The note that comes with every call checked against the --access-file file.
    const std::string note = "nexa-cim: note: Signature was checked against " + access.path() +
                             " (--access-file) in this process; a broker's library checks it against its configured "
                             "file\n";
    // Each case gives status and stderr lines; --quiet hides log lines, yet the tool's note and
    // hints still print.
    const struct {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::vector<std::string> errLines;
    } cases[] = {
        {"the file's value", {"--access-file", access.path()}, 0, {note}},
        {"another value, checked against the same file", {"Signature=43", "--access-file", access.path()}, 1,
         {note, "nexa-cim: request failed: CMPI_RC_ERR_INVALID_PARAMETER: Invalid signature.\n"}},
        {"no file to read", {"--access-file", missing}, 2,
         {"nexa-cim: make it with: umask 077; echo VALUE > " + missing + "\n"}},
        {"no folder either", {"--access-file", missingFolder}, 2,
         {"nexa-cim: make it with: umask 077; mkdir -p " + folder.path() + "/conf; echo VALUE > " + missingFolder +
          "\n"}},
        {"a value given, none in the library", {"Signature=42", "--access-file", missing}, 1,
         {"nexa-cim: the library has no access value in " + missing + "; make it with: umask 077; echo VALUE > " +
          missing + "\n"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // --quiet goes first, and the case's arguments follow the method name.
        std::vector<std::string> args{"--quiet", "cm", servicePath(), "GetVMToDeviceMapping"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ToolRun run = runTool(args);
        EXPECT_EQ(run.status, c.status) << run.err;
        // Each expected line must be somewhere in stderr; other lines may sit between them.
        for (const auto& line : c.errLines) EXPECT_THAT(run.err, testing::HasSubstr(line));
    }
}

// ---- property lists ------------------------------------------------------------

struct PropertiesCase {
    const char* name;
    // The expected names beyond the four keys, which the test adds itself.
    std::vector<std::string> args;  // ei NEXA_FCAdapter --json is added
    std::vector<std::string> expected;
};

// Lets gtest name the parameter by the case name instead of dumping its bytes.
void PrintTo(const PropertiesCase& c, std::ostream* os) { *os << c.name; }

// ---- raise: an event line to a provider's FIFO ---------------------------------

TEST(NexaCimTool, RaiseSendsOneLineToTheFifoAndSaysWhyWhenItCannot) {
    // mkdtemp replaces the XXXXXX in place, writing through data() of the non-const string.
    std::string folder = testing::TempDir() + "nexa-raise-XXXXXX";
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    const std::string fifo = folder + "/events";
    // A FIFO only the owner may use, as the tool's event target.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The case without --events must not find a FIFO in the inherited environment.
    ASSERT_EQ(unsetenv("NEXA_SIM_EVENTS"), 0);
    {
        // A non-blocking reader opened first, so that the tool's open for writing finds a reader
        // and the open here does not wait for a writer.
        const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(reader, 0);
        // The event is hyhba1,1600000000,7 and is written as one line.
        const ToolRun run = runTool({"raise", "hyhba1,1600000000,7", "--events", fifo});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, "");
        char buf[64] = {};
        // 19 characters of the event plus its newline make 20 bytes; the buffer's last byte stays
        // zero so STREQ sees a terminated string.
        EXPECT_EQ(read(reader, buf, sizeof buf - 1), 20);
        EXPECT_STREQ(buf, "hyhba1,1600000000,7\n");
        // After this close no process reads the FIFO, which the last case below relies on.
        close(reader);
    }
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* message;
    };
    // A non-numeric TIME and a missing FIFO are bad input (status 2); a FIFO with no reader is a
    // failed delivery (status 1).
    const Case cases[] = {
        {{"raise", "hyhba1,soon,7", "--events", fifo}, 2, "TIME is not a decimal number"},
        {{"raise", "hyhba1,1600000000,7"}, 2, "no FIFO: give --events FIFO or set NEXA_SIM_EVENTS"},
        {{"raise", "hyhba1,1600000000,7", "--events", fifo}, 1, "no process reads"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const ToolRun run = runTool(c.args);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_THAT(run.err, testing::HasSubstr(c.message));
    }
    // The FIFO and then its folder are removed, in that order, since rmdir needs an empty folder.
    std::remove(fifo.c_str());
    rmdir(folder.c_str());
}

// Parameterised over PropertiesCase; each case is one way of writing a property list.
class NexaCimToolProperties : public testing::TestWithParam<PropertiesCase> {};

TEST_P(NexaCimToolProperties, ListOnlyTheKeysAndTheListedOnes) {
    const PropertiesCase& c = GetParam();
    std::vector<std::string> args = c.args;
    // --json is inserted in front of all the case's arguments.
    args.insert(args.begin(), "--json");
    // The verb and class are added only if the case does not name the verb itself, as
    // AfterTheSubcommand does.
    if (std::find(args.begin(), args.end(), "ei") == args.end()) args.insert(args.end(), {"ei", "NEXA_FCAdapter"});
    const ToolRun run = runTool(args);
    ASSERT_EQ(run.status, 0) << run.err;
    // ordered_json keeps the printed order, though the check below ignores it.
    const auto json = nlohmann::ordered_json::parse(run.out);
    // Two instances, so the list must not have turned the verb or the class into something else.
    ASSERT_EQ(json.size(), 2u) << run.out;
    // The four keys of NEXA_FCAdapter come in every answer, whatever the list holds.
    std::vector<std::string> expected{"CreationClassName", "SystemCreationClassName", "SystemName", "DeviceID"};
    expected.insert(expected.end(), c.expected.begin(), c.expected.end());
    for (const auto& instance : json) {
        std::vector<std::string> names;
        for (const auto& [name, value] : instance.at("properties").items()) names.push_back(name);
        // Order-free: each instance must have exactly the keys and the case's names, no more.
        EXPECT_THAT(names, testing::UnorderedElementsAreArray(expected));
    }
}

// An empty list, however written, asks for the keys only; the subcommand
// after it is still the subcommand.
INSTANTIATE_TEST_SUITE_P(
    Lists, NexaCimToolProperties,
    testing::Values(PropertiesCase{"Comma", {"--properties", ","}, {}},
                    PropertiesCase{"Commas", {"--properties", ",,,"}, {}},
                    PropertiesCase{"Empty", {"--properties", ""}, {}},
                    PropertiesCase{"EmptyAfterEquals", {"--properties="}, {}},
                    PropertiesCase{"AfterTheSubcommand", {"ei", "--properties", ",", "NEXA_FCAdapter"}, {}},
                    PropertiesCase{"EmptyNamesSkipped", {"--properties", ",Name,,PortSpeed,"}, {"Name", "PortSpeed"}},
                    PropertiesCase{"BlanksTrimmed", {"--properties", " Name , PortSpeed\t"}, {"Name", "PortSpeed"}},
                    PropertiesCase{"Repeated", {"--properties", "Name", "--properties", "PortSpeed"}, {"Name", "PortSpeed"}}),
    [](const testing::TestParamInfo<PropertiesCase>& info) { return std::string(info.param.name); });

// ---- log lines on stderr ------------------------------------------------------

// The lines of stderr that look like mirrored log lines, by priority name.
std::vector<std::string> logLines(const std::string& err, const std::string& priority) {
    // Collects the lines starting with "priority: " and strips that prefix, e.g. "err: uid
    // unreadable" under "err" becomes "uid unreadable".
    std::vector<std::string> lines;
    std::istringstream in(err);
    // A line with another priority or with the tool's own "nexa-cim:" prefix is skipped.
    for (std::string line; std::getline(in, line);)
        if (line.rfind(priority + ": ", 0) == 0) lines.push_back(line.substr(priority.size() + 2));
    return lines;
}

// One --log setting and the stderr it must give.
struct LogCase {
    const char* name;
    std::vector<std::string> args;
    // The priorities whose lines may appear; all others must be absent.
    std::vector<std::string> shownPriorities;
    // Lines that must appear, each with its priority prefix.
    std::vector<std::string> expectedLines;  // "priority: text"
    // Whether the factories' trace line must appear; in the cases below only debug shows it.
    bool factoryTrace;  // the instance factories' standard-error line
};

class NexaCimToolLog : public testing::TestWithParam<LogCase> {};

// The answer must be the same two instances at every level; only stderr changes.
TEST_P(NexaCimToolLog, PrintsLinesAtTheLevelOrMoreSevere) {
    const LogCase& c = GetParam();
    std::vector<std::string> args = c.args;
    // The case's options come before the verb and class added here.
    args.insert(args.end(), {"ei", "NEXA_FCAdapter"});
    const ToolRun run = runTool(args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(count(run.out, "instance of NEXA_FCAdapter {"), 2u) << run.out;
    // Each priority is copied into a std::string so that logLines can build its prefix.
    for (const std::string priority : {"emerg", "alert", "crit", "err", "warning", "notice", "info", "debug"}) {
        const bool shown = std::find(c.shownPriorities.begin(), c.shownPriorities.end(), priority) !=
                           c.shownPriorities.end();
        // Shown priorities are not required to have lines; hidden ones must have none.
        if (!shown) {
            EXPECT_THAT(logLines(run.err, priority), testing::IsEmpty()) << priority;
        }
    }
    // Each expected line is searched with its newline, so it must be a whole line end.
    for (const auto& line : c.expectedLines) EXPECT_NE(run.err.find(line + "\n"), std::string::npos) << line;
    // Counted as a substring because the trace line may occur more than once.
    EXPECT_EQ(count(run.err, "--- _Create_InstanceMI() PN6kelInt10CmpiBaseMIE\n") > 0, c.factoryTrace) << run.err;
}

// Cases: debug shows all eight priorities, info hides debug, err keeps the four most severe, no
// --log at all shows errors, --quiet shows none, and error and warn are accepted as aliases.
INSTANTIATE_TEST_SUITE_P(
    Levels, NexaCimToolLog,
    testing::Values(
        LogCase{"Debug", {"--log", "debug"}, {"emerg", "alert", "crit", "err", "warning", "notice", "info", "debug"},
                {"debug: Loading NEXA_InstanceMI", "debug: Loading NEXA_FCAdapter",
                 "debug: NEXA_InstanceMI::setClassName - className: NEXA_FCAdapter"},
                true},
        LogCase{"Info", {"--log", "info"}, {"emerg", "alert", "crit", "err", "warning", "notice", "info"}, {}, false},
        // A host whose adapter's UID cannot be read, so that there is an
        // error line to show, besides the lines of lower priority to hide.
        LogCase{"Err",
                {"--host", NEXA_SOURCE_DIR "/tests/tools/err-fault-host.json", "--log", "err"},
                {"emerg", "alert", "crit", "err"},
                {"err: Exception in populateObjectSpecificProperties() : uid unreadable"},
                false},
        LogCase{"None", {}, {}, {}, false},
        // Without --log the error lines show: they say why an answer lacks something.
        LogCase{"ErrorsByDefault",
                {"--host", NEXA_SOURCE_DIR "/tests/tools/err-fault-host.json"},
                {"emerg", "alert", "crit", "err"},
                {"err: Exception in populateObjectSpecificProperties() : uid unreadable"},
                false},
        LogCase{"Quiet", {"--host", NEXA_SOURCE_DIR "/tests/tools/err-fault-host.json", "--quiet"}, {}, {}, false},
        LogCase{"ErrorAlias",
                {"--host", NEXA_SOURCE_DIR "/tests/tools/err-fault-host.json", "--log", "error"},
                {"emerg", "alert", "crit", "err"},
                {"err: Exception in populateObjectSpecificProperties() : uid unreadable"},
                false},
        LogCase{"WarnAlias", {"--log", "warn"}, {"emerg", "alert", "crit", "err", "warning"}, {}, false}),
    [](const testing::TestParamInfo<LogCase>& info) { return std::string(info.param.name); });

// ---- faults from the host file ------------------------------------------------

// hyhba2's UID query fails and the driver record of hyhba3's driver cannot be
// read: each loses what that step fills, the other adapters stay intact.
TEST(NexaCimTool, HostFileFaultsFailOneStepOfOneInstance) {
    // hyhba2's UID query fails; the sysinfo fault names node 2115 at path qlb, which is hyhba3's
    // driver, so only hyhba3 loses the driver record.
    const TempFile host("nexa-cim-faults.json", R"({
        "hostName": "faults.example.org",
        "adapters": [
            {"name": "hyhba1", "kind": "fc", "uid": "fc.1:1", "driver": {"name": "qla", "version": "1.0"}},
            {"name": "hyhba2", "kind": "fc", "uid": "fc.2:2", "driver": {"name": "qla", "version": "1.0"}},
            {"name": "hyhba3", "kind": "fc", "uid": "fc.3:3", "driver": {"name": "qlb", "version": "2.0"}}],
        "faults": {"queries": [{"query": "GetUid", "object": "hyhba2", "message": "uid unreadable"}],
                   "sysinfo": [{"node": 2115, "path": ["qlb"], "message": "driver record unreadable"}]}
    })");
    // --log err to see the two failures, --json to check each property.
    const ToolRun run = runTool({"--host", host.path(), "--log", "err", "--json", "ei", "NEXA_FCAdapter"});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto json = nlohmann::json::parse(run.out);
    // Three instances: a failed step leaves its instance in the answer.
    ASSERT_EQ(json.size(), 3u) << run.out;
    const auto& first = json[0].at("properties");
    const auto& second = json[1].at("properties");
    const auto& third = json[2].at("properties");
    // hyhba1 has neither fault and keeps both values.
    EXPECT_EQ(first.value("AdapterUid", ""), "fc.1:1");
    EXPECT_EQ(first.value("DriverVersion", ""), "1.0");
    EXPECT_EQ(second.value("DeviceID", ""), "hyhba2");
    // hyhba2 lacks only AdapterUid; its driver version still comes through.
    EXPECT_FALSE(second.contains("AdapterUid")) << second.dump();
    EXPECT_EQ(second.value("DriverVersion", ""), "1.0");
    EXPECT_EQ(third.value("DeviceID", ""), "hyhba3");
    // hyhba3 lacks only the driver version.
    EXPECT_FALSE(third.contains("DriverVersion")) << third.dump();
    // The two err lines come in the adapters' order; the second is matched loosely since the
    // method named in it may differ.
    EXPECT_THAT(logLines(run.err, "err"),
                testing::ElementsAre("Exception in populateObjectSpecificProperties() : uid unreadable",
                                     testing::AllOf(testing::StartsWith("Exception in "),
                                                    testing::HasSubstr("driver record unreadable"))));
    // With --log err no debug lines appear.
    EXPECT_THAT(logLines(run.err, "debug"), testing::IsEmpty());
}

// ---- what a client sees --------------------------------------------------------

constexpr const char* kUidFaultHost = R"({
    "hostName": "view.example.org",
    "adapters": [
        {"name": "hyhba1", "kind": "fc", "uid": "fc.1:1", "driver": {"name": "qla", "version": "1.0"}},
        {"name": "hyhba2", "kind": "fc", "uid": "fc.2:2", "driver": {"name": "qla", "version": "1.0"}}],
    "faults": {"queries": [{"query": "GetUid", "object": "hyhba2", "message": "uid unreadable"}]}
})";

// In the order the tool printed them.
std::vector<std::string> propertyNames(const nlohmann::ordered_json& instance) {
    // Takes the names of one instance's "properties" object in the order the JSON holds them.
    std::vector<std::string> names;
    // Order is kept only because the argument is ordered_json.
    for (const auto& [name, value] : instance.at("properties").items()) names.push_back(name);
    return names;
}

// kUidFaultHost has two FC adapters, and only hyhba2's UID query fails.
TEST(NexaCimTool, AllPropertiesShowsUnsetOnesAsNull) {
    const TempFile host("nexa-cim-view.json", kUidFaultHost);
    // --all-properties lists every property the class declares, even unset ones.
    const ToolRun run = runTool({"--host", host.path(), "--json", "--all-properties", "ei", "NEXA_FCAdapter"});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto json = nlohmann::ordered_json::parse(run.out);
    ASSERT_EQ(json.size(), 2u) << run.out;
    const auto& intact = json[0].at("properties");
    const auto& failed = json[1].at("properties");
    EXPECT_EQ(intact.at("AdapterUid"), "fc.1:1");
    ASSERT_TRUE(failed.contains("AdapterUid")) << failed.dump();
    // The failed UID shows as JSON null rather than being left out.
    EXPECT_TRUE(failed.at("AdapterUid").is_null());
    EXPECT_EQ(failed.at("DriverVersion"), "1.0");
    // Both show every property of the class; the provider's come first.
    EXPECT_THAT(propertyNames(json[1]), testing::UnorderedElementsAreArray(propertyNames(json[0])));
    const auto names = propertyNames(json[1]);
    // Gives a name's index in the printed order, or the length when absent.
    const auto at = [&](const char* name) { return std::find(names.begin(), names.end(), name) - names.begin(); };
    // On the failed instance DriverVersion, set by the provider, comes before the unset
    // AdapterUid.
    EXPECT_LT(at("DriverVersion"), at("AdapterUid"));
    // Vendor comes from the PCI device, which this host lacks, so it is null even on the intact
    // instance.
    EXPECT_TRUE(intact.at("Vendor").is_null());  // no PCI device in this host

    const ToolRun mof = runTool({"--host", host.path(), "--all-properties", "ei", "NEXA_FCAdapter"});
    ASSERT_EQ(mof.status, 0) << mof.err;
    // In MOF an unset property prints as NULL; AdapterUid is unset on one instance, Vendor on
    // both, giving counts 1 and 2.
    EXPECT_EQ(count(mof.out, "    AdapterUid = NULL;\n"), 1u) << mof.out;
    EXPECT_EQ(count(mof.out, "    Vendor = NULL;\n"), 2u) << mof.out;

    const ToolRun plain = runTool({"--host", host.path(), "ei", "NEXA_FCAdapter"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    // Without the option no NULL appears and unset properties are left out.
    EXPECT_EQ(plain.out.find("NULL"), std::string::npos) << plain.out;
    // AdapterUid once: only the intact instance has it.
    EXPECT_EQ(count(plain.out, "AdapterUid"), 1u) << plain.out;
}

// The property list names AdapterUid before DriverVersion on purpose.
TEST(NexaCimTool, AllPropertiesKeepsToThePropertyList) {
    const TempFile host("nexa-cim-view-list.json", kUidFaultHost);
    // gi on hyhba2, the adapter whose UID query fails.
    const ToolRun run = runTool({"--host", host.path(), "--json", "--all-properties", "--properties",
                                 "AdapterUid,DriverVersion", "gi",
                                 R"(NEXA_FCAdapter.CreationClassName="NEXA_FCAdapter",SystemCreationClassName="NEXA_HostComputerSystem",SystemName="view.example.org",DeviceID="hyhba2")"});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto json = nlohmann::ordered_json::parse(run.out);
    ASSERT_EQ(json.size(), 1u) << run.out;
    // Keys first, then the set property, then the unset one: the list's own order is not kept.
    EXPECT_THAT(propertyNames(json[0]),
                testing::ElementsAre("CreationClassName", "SystemCreationClassName", "SystemName", "DeviceID",
                                     "DriverVersion", "AdapterUid"));
    // The listed but unset AdapterUid appears as null.
    EXPECT_TRUE(json[0].at("properties").at("AdapterUid").is_null());
    EXPECT_EQ(json[0].at("properties").at("DriverVersion"), "1.0");
}

// ---- association verbs -----------------------------------------------------------

struct AssociationCase {
    const char* name;
    // The verb first, then its options; the test puts the adapter's path between them.
    std::vector<std::string> args;  // after the verb and the adapter's path
    // The class of each answered path, in the order answered; empty means no answer.
    std::vector<std::string> classes;  // of the answered paths or instances, in order
};

void PrintTo(const AssociationCase& c, std::ostream* os) { *os << c.name; }

class NexaCimToolAssociations : public testing::TestWithParam<AssociationCase> {};

// From FC adapter hyhba1 of the demo host, with --json so the answer reads
// the same for the name and the instance verbs.
TEST_P(NexaCimToolAssociations, AnswerFromOneAdapter) {
    const AssociationCase& c = GetParam();
    // --json first so names and instances both give a path string to check.
    std::vector<std::string> args{"--json", c.args.front(), adapterPath("hyhba1")};
    args.insert(args.end(), c.args.begin() + 1, c.args.end());
    const ToolRun run = runTool(args);
    ASSERT_EQ(run.status, 0) << run.err;
    const auto json = nlohmann::json::parse(run.out);
    std::vector<std::string> classes;
    for (const auto& item : json) {
        // Name verbs give bare strings; instance verbs give objects with a "path" field.
        const std::string path = item.is_string() ? item.get<std::string>() : item.at("path").get<std::string>();
        // The class name sits between the first ':' and the first '.', e.g.
        // "root/cimv2:NEXA_FCAdapterStats.InstanceID=..." gives NEXA_FCAdapterStats.
        classes.push_back(path.substr(path.find(':') + 1, path.find('.') - path.find(':') - 1));
    }
    // Compared as vectors, so count and order must both match.
    EXPECT_EQ(classes, c.classes) << run.out;
}

// Associator and reference verbs from hyhba1, with filters that keep or drop the one answer; a
// role or class of neither end answers nothing.
INSTANTIATE_TEST_SUITE_P(
    Verbs, NexaCimToolAssociations,
    testing::Values(AssociationCase{"Associators", {"ai"}, {"NEXA_FCAdapterStats"}},
                    AssociationCase{"AssociatorNames", {"ain"}, {"NEXA_FCAdapterStats"}},
                    AssociationCase{"ResultClassOfNeitherEnd", {"ain", "--result-class", "NEXA_FCoEAdapterStats"}, {}},
                    AssociationCase{"ResultRole", {"ai", "--result-role", "Stats"}, {"NEXA_FCAdapterStats"}},
                    AssociationCase{"AssocClass", {"ain", "--assoc-class", "NEXA_ElementStatisticalData"},
                                    {"NEXA_FCAdapterStats"}},
                    AssociationCase{"References", {"ri"}, {"NEXA_FCAdapterStatisticalData"}},
                    AssociationCase{"ReferenceNamesByRole", {"rin", "--role", "ManagedElement"},
                                    {"NEXA_FCAdapterStatisticalData"}},
                    AssociationCase{"ReferenceNamesOtherRole", {"rin", "--role", "Stats"}, {}}),
    [](const testing::TestParamInfo<AssociationCase>& info) { return std::string(info.param.name); });

// ---- errors --------------------------------------------------------------------

struct ErrorCase {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::vector<std::string> messageParts;
    // When set, written to a file that is passed with --host.
    const char* hostText = nullptr;
    // When set, the tool's standard input.
    const char* input = nullptr;
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

class NexaCimToolError : public testing::TestWithParam<ErrorCase> {};

TEST_P(NexaCimToolError, ExitsNonZeroWithAPlainMessage) {
    const ErrorCase& c = GetParam();
    std::vector<std::string> args = c.args;
    // A TempFile only when the case has host text; it lives until the end of the test.
    std::optional<TempFile> host;
    if (c.hostText) {
        host.emplace(std::string(c.name) + ".json", c.hostText);
        // --host goes after the case's arguments.
        args.insert(args.end(), {"--host", host->path()});
    }
    // Standard input only when the case gives some, else the test's own.
    const ToolRun run = c.input ? runTool(args, std::string(c.input)) : runTool(args);
    EXPECT_EQ(run.status, c.status) << run.err;
    // No error case may print anything on standard output.
    EXPECT_EQ(run.out, "");
    // Each part must appear; an empty list (NoVerb) checks the status only.
    for (const auto& part : c.messageParts) EXPECT_NE(run.err.find(part), std::string::npos) << run.err;
}

// Status 2 means bad input, including a missing host file or an unserved namespace; 1 means a
// failed request or write; 3 means the provider library is missing or unusable.
INSTANTIATE_TEST_SUITE_P(
    Errors, NexaCimToolError,
    testing::Values(
        ErrorCase{"UnknownClass", {"ei", "NEXA_Foo"}, 2, {"unknown class NEXA_Foo"}},
        ErrorCase{"UnknownClassInPath", {"gi", "NEXA_Foo.DeviceID=\"x\""}, 2, {"unknown class NEXA_Foo"}},
        ErrorCase{"UnterminatedValue", {"gi", "NEXA_FCAdapter.DeviceID=\"hyhba1"}, 2,
                  {"malformed object path", "unterminated"}},
        ErrorCase{"BareWord", {"gi", "NEXA_FCAdapter.DeviceID=hyhba1"}, 2, {"malformed object path", "quoted"}},
        ErrorCase{"PathWhereClassExpected", {"ei", "NEXA_FCAdapter.DeviceID=\"hyhba1\""}, 2, {"class name"}},
        ErrorCase{"HostFileSyntax", {"ei", "NEXA_FCAdapter"}, 2,
                  {"cannot use host file", "HostFileSyntax.json", "line 1"}, R"({"hostName": "x", "adapters": [)"},
        ErrorCase{"HostFileUnknownField", {"ei", "NEXA_FCAdapter"}, 2,
                  {"cannot use host file", "HostFileUnknownField.json", "/adapters/0"},
                  R"({"hostName": "x", "adapters": [{"name": "a", "knd": "fc"}]})"},
        ErrorCase{"HostFileUnknownQuery", {"ei", "NEXA_FCAdapter"}, 2,
                  {"cannot use host file", "/faults/queries/0/query", "unknown host query \"GetUUID\""},
                  R"({"faults": {"queries": [{"query": "GetUUID", "message": "m"}]}})"},
        ErrorCase{"HostFileNumberOverflow", {"ei", "NEXA_FCAdapter"}, 2,
                  {"cannot use host file", "HostFileNumberOverflow.json", "line 1, column 18",
                   "number overflow parsing '1e999'"},
                  R"({"hostName": 1e999})"},
        // Both would print the same object path.
        ErrorCase{"HostFileNamesGivingOneKey", {"ein", "NEXA_FCAdapter"}, 2,
                  {"cannot use host file", "/adapters/1/name", "gives the same key as \"hyhba0\""},
                  R"({"adapters": [{"name": "hyhba0", "kind": "fc"}, {"name": "hyhba0 ", "kind": "fc"}]})"},
        ErrorCase{"HostFileDuplicateKey", {"ein", "NEXA_FCAdapter"}, 2,
                  {"cannot use host file", "/adapters/0/uid", "duplicate field"},
                  R"({"adapters": [{"name": "hyhba0", "kind": "fc", "uid": "fc.1:1", "uid": "fc.2:2"}]})"},
        // An empty value is not taken for "not given".
        ErrorCase{"EmptyHost", {"--host", "", "ein", "NEXA_FCAdapter"}, 2, {"--host: needs a file name"}},
        ErrorCase{"EmptyHostAfterEquals", {"--host=", "ein", "NEXA_FCAdapter"}, 2, {"--host: needs a file name"}},
        ErrorCase{"EmptyLibrary", {"--library", "", "ein", "NEXA_FCAdapter"}, 2, {"--library: needs a library path"}},
        ErrorCase{"EmptyNamespace", {"ein", "NEXA_FCAdapter", "--namespace", ""}, 2, {"--namespace: needs a namespace"}},
        ErrorCase{"HostFileMissing", {"ei", "NEXA_FCAdapter", "--host", "no-such-dir/host.json"}, 2,
                  {"cannot use host file", "no-such-dir/host.json"}},
        ErrorCase{"LibraryMissing", {"ei", "NEXA_FCAdapter", "--library", "no-such-dir/libx.so"}, 3,
                  {"provider library not found", "no-such-dir/libx.so"}},
        // A shared object that loads but holds none of the providers.
        ErrorCase{"LibraryNotOurs", {"ei", "NEXA_FCAdapter", "--library", NEXA_LIBRARY_DIR "/libnexa_platform.so"}, 3,
                  {"nexa-cim: " NEXA_LIBRARY_DIR "/libnexa_platform.so is not the NEXA provider library (it has no "
                   "NEXA_Service_Create_MethodMI); give the path of libnexa_providers.so\n"}},
        ErrorCase{"LibraryNotLoadable", {"ei", "NEXA_FCAdapter", "--library", NEXA_SOURCE_DIR "/README.md"}, 3,
                  {"nexa-cim: cannot load provider library " NEXA_SOURCE_DIR "/README.md: "}},
        // The library serves no instances of the host system class.
        ErrorCase{"RequestFailed", {"ein", "NEXA_HostComputerSystem"}, 1,
                  {"request failed: CMPI_RC_ERR_NOT_SUPPORTED"}},
        ErrorCase{"NoVerb", {"--json"}, 2, {}},
        ErrorCase{"AssociatorsOfAClass", {"ai", "NEXA_FCAdapter"}, 2, {"ai needs an object path with keys"}},
        ErrorCase{"AllPropertiesOfReferenceNames", {"--all-properties", "rin", "NEXA_FCAdapter.DeviceID=\"x\""}, 2,
                  {"--all-properties"}},
        ErrorCase{"AllPropertiesOfNames", {"--all-properties", "ein", "NEXA_FCAdapter"}, 2, {"--all-properties"}},
        ErrorCase{"DumpHostOutputUnwritable", {"dump-host", "--output", "no-such-dir/host.json"}, 1,
                  {"cannot write no-such-dir/host.json"}},
        ErrorCase{"DumpHostEmptyOutput", {"dump-host", "--output", ""}, 2, {"--output: needs a file name"}},
        ErrorCase{"DumpHostUnusableHostFile", {"dump-host"}, 2, {"cannot use host file", "/adapters/0"},
                  R"({"adapters": [{"name": "a"}]})"},
        ErrorCase{"UnknownLogLevel", {"--log", "verbose", "ei", "NEXA_FCAdapter"}, 2, {"--log", "verbose"}},
        ErrorCase{"QuietAndLog", {"--quiet", "--log", "err", "ei", "NEXA_FCAdapter"}, 2, {"--log excludes --quiet"}},
        // Paths as users type them: what to change.
        ErrorCase{"BlankInPath", {"gi", "NEXA_FCAdapter.DeviceID = \"hyhba1\""}, 2,
                  {"at column 24: a blank outside a quoted value; remove it\n"}},
        ErrorCase{"UnquotedValueInPath", {"gi", "NEXA_FCAdapter.DeviceID=hyhba1"}, 2,
                  {"value 'hyhba1' must be quoted: DeviceID=\"hyhba1\" (in a shell, put the whole path in single "
                   "quotes)\n"}},
        ErrorCase{"UnterminatedSingleQuote", {"gi", "NEXA_FCAdapter.DeviceID='hyhba1"}, 2,
                  {"unterminated quoted value of key DeviceID; close it with '\n"}},
        ErrorCase{"HostWithoutNamespace", {"gi", "http://host:5988:NEXA_FCAdapter.DeviceID=\"hyhba1\""}, 2,
                  {"name the namespace after the host, as in host:5988/root/cimv2:CLASS\n"}},
        // Keys the class does not have, or lacks: named with the class's keys.
        ErrorCase{"NonKeyInPath", {"gi", "NEXA_FCAdapter.Name=\"hyhba1\""}, 1,
                  {"nexa-cim: request failed: CMPI_RC_ERR_NOT_FOUND: Instance not found\n",
                   "nexa-cim: NEXA_FCAdapter has the keys SystemCreationClassName, SystemName, CreationClassName, "
                   "DeviceID; Name is none of them; the path lacks SystemCreationClassName, SystemName, "
                   "CreationClassName, DeviceID\n"}},
        ErrorCase{"KeysMissingFromPath", {"gi", "NEXA_FCAdapter.DeviceID=\"hyhba1\""}, 1,
                  {"nexa-cim: NEXA_FCAdapter has the keys SystemCreationClassName, SystemName, CreationClassName, "
                   "DeviceID; the path lacks SystemCreationClassName, SystemName, CreationClassName\n"}},
        // Arguments checked against the method before the call; no access value is read for that.
        ErrorCase{"MethodArgumentMissing", {"cm", "NEXA_Service", "GetAdapterEvents", "AdapterName=hyhba1"}, 2,
                  {"nexa-cim: GetAdapterEvents needs the argument StartTime (string); give it as StartTime=VALUE\n"}},
        ErrorCase{"MethodArgumentsMissing", {"cm", "NEXA_Service", "GetAdapterEvents"}, 2,
                  {"nexa-cim: GetAdapterEvents needs the arguments AdapterName (string), StartTime (string); give "
                   "each as NAME=VALUE\n"}},
        ErrorCase{"MethodOfAnotherClass", {"cm", "NEXA_FCAdapter", "GetAdapterEvents"}, 2,
                  {"nexa-cim: class NEXA_FCAdapter has no method GetAdapterEvents\n"}},
        // A folder, or standard input that is no host description.
        ErrorCase{"HostIsAFolder", {"ein", "NEXA_FCAdapter", "--host", NEXA_SOURCE_DIR "/examples"}, 2,
                  {"nexa-cim: cannot use host file: " NEXA_SOURCE_DIR "/examples: is a folder, not a host description\n"}},
        ErrorCase{"DumpHostOfAFolder", {"dump-host", "--host", NEXA_SOURCE_DIR "/examples"}, 2,
                  {"is a folder, not a host description\n"}},
        ErrorCase{"HostFromStandardInputMalformed", {"--host", "-", "ein", "NEXA_FCAdapter"}, 2,
                  {"nexa-cim: cannot use host description: standard input: parse error at line 1"}, nullptr,
                  R"({"hostName": )"},
        // The Linux host, spelt as people write the system's name.
        ErrorCase{"HostLinuxCapitalised", {"--host", "Linux", "ein", "NEXA_FCAdapter"}, 2,
                  {"nexa-cim: cannot use host file: Linux: cannot open the host description; did you mean --host "
                   "linux?\n"}},
        ErrorCase{"HostLinuxFolderCapitalised", {"--host", "LINUX:captured", "ein", "NEXA_FCAdapter"}, 2,
                  {"; did you mean --host linux:captured?\n"}},
        // Namespaces the library does not serve, found by whichever verb.
        ErrorCase{"NamespaceNotServed", {"--namespace", "bogus", "ein", "NEXA_FCAdapter"}, 2,
                  {"nexa-cim: request failed: CMPI_RC_ERR_INVALID_NAMESPACE: invalid namespace \"bogus\"\n"}},
        ErrorCase{"NamespaceNotServedInPath", {"gi", "bogus:NEXA_FCAdapter.DeviceID=\"hyhba1\""}, 2,
                  {"nexa-cim: request failed: CMPI_RC_ERR_INVALID_NAMESPACE: invalid namespace \"bogus\"\n"}},
        ErrorCase{"NamespaceNotServedByCheckSchema", {"--namespace", "bogus", "check-schema"}, 2,
                  {"nexa-cim: request failed: CMPI_RC_ERR_INVALID_NAMESPACE: invalid namespace \"bogus\"\n"}},
        ErrorCase{"NamespaceNotServedByMethod", {"--namespace", "bogus", "cm", "NEXA_Service", "GetVMToDeviceMapping"}, 2,
                  {"nexa-cim: request failed: CMPI_RC_ERR_INVALID_NAMESPACE: invalid namespace \"bogus\"\n"}},
        ErrorCase{"NamespaceNotServedByWatch", {"--namespace", "bogus", "watch"}, 2,
                  {"nexa-cim: subscription failed: CMPI_RC_ERR_INVALID_NAMESPACE: invalid namespace \"bogus\"\n"}},
        // An unknown class is bad input wherever it is named.
        ErrorCase{"UnknownResultClass", {"ain", "NEXA_FCAdapter.DeviceID=\"x\"", "--result-class", "NEXA_Foo"}, 2,
                  {"nexa-cim: unknown class NEXA_Foo\n"}},
        ErrorCase{"UnknownAssocClass", {"ai", "NEXA_FCAdapter.DeviceID=\"x\"", "--assoc-class", "NEXA_Foo"}, 2,
                  {"nexa-cim: unknown class NEXA_Foo\n"}},
        // The host name cannot be read, so no indication can be built.
        ErrorCase{"WatchEventNotDelivered", {"watch", "--event", "hyhba1,1600000000,7", "--timeout", "1"}, 1,
                  {"err: Failed to build indication : host name unreadable\n",
                   "nexa-cim: event hyhba1,1600000000,7 was not delivered: no indication came within 1 s"},
                  R"({"adapters": [{"name": "hyhba1", "kind": "fc"}],
                      "faults": {"queries": [{"query": "GetHostName", "message": "host name unreadable"}]}})"}),
    [](const testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

// ---- what users type, accepted --------------------------------------------------

struct AcceptedCase {
    const char* name;
    std::vector<std::string> args;
    // A substring the answer must hold.
    std::string outPart;  // a line of the answer
    // When empty, stderr must be completely empty; otherwise it must hold this line with its
    // newline.
    std::string errLine;  // a line stderr must hold; empty: stderr stays empty
    // Standard input for the tool, when set.
    std::optional<std::string> input = std::nullopt;
};

void PrintTo(const AcceptedCase& c, std::ostream* os) { *os << c.name; }

class NexaCimToolAccepted : public testing::TestWithParam<AcceptedCase> {};

TEST_P(NexaCimToolAccepted, AnswersAndSaysWhatItIgnored) {
    const AcceptedCase& c = GetParam();
    // c.input may be empty, in which case the tool keeps the test's standard input.
    const ToolRun run = runTool(c.args, c.input);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_THAT(run.out, testing::HasSubstr(c.outPart));
    // Empty errLine means the accepted input gave no warning at all.
    if (c.errLine.empty())
        EXPECT_EQ(run.err, "");
    else
        EXPECT_THAT(run.err, testing::HasSubstr(c.errLine + "\n"));
}

// The full key path of hyhba1 with the demo host's name written out, used by the accepted-input
// cases.
constexpr const char* kAdapterKeys =
    R"(NEXA_FCAdapter.CreationClassName="NEXA_FCAdapter",SystemCreationClassName="NEXA_HostComputerSystem",SystemName="hykhost01.lab.local",DeviceID="hyhba1")";
// The same keys quoted with single quotes, which the tool accepts too.
constexpr const char* kAdapterKeysSingleQuoted =
    "NEXA_FCAdapter.CreationClassName='NEXA_FCAdapter',SystemCreationClassName='NEXA_HostComputerSystem',"
    "SystemName='hykhost01.lab.local',DeviceID='hyhba1'";

// Reads a whole file into a string, or gives "" when it cannot be opened.
std::string readFile(const std::string& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Paths as other clients write them, option spellings, and names that only warn: each must still
// answer with status 0.
INSTANTIATE_TEST_SUITE_P(
    Inputs, NexaCimToolAccepted,
    testing::Values(
        // Paths copied from WBEM clients: scheme, host and port are ignored.
        AcceptedCase{"HostAndPort", {"gi", std::string("127.0.0.1:5988/root/cimv2:") + kAdapterKeys},
                     "    DeviceID = \"hyhba1\";\n", ""},
        AcceptedCase{"Http", {"gi", std::string("http://cimhost:5988/root/cimv2:") + kAdapterKeys},
                     "    DeviceID = \"hyhba1\";\n", ""},
        AcceptedCase{"Https", {"gi", std::string("https://admin@cimhost:5989/root/cimv2:") + kAdapterKeys},
                     "    DeviceID = \"hyhba1\";\n", ""},
        AcceptedCase{"DoubleSlashHost", {"ein", "//cimhost/root/cimv2:NEXA_Service"},
                     "root/cimv2:NEXA_Service.SystemCreationClassName=", ""},
        AcceptedCase{"SingleQuotes", {"gi", kAdapterKeysSingleQuoted}, "    DeviceID = \"hyhba1\";\n", ""},
        // As pywbem prints a path without a host.
        AcceptedCase{"NamespaceBehindASlash", {"gi", std::string("/root/cimv2:") + kAdapterKeys},
                     "    DeviceID = \"hyhba1\";\n", ""},
        AcceptedCase{"NoNamespaceBehindASlash", {"ein", "/:NEXA_Service"}, "root/cimv2:NEXA_Service.", ""},
        AcceptedCase{"ShortNamespaceAndOutput", {"-n", "root/cimv2", "-o", "csv", "ein", "NEXA_Service"},
                     "NEXA_HostComputerSystem,hykhost01.lab.local,NEXA_Service,NEXA_Service\n", ""},
        AcceptedCase{"TrailingBlank", {"gi", std::string(kAdapterKeys) + " "}, "    DeviceID = \"hyhba1\";\n", ""},
        AcceptedCase{"NamespaceInAnotherCase", {"--namespace", "ROOT/CIMV2", "ein", "NEXA_Service"},
                     ":NEXA_Service.SystemCreationClassName=", ""},
        // A broker ignores an undeclared name; the tool warns of it.
        AcceptedCase{"UndeclaredProperty", {"ei", "NEXA_FCAdapter", "--properties", "PortSpeed, Modle"},
                     "    PortSpeed = 16;\n",
                     "nexa-cim: warning: --properties: NEXA_FCAdapter declares no property Modle"},
        AcceptedCase{"UndeclaredPropertyOfTheResultClass",
                     {"ai", kAdapterKeys, "--result-class", "NEXA_FCAdapterStats", "--properties", "TxFrames,PortSpeed"},
                     "    TxFrames = ",
                     "nexa-cim: warning: --properties: NEXA_FCAdapterStats declares no property PortSpeed"},
        // An enumeration answers the subclasses' instances with their own properties.
        AcceptedCase{"PropertyOfASubclass", {"ei", "NEXA_SCSIAdapter", "--properties", "PortSpeed"},
                     "    PortSpeed = 16;\n", ""},
        AcceptedCase{"MisspeltPropertyGetsTheNearestName", {"ei", "NEXA_SCSIAdapter", "--properties", "Vendr"},
                     "    DeviceID = \"hyhba1\";\n",
                     "nexa-cim: warning: --properties: NEXA_SCSIAdapter and its subclasses declare no property Vendr; "
                     "did you mean Vendor?"},
        // A role no association has answers nothing, as in a broker; the tool says so.
        AcceptedCase{"UnknownRole", {"ai", kAdapterKeys, "--role", "Managed"}, "",
                     "nexa-cim: warning: --role Managed: the associations of NEXA_FCAdapter have no such role (roles: "
                     "GroupComponent, ManagedElement, PartComponent, Stats)"},
        AcceptedCase{"UnknownResultRoleOfAnAssociationClass",
                     {"ain", kAdapterKeys, "--assoc-class", "NEXA_FCAdapterStatisticalData", "--result-role", "Stat"},
                     "",
                     "nexa-cim: warning: --result-role Stat: the associations of NEXA_FCAdapter through "
                     "NEXA_FCAdapterStatisticalData have no such role (roles: ManagedElement, Stats)"},
        AcceptedCase{"KnownRoles", {"ain", kAdapterKeys, "--role", "managedelement", "--result-role", "Stats"},
                     "NEXA_FCAdapterStats.", ""},
        AcceptedCase{"KnownRoleOfAReference", {"rin", kAdapterKeys, "--role", "ManagedElement"},
                     "NEXA_FCAdapterStatisticalData.", ""},
        AcceptedCase{"HostFromStandardInput", {"--host", "-", "ein", "NEXA_FCAdapter"},
                     "SystemName=\"lab01.example.com\",DeviceID=\"hyhba0\"", "",
                     readFile(NEXA_SOURCE_DIR "/examples/lab01.json")}),
    [](const testing::TestParamInfo<AcceptedCase>& info) { return std::string(info.param.name); });

// The library's account of the failed key check stays; its "Unhandled
// Exception" line for the not-found it raises would only alarm before the
// tool's own word on the keys.
TEST(NexaCimTool, GetInstanceLackingKeysSaysWhichWithoutAnUnhandledException) {
    // Only DeviceID is given, so three keys are missing.
    const ToolRun run = runTool({"gi", "NEXA_FCAdapter.DeviceID=\"hyhba1\""});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    // The whole of stderr: the library's error line, the failed request, then the tool's list of
    // missing keys, with no "Unhandled Exception" line.
    EXPECT_EQ(run.err,
              "err: NEXA_FCAdapter::getInstances: One of the keys or key values not provided or correct\n"
              "nexa-cim: request failed: CMPI_RC_ERR_NOT_FOUND: Instance not found\n"
              "nexa-cim: NEXA_FCAdapter has the keys SystemCreationClassName, SystemName, CreationClassName, "
              "DeviceID; the path lacks SystemCreationClassName, SystemName, CreationClassName\n");
    // The lines held during the request keep their levels.
    const ToolRun debug = runTool({"--log", "debug", "gi", "NEXA_FCAdapter.DeviceID=\"hyhba1\""});
    // At debug the held library lines come out with their own priority prefixes.
    EXPECT_THAT(debug.err, testing::HasSubstr("debug: NEXA_FCAdapter::getInstances - filter "));
    EXPECT_EQ(debug.err.find("Unhandled Exception"), std::string::npos) << debug.err;
    // With every key given, the tool has nothing to add: the library's lines stay whole.
    std::string otherSystem = adapterPath("hyhba1");
    // Every key is given but SystemName names another system, so no instance matches.
    otherSystem.replace(otherSystem.find(demoHostName()), demoHostName().size(), "other");
    const ToolRun other = runTool({"gi", otherSystem});
    EXPECT_EQ(other.status, 1);
    // With no key missing the tool adds nothing, and the library's line is kept.
    EXPECT_THAT(other.err, testing::HasSubstr("err: Exception in getInstances(): Unhandled Exception\n"));
}

// A user who typed --host - at a terminal would wait for nothing.
TEST(NexaCimTool, HostFromStandardInputRefusesATerminal) {
    // The pseudo-terminal's slave side is the tool's standard input.
    const Terminal tty;
    // An end of input typed ahead, so that a tool that did read would not wait.
    ASSERT_EQ(::write(tty.master.get(), "\x04", 1), 1);
    // Standard input is passed through inFd, not as text.
    const ToolRun run = spawnTool("nexa-cim", {"--host", "-", "ein", "NEXA_FCAdapter"}, std::nullopt, -1, tty.slave.get());
    // Status 2 and the message, without waiting for input.
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "nexa-cim: --host -: standard input is a terminal: give --host FILE, or redirect it\n");
}

// ---- the views and the table on a terminal ------------------------------------------

// An environment variable set for the tools this test starts.
class ScopedEnv {
public:
    // The former value, if any, is saved before the variable is set for child processes.
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        // getenv's pointer may change on setenv, so its text is copied into saved_ first.
        if (const char* old = std::getenv(name)) saved_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    // Restores the former value or unsets a variable that did not exist before.
    ~ScopedEnv() {
        if (saved_)
            ::setenv(name_, saved_->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    // Copying is deleted because two restores would undo each other's work.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    // Held as a pointer, so the name must outlive the object; the callers here pass string
    // literals.
    const char* name_;
    // Empty when the variable was not set before.
    std::optional<std::string> saved_;
};

// nexa-cim with standard output on a pseudo-terminal of `columns` by `rows`;
// `out` is what the terminal received, its line ends back to "\n".
ToolRun runOnTerminal(const std::vector<std::string>& args, unsigned short columns, unsigned short rows) {
    // The size is set on the master side, and the tool finds it on its own standard output.
    const Terminal tty;
    winsize size{};
    size.ws_col = columns;
    size.ws_row = rows;
    if (::ioctl(tty.master.get(), TIOCSWINSZ, &size) != 0) throw std::runtime_error("no terminal size");
    // Only standard output goes to the terminal; stderr still goes to the temporary file in
    // run.err.
    ToolRun run = spawnTool("nexa-cim", args, std::nullopt, tty.slave.get());
    // The answers here are a few kilobytes: they wait in the terminal's buffer.
    std::string shown;
    char buffer[4096];
    for (;;) {
        // Reads until 200 ms pass with nothing new or the read fails.
        pollfd ready{tty.master.get(), POLLIN, 0};
        if (::poll(&ready, 1, 200) <= 0) break;
        const ssize_t n = ::read(tty.master.get(), buffer, sizeof buffer);
        if (n <= 0) break;
        shown.append(buffer, static_cast<std::size_t>(n));
    }
    // The terminal turns each "\n" into "\r\n"; removing '\r' gives back the plain line ends.
    std::erase(shown, '\r');
    // run.out was empty (output went to the terminal) and now holds what it showed.
    run.out = shown;
    return run;
}

// Splits text into lines without their newlines; a trailing newline adds no empty line.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// PAGER is a sed that prefixes each line with "paged:", so paged output is visible in the text.
TEST(NexaCimTool, TableOnATerminalFitsItsWidthAndGoesThroughThePager) {
    const ScopedEnv pager("PAGER", "sed s/^/paged:/");
    // NEXA_SCSIPath on a 60 by 10 terminal: too wide and too long for it.
    const ToolRun run = runOnTerminal({"--output", "table", "ei", "NEXA_SCSIPath"}, 60, 10);
    ASSERT_EQ(run.status, 0) << run.err;
    const auto lines = linesOf(run.out);
    // More lines than the terminal's 10 rows, so the table must go through the pager.
    ASSERT_GT(lines.size(), 10u) << run.out;
    // The first line is the heading, cut to fit and prefixed by the pager.
    EXPECT_EQ(lines[0].rfind("paged:Runtim", 0), 0u) << run.out;
    for (const auto& line : lines) {
        EXPECT_EQ(line.rfind("paged:", 0), 0u) << line;
        // 60 columns plus the six bytes of "paged:".
        EXPECT_LE(line.size(), 60u + 6u) << line;
    }
    // On a terminal the view leaves out CreationClassName.
    EXPECT_EQ(run.out.find("CreationClassName"), std::string::npos) << run.out;
    // A "~" marks cut text.
    EXPECT_NE(run.out.find("~"), std::string::npos) << run.out;
    // The tool says once that it cut the table.
    EXPECT_EQ(count(run.err, "cut to fit the terminal's 60 columns"), 1u) << run.err;

    // On a pipe: every property, whole, not paged.
    const ToolRun piped = runTool({"--output", "table", "ei", "NEXA_SCSIPath"});
    ASSERT_EQ(piped.status, 0) << piped.err;
    // On a pipe the table starts with CreationClassName, not cut, with no notice.
    EXPECT_EQ(piped.out.rfind("CreationClassName", 0), 0u) << piped.out;
    EXPECT_EQ(piped.out.find("paged:"), std::string::npos);
    EXPECT_EQ(piped.out.find("~"), std::string::npos);
    EXPECT_EQ(piped.err, "");
}

// 200 by 50 fits the two adapters, so nothing is cut or paged.
TEST(NexaCimTool, ShortTableOnAWideTerminalIsNeitherCutNorPaged) {
    const ScopedEnv pager("PAGER", "sed s/^/paged:/");
    const ToolRun run = runOnTerminal({"--output", "table", "--no-headings", "ei", "NEXA_FCAdapter"}, 200, 50);
    ASSERT_EQ(run.status, 0) << run.err;
    const auto lines = linesOf(run.out);
    // --no-headings leaves only the two adapter rows.
    ASSERT_EQ(lines.size(), 2u) << run.out;
    // The first column is the adapter name, followed by two blanks.
    EXPECT_EQ(lines[0].rfind("hyhba1  ", 0), 0u) << run.out;
    EXPECT_NE(lines[0].find("Online"), std::string::npos) << run.out;
    EXPECT_EQ(run.err, "");
}

TEST(NexaCimTool, NoHeadingsLeavesOutTheHeadingLine) {
    // ein in a table starts each row with the class name.
    const ToolRun table = runTool({"--output", "table", "--no-headings", "ein", "NEXA_FCAdapter"});
    ASSERT_EQ(table.status, 0) << table.err;
    const auto lines = linesOf(table.out);
    ASSERT_EQ(lines.size(), 2u) << table.out;
    EXPECT_EQ(lines[0].rfind("NEXA_FCAdapter  ", 0), 0u) << table.out;
    const ToolRun csv = runTool({"--output", "csv", "--no-headings", "--properties", "PortSpeed", "ei", "NEXA_FCAdapter"});
    // CSV with one property and no heading gives one value per line: 16 and 32.
    EXPECT_EQ(csv.out, "16\n32\n");
    const ToolRun mof = runTool({"--no-headings", "ei", "NEXA_FCAdapter"});
    // MOF has no headings, so the option is refused with status 2.
    EXPECT_EQ(mof.status, 2);
    EXPECT_EQ(mof.err, "nexa-cim: --no-headings applies to --output table and csv\n");
}

TEST(NexaCimTool, SummaryShowsAdaptersLunsPathsAndDatastores) {
    const ToolRun run = runTool({"summary"});
    ASSERT_EQ(run.status, 0) << run.err;
    // Each part is a block of the text summary, indented by level: adapters, their LUNs with size
    // and vendor, then paths.
    for (const std::string part :
         {"Adapters\n  hyhba1  FC  QLogic Corp QLE2692 Dual Port 16Gb Fibre Channel to PCIe Adapter  Online  speed 16\n"
          "    naa.6006016012a04200b3c1d4e5f6a7b800  256G  DGC VRAID  on\n      hyhba1:C0:T0:L0  active\n",
          "  hyhba3  FCoE  ", "      hyhba2:C0:T1:L0  standby\n",
          "465.8G  ATA Samsung SSD 860  on  SMART passed\n",
          "Datastores\n  san-ds01  HYKFS  768G  392.7G used\n    naa.6006016012a04200b3c1d4e5f6a7b800\n"})
        EXPECT_NE(run.out.find(part), std::string::npos) << part << "\n" << run.out;
    EXPECT_EQ(run.err, "");

    const ToolRun json = runTool({"--json", "summary"});
    ASSERT_EQ(json.status, 0) << json.err;
    const auto tree = nlohmann::json::parse(json.out);
    EXPECT_EQ(tree["adapters"][0]["name"], "hyhba1");
    // 256 × 2^30 = 274877906944, the bytes behind the "256G" shown in the text form.
    EXPECT_EQ(tree["adapters"][0]["luns"][0]["bytes"], 274877906944ULL);
    EXPECT_EQ(tree["adapters"][0]["luns"][0]["paths"][0]["state"], "active");
    // The first datastore spans two disks.
    EXPECT_EQ(tree["datastores"][0]["disks"].size(), 2u);
}

TEST(NexaCimTool, VmMapSplitsTheMethodsLinesIntoColumns) {
    const AccessValueFile access("42");
    // CSV of the mapping: a heading, then one line per VM and LUN.
    const ToolRun run = runTool({"--output", "csv", "vm-map", "--access-file", access.path()});
    ASSERT_EQ(run.status, 0) << run.err;
    // web01 appears once for each of its two LUNs.
    EXPECT_EQ(run.out,
              "VM,UUID,ConfigFile,LUN\n"
              "web01,42 1d 3a 5b 8c 7e 90 12-34 56 78 9a bc de f0 01,/hykfs/volumes/san-ds01/web01/web01.vmx,"
              "naa.6006016012a04200b3c1d4e5f6a7b800\n"
              "web01,42 1d 3a 5b 8c 7e 90 12-34 56 78 9a bc de f0 01,/hykfs/volumes/san-ds01/web01/web01.vmx,"
              "naa.600a098038304b6c2f5d4e7a31323801\n"
              "db01,42 1d 77 21 0a 3c 4e 55-66 77 88 99 aa bb cc 02,/hykfs/volumes/san-ds01/db01/db01.vmx,"
              "naa.600a098038304b6c2f5d4e7a31323801\n");
    // Both --where conditions must hold: web01 without the first LUN leaves one row.
    const ToolRun web = runTool({"--where", "VM=web01", "--where", "LUN!=naa.6006016012a04200b3c1d4e5f6a7b800",
                                 "--json", "vm-map", "--access-file", access.path()});
    ASSERT_EQ(web.status, 0) << web.err;
    const auto rows = nlohmann::json::parse(web.out);
    ASSERT_EQ(rows.size(), 1u) << web.out;
    // The row left is web01 on the second LUN.
    EXPECT_EQ(rows[0]["LUN"], "naa.600a098038304b6c2f5d4e7a31323801");
}

// One case: arguments, and the exact stdout and stderr.
struct WhereCase {
    std::string name;
    std::vector<std::string> args;
    std::string out;
    std::string err;
};

class NexaCimToolWhere : public testing::TestWithParam<WhereCase> {};

// Status 0 even when a --where only warns.
TEST_P(NexaCimToolWhere, KeepsWhatHolds) {
    const WhereCase& c = GetParam();
    const ToolRun run = runTool(c.args);
    EXPECT_EQ(run.status, 0) << run.err;
    // Output and stderr must match exactly, not just contain.
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
}

// A filter on a property that is no key gives 0 for ein, and a misspelt name gives 0 with a
// suggestion; both warn.
INSTANTIATE_TEST_SUITE_P(
    Verbs, NexaCimToolWhere,
    testing::Values(
        WhereCase{"EnumerateInstances",
                  {"--where", "PortSpeed=32", "--properties", "DeviceID", "--output", "csv", "ei", "NEXA_FCAdapter"},
                  "DeviceID\nhyhba2\n", ""},
        WhereCase{"AllMustHold",
                  {"--where", "PortState=Online", "--where", "Vendor!=QLogic Corp", "--output", "csv", "--properties",
                   "DeviceID,Vendor", "ei", "NEXA_FCAdapter"},
                  "DeviceID,Vendor\nhyhba2,Emulex Corporation\n", ""},
        WhereCase{"NamesComparesKeys",
                  {"--where", "DeviceID!=hyhba1", "--count", "ein", "NEXA_FCAdapter"}, "1\n", ""},
        WhereCase{"NamesWarnOnAProperty",
                  {"--where", "PortState=Online", "--count", "ein", "NEXA_FCAdapter"}, "0\n",
                  "nexa-cim: warning: --where: PortState is no key of NEXA_FCAdapter: ein compares keys only (ei "
                  "compares every property)\n"},
        WhereCase{"Associators",
                  {"--where", "InstanceID=hyhba2", "--count", "ai", adapterPath("hyhba2")}, "1\n", ""},
        WhereCase{"AssociatorsNoneHolds",
                  {"--where", "InstanceID!=hyhba2", "--count", "ai", adapterPath("hyhba2")}, "0\n", ""},
        WhereCase{"Misspelt",
                  {"--where", "PortSped=32", "--count", "ei", "NEXA_FCAdapter"}, "0\n",
                  "nexa-cim: warning: --where: NEXA_FCAdapter declares no property PortSped; did you mean PortSpeed?\n"}),
    [](const testing::TestParamInfo<WhereCase>& info) { return info.param.name; });

TEST(NexaCimTool, MissingLibvirtIsToldOnceWithWhatToDo) {
    // Reading the lab tree as a Linux host, where the VMs come from libvirt.
    const nexa::test::LinuxRoot lab("lab");
    // A test URI naming a file that does not exist, so libvirt does not answer.
    const std::string uri = "test:///nonexistent-nexa/domains.xml";
    const ScopedEnv libvirt("NEXA_LIBVIRT_URI", uri);
    const AccessValueFile access("42");
    // The hint must show exactly once per run, whatever the number of lookups.
    const std::string hint =
        "nexa-cim: no virtual machines: libvirt did not answer at " + uri + "; start libvirtd (systemctl start libvirtd)";
    const ToolRun map = runTool({"--host", lab.setting(), "vm-map", "--access-file", access.path()});
    // No VMs is still a successful answer with status 0.
    EXPECT_EQ(map.status, 0) << map.err;
    EXPECT_EQ(map.out, "");
    EXPECT_EQ(count(map.err, hint), 1u) << map.err;
    const ToolRun cm = runTool({"--host", lab.setting(), "cm", "NEXA_Service", "GetVMToDeviceMapping", "--access-file",
                                access.path()});
    EXPECT_EQ(cm.status, 0) << cm.err;
    // The method answers an empty list.
    EXPECT_NE(cm.out.find("VMToDeviceMappings = {};"), std::string::npos) << cm.out;
    EXPECT_EQ(count(cm.err, hint), 1u) << cm.err;
    // An answer that needs no virtual machine says nothing of them.
    const ToolRun adapters = runTool({"--host", lab.setting(), "ein", "NEXA_FCAdapter"});
    EXPECT_EQ(adapters.status, 0) << adapters.err;
    // Adapter names need no VMs, so no hint.
    EXPECT_EQ(adapters.err, "");
    const ToolRun quiet = runTool({"--quiet", "--host", lab.setting(), "vm-map", "--access-file", access.path()});
    // --quiet hides the hint as well.
    EXPECT_EQ(quiet.err.find("no virtual machines"), std::string::npos) << quiet.err;
}

// The virtual machines travel with a capture: read there, with no libvirt
// setting, vm-map answers as the connection did for the tree captured.
TEST(NexaCimTool, ACapturedRootAnswersTheVirtualMachinesOfItsCapture) {
    const nexa::test::LinuxRoot lab("lab");
    // A "-vms" suffix keeps this copy apart from the "-copy" one of the other capture test.
    const std::string copy = lab.folder().string() + "-vms";
    const AccessValueFile access("42");
    // Declared here so the results outlive the block in which NEXA_LIBVIRT_URI is set.
    std::optional<ToolRun> original, capture;
    {
        // Points the tool at the lab's libvirt test data for the original run and the capture.
        const ScopedEnv libvirt("NEXA_LIBVIRT_URI", nexa::test::libvirtTestUri("lab"));
        original = runTool({"--host", lab.setting(), "vm-map", "--access-file", access.path()});
        // The capture runs with the URI set, so it records the VMs from libvirt.
        capture = runTool({"capture-root", copy, "--from", lab.folder().string()});
    }
    // Read after the block, where NEXA_LIBVIRT_URI is restored or unset.
    ASSERT_EQ(capture->status, 0) << capture->err;
    EXPECT_EQ(capture->err, "");
    // The copy is read with no libvirt setting of this test's own.
    const ToolRun copied = runTool({"--host", "linux:" + copy, "vm-map", "--access-file", access.path()});
    EXPECT_EQ(copied.status, 0) << copied.err;
    // web01 proves that the original had VMs to compare.
    EXPECT_NE(original->out.find("web01"), std::string::npos) << original->out;
    // The copy must answer exactly as the original did.
    EXPECT_EQ(copied.out, original->out);
    std::filesystem::remove_all(copy);
}

// ---- nexa-gen-host --------------------------------------------------------------

// nexa-gen-host with its standard output on a terminal (a pseudo-terminal
// here) or on a file; answers the status and what it wrote to stderr.
ToolRun runGenHost(const std::vector<std::string>& args, bool terminal) {
    // On a file, standard output goes to spawnTool's temporary file.
    if (!terminal) return spawnTool("nexa-gen-host", args);
    const Terminal tty;
    // The slave side of a fresh terminal as standard output.
    return spawnTool("nexa-gen-host", args, std::nullopt, tty.slave.get());
}

TEST(NexaGenHost, RefusesToFillATerminal) {
    // --size 1 on a terminal is refused with status 2 and a hint.
    const ToolRun onTerminal = runGenHost({"--size", "1"}, true);
    EXPECT_EQ(onTerminal.status, 2);
    EXPECT_EQ(onTerminal.err, "nexa-gen-host: standard output is a terminal: give --output FILE, or redirect it\n");

    // The same call writing to a file succeeds quietly.
    const ToolRun redirected = runGenHost({"--size", "1"}, false);
    ASSERT_EQ(redirected.status, 0) << redirected.err;
    EXPECT_EQ(redirected.err, "");
    // The output is JSON with an adapters list.
    EXPECT_TRUE(nlohmann::json::parse(redirected.out).contains("adapters"));
}

TEST(NexaGenHost, WritesAPrivateFileAndRefusesWhatIsNotARegularFile) {
    // Same checks as for dump-host, with nexa-gen-host in the messages.
    expectPrivateOutput(
        "nexa-gen-host",
        [](const char* option, const std::string& output) {
            // The option from each case goes between --size 1 and the file name.
            return runGenHost({"--size", "1", option, output}, false);
        },
        nexa::sim::generateHostJson(1));
}

}  // namespace
