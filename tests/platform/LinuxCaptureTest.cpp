// capture-root: a copy of what the Linux host reads answers as the system
// it was taken from.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>

#include "platform/linux/Capture.h"
#include "platform/linux/CapturedDomains.h"
#include "platform/linux/LinuxHost.h"
#include "platform/log/Log.h"
#include "platform/sim/HostWriter.h"
#include "tests/support/LinuxRoots.h"
#include "tests/support/TempFolder.h"

namespace {

namespace fs = std::filesystem;
using nexa::linuxhost::DiskCounters;
using nexa::linuxhost::Domain;
using nexa::test::LinuxRoot;
using nexa::test::TempFolder;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// LUN names the lab tree's disks are expected to resolve to; the tests compare machines' devices
// and device worlds against these two strings.
constexpr const char* multipathLun = "naa.6006016012a04200b3c1d4e5f6a7b800";
constexpr const char* lpfcLun = "naa.600a098038304b6c2f5d4e7a31323801";

// An empty libvirtUri is passed on unchanged; tests pass capturedLibvirtSetting instead, so the
// reader takes its domains from the capture's own nexa-capture/libvirt folder.
nexa::model::HostModel readRoot(const std::string& root, const std::string& libvirtUri = "") {
    nexa::linuxhost::ReadOptions options;
    options.root = root;
    options.libvirtUri = libvirtUri;
    return nexa::linuxhost::readHost(options);
}

// A domain as libvirt gives it, its disks read from its description.
Domain domain(const std::string& name, const std::string& uuid, bool active, const std::string& disks,
              std::vector<std::optional<DiskCounters>> counters = {}) {
    // The description is a minimal domain XML wrapped around the given disk elements, and the
    // disks are then parsed back from it. That way the disks always agree with what the reader
    // would parse; value() throws if parsing fails, which fails the calling test.
    Domain d;
    d.name = name;
    d.uuid = uuid;
    d.active = active;
    d.configFile = "/etc/libvirt/qemu/" + name + ".xml";
    d.description = "<domain type='kvm'>\n  <name>" + name + "</name>\n  <uuid>" + uuid + "</uuid>\n  <devices>\n" +
                    disks + "  </devices>\n</domain>\n";
    std::string why;
    d.disks = nexa::linuxhost::parseDomainDisks(d.description, why).value();
    d.counters = std::move(counters);
    // Counters pair with disks by position. Resizing pads missing entries with empty optionals and
    // drops extras: idle01 has one disk and no counters, so it gets one empty entry.
    d.counters.resize(d.disks.size());
    return d;
}

// Each element ends in a newline, so several can be concatenated inside <devices>.
std::string blockDisk(const std::string& device, const std::string& target) {
    return "    <disk type='block' device='disk'><source dev='" + device + "'/><target dev='" + target +
           "'/></disk>\n";
}

std::string fileDisk(const std::string& file, const std::string& target) {
    return "    <disk type='file' device='disk'><source file='" + file + "'/><target dev='" + target + "'/></disk>\n";
}

// On the lab tree: a running domain on the lpfc LUN through udev's by-id
// link and on the multipath map; one shut off with an image on the LVM
// volume over that map. In name order, as libvirt's are read.
std::vector<Domain> labDomains() {
    // The order is relied on: later cases take domains[0] as idle01 and domains[1] as web01.
    // web01's counters follow its disks, so vda gets 7 reads and 3 writes and vdb gets 11 reads
    // and 0 writes.
    return {domain("idle01", "6d0c3a1e-1b2c-4d3e-8f4a-5b6c7d8e9f05", false, fileDisk("/data/images/idle01.qcow2", "vda")),
            domain("web01", "6d0c3a1e-1b2c-4d3e-8f4a-5b6c7d8e9f01", true,
                   blockDisk("/dev/disk/by-id/wwn-0x600a098038304b6c2f5d4e7a31323801", "vda") +
                       blockDisk("/dev/mapper/mpatha", "vdb"),
                   {DiskCounters{7, 3}, DiskCounters{11, 0}})};
}

// The lambda holds its own copy of the vector, so captureRoot gets this list each time it asks for
// domains, without any libvirt connection.
nexa::linuxhost::CaptureReport capture(const fs::path& from, const fs::path& into, std::vector<Domain> domains) {
    nexa::linuxhost::CaptureOptions options;
    options.folder = into.string();
    options.root = from.string();
    options.domains = [domains] { return domains; };
    return nexa::linuxhost::captureRoot(options);
}

// Reads a test root with the given domains as if they were live, for comparison against a read of
// its capture.
nexa::model::HostModel readWith(const LinuxRoot& root, std::vector<Domain> domains) {
    nexa::linuxhost::ReadOptions options;
    options.domains = [domains] { return domains; };
    return root.read(options);
}

const nexa::model::VmModel* vm(const nexa::model::HostModel& host, const std::string& name) {
    for (const auto& v : host.vms)
        if (v.displayName == name) return &v;
    return nullptr;
}

// Reads the whole file as bytes; a file that cannot be opened gives an empty string.
std::string slurp(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// What may change between two reads of a running system: counters, usage,
// events and SMART readings.
nlohmann::json withoutChangingValues(const nexa::model::HostModel& host) {
    // The model goes through its own JSON writer, then the listed keys are erased from every
    // object in four lists. Erasing an absent key does nothing, and absent lists are skipped, so
    // every other part, machines included, is compared whole.
    nlohmann::json doc = nlohmann::json::parse(nexa::sim::writeHostJson(host));
    for (const char* list : {"adapters", "luns", "paths", "datastores"}) {
        if (!doc.contains(list)) continue;
        for (auto& object : doc[list]) {
            for (const char* key : {"scsiStats", "portStats", "events", "smart", "blocksUsed", "totalBlocks"})
                object.erase(key);
        }
    }
    return doc;
}

// For each test root, the capture is read and compared as JSON with a read of the root itself. The
// file count guards against a capture that wrote nothing.
TEST(LinuxCapture, ACaptureOfEachTestRootReadsAsTheRootItself) {
    for (const std::string& name : nexa::test::linuxRootNames()) {
        SCOPED_TRACE(name);
        const LinuxRoot root(name);
        TempFolder copy;
        nexa::linuxhost::CaptureOptions options;
        options.folder = copy.path().string();
        options.root = root.folder().string();
        const auto report = nexa::linuxhost::captureRoot(options);
        EXPECT_GT(report.files, 0u);
        EXPECT_EQ(nexa::sim::writeHostJson(readRoot(copy.path().string())),
                  nexa::sim::writeHostJson(readRoot(root.folder().string())));
    }
}

TEST(LinuxCapture, ACaptureOfThisMachineReadsAsThisMachine) {
    // No root is set, so the capture is of the running machine itself.
    TempFolder copy;
    nexa::linuxhost::CaptureOptions options;
    options.folder = copy.path().string();
    options.runSmartctl = false;  // a test asks no drive of the machine it runs on
    nexa::linuxhost::captureRoot(options);
    struct stat info {};
    // Only the owner may reach the capture folder; masking with 0777 drops the file-type bits
    // before comparing.
    ASSERT_EQ(::stat(copy.path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u) << "a capture holds serials and addresses";
    nexa::linuxhost::ReadOptions live;
    live.readSmart = false;
    // SMART is skipped on the live read to match a capture made without smartctl. Both reads are
    // compared only after values that move between the two reads are dropped.
    const auto fromMachine = nexa::linuxhost::readHost(live);
    const auto fromCapture = readRoot(copy.path().string());
    EXPECT_EQ(withoutChangingValues(fromCapture).dump(1), withoutChangingValues(fromMachine).dump(1));
}

// The folder already holds a file: captureRoot must throw runtime_error and leave that file's
// content as it was.
TEST(LinuxCapture, AFolderThatHoldsSomethingIsLeftAlone) {
    TempFolder copy;
    fs::create_directories(copy.path());
    std::ofstream(copy.path() / "keep") << "mine\n";
    nexa::linuxhost::CaptureOptions options;
    options.folder = copy.path().string();
    options.runSmartctl = false;
    EXPECT_THROW(nexa::linuxhost::captureRoot(options), std::runtime_error);
    std::ifstream kept(copy.path() / "keep");
    std::string text;
    std::getline(kept, text);
    EXPECT_EQ(text, "mine");
}

// The domains travel with the tree: read there, they give the same
// machines, devices and counters as the source with the same domains.
TEST(LinuxCapture, ACapturedRootCarriesItsVirtualMachines) {
    // The image gets content in the source, so the size check below shows that only its name is
    // captured.
    const LinuxRoot root("lab");
    fs::create_directories(root.folder() / "data/images");
    std::ofstream(root.folder() / "data/images/idle01.qcow2") << "guest data";
    TempFolder copy;
    const auto report = capture(root.folder(), copy.path(), labDomains());
    EXPECT_THAT(report.skipped, IsEmpty());
    // Read with capturedLibvirtSetting, the copy gives its machines from its libvirt folder rather
    // than from a connection.
    const auto fromCapture = readRoot(copy.path().string(), nexa::linuxhost::capturedLibvirtSetting);

    ASSERT_EQ(fromCapture.vms.size(), 2u);
    const auto* web = vm(fromCapture, "web01");
    const auto* idle = vm(fromCapture, "idle01");
    ASSERT_TRUE(web && idle);
    EXPECT_EQ(web->uuid, "6d0c3a1e-1b2c-4d3e-8f4a-5b6c7d8e9f01");
    EXPECT_EQ(web->configFile, "/etc/libvirt/qemu/web01.xml");
    // The expected mapping is vda through the by-id link to lpfcLun and vdb on mpatha to
    // multipathLun. idle01's image lies on the LVM volume over the map, so it gives multipathLun.
    // Only the running web01 has a world.
    EXPECT_THAT(web->devices, ElementsAre(lpfcLun, multipathLun));
    EXPECT_EQ(web->worlds.size(), 1u);
    EXPECT_THAT(idle->devices, ElementsAre(multipathLun));
    EXPECT_THAT(idle->worlds, IsEmpty());
    // Device worlds come in the order of web01's disks and carry its counters: 7/3 on the lpfc
    // LUN, then 11 reads on the multipath LUN.
    ASSERT_EQ(fromCapture.deviceWorlds.size(), 2u);
    EXPECT_EQ(fromCapture.deviceWorlds[0].device, lpfcLun);
    EXPECT_EQ(fromCapture.deviceWorlds[0].readCommands, 7u);
    EXPECT_EQ(fromCapture.deviceWorlds[0].writeCommands, 3u);
    EXPECT_EQ(fromCapture.deviceWorlds[1].readCommands, 11u);

    // The whole capture must read exactly as the source read with the same domains.
    EXPECT_EQ(nexa::sim::writeHostJson(fromCapture), nexa::sim::writeHostJson(readWith(root, labDomains())));
    // The image's name travels, the guest's data does not.
    EXPECT_EQ(fs::file_size(copy.path() / "data/images/idle01.qcow2"), 0u);
    // Without its domains' folder a captured tree has none, as before.
    fs::remove_all(copy.path() / "nexa-capture/libvirt");
    // Once the libvirt folder is removed, the captured tree reads as one captured without domains.
    EXPECT_THAT(readRoot(copy.path().string(), nexa::linuxhost::capturedLibvirtSetting).vms, IsEmpty());
}

// A tree holds no device nodes: a node a disk leads to becomes a file of its
// kernel name, and a node of another name a link to that file.
TEST(LinuxCapture, DeviceNodesTravelAsFilesOfTheirKernelNames) {
    // dev/sdf is replaced by a real block node, device 8:80. mknod needs privilege, so the test is
    // skipped without it. dev/asm/data1 is a second node with the same numbers under another name.
    const LinuxRoot root("lab");
    fs::remove(root.folder() / "dev/sdf");
    if (::mknod((root.folder() / "dev/sdf").c_str(), S_IFBLK | 0600, makedev(8, 80)) != 0)
        GTEST_SKIP() << "no right to make a device node";
    fs::create_directories(root.folder() / "dev/asm");
    ASSERT_EQ(::mknod((root.folder() / "dev/asm/data1").c_str(), S_IFBLK | 0600, makedev(8, 80)), 0);
    const std::vector<Domain> domains = {
        domain("asm01", "6d0c3a1e-1b2c-4d3e-8f4a-5b6c7d8e9f06", true,
               blockDisk("/dev/disk/by-id/wwn-0x600a098038304b6c2f5d4e7a31323801", "vda") +
                   blockDisk("/dev/asm/data1", "vdb"),
               {DiskCounters{1, 2}, DiskCounters{3, 4}})};
    TempFolder copy;
    capture(root.folder(), copy.path(), domains);
    const auto fromSource = readWith(root, domains);
    const auto fromCapture = readRoot(copy.path().string(), nexa::linuxhost::capturedLibvirtSetting);
    ASSERT_EQ(fromSource.vms.size(), 1u);
    // In the source, only vda's LUN shows as a device of asm01; the asm node adds none.
    EXPECT_THAT(fromSource.vms[0].devices, ElementsAre(lpfcLun));
    EXPECT_EQ(nexa::sim::writeHostJson(fromCapture), nexa::sim::writeHostJson(fromSource));
    // symlink_status does not follow links, so dev/sdf itself must be a regular file. data1 must
    // be a link to the absolute /dev/sdf.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(copy.path() / "dev/sdf")));
    ASSERT_TRUE(fs::is_symlink(copy.path() / "dev/asm/data1"));
    EXPECT_EQ(fs::read_symlink(copy.path() / "dev/asm/data1"), "/dev/sdf");
}

// A captured domain's files are outside input: one that is off, too large
// or leads out of the tree costs its domain and one line; the others stay.
TEST(LinuxCapture, ACapturedDomainThatIsOffCostsItselfAndOneLine) {
    // The lab root stands in as a captured tree; each case writes the domain files into it fresh.
    const LinuxRoot root("lab");  // read as a captured tree: the reader cannot tell
    TempFolder outside;
    const fs::path folder = root.folder() / "nexa-capture/libvirt";
    const auto domains = labDomains();
    const std::string idle = domains[0].uuid;
    const fs::path summary = folder / (idle + ".json");
    const fs::path description = folder / (idle + ".xml");
    // Every expected warning starts with this prefix, which names the summary by its path inside
    // the tree.
    const std::string leftOut = "captured virtual machine /nexa-capture/libvirt/" + idle + ".json left out: ";
    // Parses the summary, applies the change, and writes it back over the old content.
    const auto rewrite = [&](const std::function<void(nlohmann::json&)>& change) {
        auto doc = nlohmann::json::parse(slurp(summary));
        change(doc);
        std::ofstream(summary, std::ios::trunc) << doc.dump();
    };
    // Out of the tree, a whole copy of the domain's files.
    const auto linkOut = [&](const fs::path& file, bool absolute) {
        // The file moves outside the tree and a symlink takes its place. The link is either
        // absolute or relative, with enough ".." to climb to the filesystem root and then down to
        // the outside folder. The cases expect "unreadable" for a linked summary and "no
        // description" for a linked description.
        fs::copy_file(file, outside.path() / file.filename(), fs::copy_options::overwrite_existing);
        fs::remove(file);
        fs::create_symlink(absolute ? outside.path() / file.filename()
                                    : fs::path("../../../../../../../..") / outside.path().relative_path() /
                                          file.filename(),
                           file);
    };
    struct Case {
        const char* name;
        std::function<void()> spoil;
        std::string line;  // empty: the domain is read, its disk leads nowhere
    };
    // Sizes are chosen past the limits the messages name: 300 KiB of notes is over 256 KiB, the
    // description is 8 << 20 = 8388608 spaces, and the summary holds 4000 nested arrays.
    const Case cases[] = {
        {"not JSON", [&] { std::ofstream(summary, std::ios::trunc) << "{\"name\": "; }, leftOut + "not a JSON object"},
        {"nested deep", [&] { std::ofstream(summary, std::ios::trunc) << std::string(4000, '[') << std::string(4000, ']'); },
         leftOut + "nested too deep"},
        {"summary too large", [&] { rewrite([](nlohmann::json& d) { d["notes"] = std::string(300 * 1024, 'x'); }); },
         leftOut + "over 256 KiB"},
        {"description too large",
         [&] { std::ofstream(description, std::ios::trunc) << "<domain>" << std::string(8 << 20, ' ') << "</domain>"; },
         leftOut + "its description is too long"},
        {"no description", [&] { fs::remove(description); }, leftOut + "no description"},
        {"another's UUID", [&] { rewrite([&](nlohmann::json& d) { d["uuid"] = domains[1].uuid; }); },
         leftOut + "its UUID is not its file's"},
        {"a control character in the name", [&] { rewrite([](nlohmann::json& d) { d["name"] = "idle\x1b" "01"; }); },
         leftOut + "its name holds control characters"},
        {"a negative counter",
         [&] { rewrite([](nlohmann::json& d) { d["counters"]["vda"] = {{"readRequests", -1}, {"writeRequests", 0}}; }); },
         leftOut + "the counters of disk vda are malformed"},
        {"no running state", [&] { rewrite([](nlohmann::json& d) { d["active"] = "no"; }); }, leftOut + "no running state"},
        {"a summary linked above the tree", [&] { linkOut(summary, false); }, leftOut + "unreadable"},
        {"a summary linked to an absolute path", [&] { linkOut(summary, true); }, leftOut + "unreadable"},
        {"a description linked above the tree", [&] { linkOut(description, false); }, leftOut + "no description"},
        {"a file named as no domain", [&] { fs::rename(summary, folder / "idle01.json"); },
         "/nexa-capture/libvirt/idle01.json is no captured domain's file"},
        {"a disk that climbs above the tree",
         [&] {
             // The source path climbs from /dev above the root and back down into the lab tree's
             // mpatha. The domain is still read, but this disk resolves to no device and no
             // warning is logged.
             const std::string escape = "/dev/../../../../../../../.." + root.folder().string() + "/dev/mapper/mpatha";
             Domain climbing = domain("idle01", idle, false, blockDisk(escape, "vda"));
             std::ofstream(description, std::ios::trunc) << climbing.description;
         },
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The folder is rebuilt each case so that no spoiling carries over. capturedDomainFiles
        // gives tree-absolute paths, which are made relative to join them under the root.
        fs::remove_all(folder);
        fs::create_directories(folder);
        for (const Domain& d : domains) {
            std::string why;
            const auto files = nexa::linuxhost::capturedDomainFiles(d, why);
            ASSERT_TRUE(files) << why;
            for (const auto& [path, text] : *files) std::ofstream(root.folder() / fs::path(path).relative_path()) << text;
        }
        c.spoil();
        nexa::LogCapture logs;
        const auto host = readRoot(root.folder().string(), nexa::linuxhost::capturedLibvirtSetting);
        const auto* web = vm(host, "web01");
        ASSERT_NE(web, nullptr);
        // web01 must come through intact in every case; a spoiled idle01 costs only idle01.
        EXPECT_THAT(web->devices, ElementsAre(lpfcLun, multipathLun));
        const auto warnings = logs.texts(LOG_WARNING);
        // An empty line means idle01 is kept with no devices and no warnings. Otherwise there must
        // be exactly one warning, and only web01 remains.
        if (c.line.empty()) {
            ASSERT_NE(vm(host, "idle01"), nullptr);
            EXPECT_THAT(vm(host, "idle01")->devices, IsEmpty());
            EXPECT_THAT(warnings, IsEmpty());
        } else {
            EXPECT_EQ(host.vms.size(), 1u);
            EXPECT_THAT(warnings, ElementsAre("Linux host: " + c.line));
        }
    }
}

// What cannot be captured is said, and the rest is captured.
TEST(LinuxCapture, WhatCannotBeCapturedIsSaidAndTheCaptureGoesOn) {
    // Variants of web01: badUuid has a newline in its name and a UUID shaped as a path, bare has
    // no description, and twin has web01's UUID in upper case.
    const Domain web = labDomains()[1];
    Domain badUuid = web;
    badUuid.name = "bad\n01";
    badUuid.uuid = "../../../etc/passwd";
    Domain bare = web;
    bare.name = "bare01";
    bare.uuid = "6d0c3a1e-1b2c-4d3e-8f4a-5b6c7d8e9f07";
    bare.description.clear();
    Domain twin = web;
    twin.name = "twin01";
    std::transform(twin.uuid.begin(), twin.uuid.end(), twin.uuid.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    struct Case {
        const char* name;
        std::function<std::vector<Domain>()> domains;
        std::vector<std::string> skipped;
        std::vector<std::string> files;
    };
    // A throwing domain source is reported with its message and leaves no files. Among the bad
    // domains, the newline in the name is reported escaped as \n. twin01 is reported as holding
    // another's UUID, so the comparison ignores case. Only web01's summary and description are
    // written.
    const Case cases[] = {
        {"libvirt fails", []() -> std::vector<Domain> { throw std::runtime_error("no daemon"); },
         {"virtual machines: no daemon"}, {}},
        {"domains that cannot be captured",
         [&] { return std::vector<Domain>{web, badUuid, bare, twin}; },
         {"virtual machine bad\\n01: its UUID is malformed", "virtual machine bare01: no description",
          "virtual machine twin01: its UUID is another's"},
         {web.uuid + ".json", web.uuid + ".xml"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder source;
        TempFolder copy;
        nexa::linuxhost::CaptureOptions options;
        options.folder = copy.path().string();
        options.root = source.path().string();
        options.domains = c.domains;
        // The capture goes on past every bad domain and returns the reasons in report.skipped.
        const auto report = nexa::linuxhost::captureRoot(options);
        EXPECT_EQ(report.skipped, c.skipped);
        std::vector<std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(copy.path()))
            if (!entry.is_directory()) files.push_back(entry.path().lexically_relative(copy.path() / "nexa-capture/libvirt"));
        std::sort(files.begin(), files.end());
        EXPECT_EQ(files, c.files);
    }
}

// This machine's libvirt, as NEXA_LIBVIRT_URI names it: its domains are
// captured with their descriptions and read back as the connection gives
// them; a connection that fails is said.
TEST(LinuxCapture, ThisMachinesDomainsAreCapturedFromItsConnection) {
    struct Case {
        std::string setting;
        std::size_t vms;
        std::string skipped;  // the start of a line, empty: none
    };
    // The lab test URI should give five machines. A missing test file gives a line starting with
    // the URI, and the setting "none" gives its own line and no machines.
    const Case cases[] = {
        {nexa::test::libvirtTestUri("lab"), 5, ""},
        {"test:///nonexistent/lab.xml", 0, "virtual machines: libvirt at test:///nonexistent/lab.xml: "},
        {"none", 0, "virtual machines: NEXA_LIBVIRT_URI is none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        ::setenv(nexa::linuxhost::libvirtUriVariable, c.setting.c_str(), 1);
        TempFolder copy;
        nexa::linuxhost::CaptureOptions options;
        options.folder = copy.path().string();
        options.runSmartctl = false;
        const auto report = nexa::linuxhost::captureRoot(options);
        ::unsetenv(nexa::linuxhost::libvirtUriVariable);
        // rfind(prefix, 0) == 0 is a starts-with test. An empty prefix matches every line, so
        // expecting false for the lab case means report.skipped must be empty.
        const bool said = std::any_of(report.skipped.begin(), report.skipped.end(),
                                      [&](const std::string& line) { return line.rfind(c.skipped, 0) == 0; });
        EXPECT_EQ(said, !c.skipped.empty()) << ::testing::PrintToString(report.skipped);
        const auto fromCapture = readRoot(copy.path().string(), nexa::linuxhost::capturedLibvirtSetting);
        EXPECT_EQ(fromCapture.vms.size(), c.vms);
        // For settings that give no machines, the count is the whole check.
        if (c.vms == 0) continue;
        nexa::linuxhost::ReadOptions live;
        live.readSmart = false;
        live.libvirtUri = c.setting;
        const auto fromMachine = nexa::linuxhost::readHost(live);
        // The test driver's counters move with the clock: the machines and their devices.
        EXPECT_EQ(nlohmann::json::parse(nexa::sim::writeHostJson(fromCapture))["vms"].dump(1),
                  nlohmann::json::parse(nexa::sim::writeHostJson(fromMachine))["vms"].dump(1));
    }
}

}  // namespace
