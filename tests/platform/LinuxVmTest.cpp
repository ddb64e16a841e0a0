// The virtual machines of the Linux host, from libvirt's test driver: which
// LUNs lie beneath each disk, the worlds and device-world records made of
// them, and what a connection that fails, or a domain that goes away, costs.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <libvirt/libvirt.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/linux/Libvirt.h"
#include "platform/log/Log.h"
#include "tests/support/LinuxRoots.h"

namespace {

using namespace nexa::model;
using nexa::linuxhost::DomainDisk;
using nexa::test::LinuxRoot;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// The LUN identifiers the tests compare against VmModel::devices and DeviceWorldModel::device as
// exact strings, so each must match the name the lab tree gives that LUN.
constexpr const char* multipathLun = "naa.6006016012a04200b3c1d4e5f6a7b800";
constexpr const char* lpfcLun = "naa.600a098038304b6c2f5d4e7a31323801";
constexpr const char* fcoeLun = "naa.624a9370c1d2e3f4a5b6c7d8e9f0a102";
constexpr const char* nvmeLun = "eui.0025385b71b1d2e4";

// Linear search by display name. It returns the first match or nullptr, so callers assert non-null
// before dereferencing. The pointer points into host.vms and is valid only while that vector is
// left unchanged.
const VmModel* vm(const HostModel& host, const std::string& name) {
    auto it = std::find_if(host.vms.begin(), host.vms.end(), [&](const VmModel& v) { return v.displayName == name; });
    return it == host.vms.end() ? nullptr : &*it;
}

std::string labFile() { return nexa::test::libvirtTestUri("lab").substr(std::string("test://").size()); }

// Lines the method would find: VM, device for each record with a non-zero
// counter whose world is one of the VM's.
std::vector<std::string> pairsWithRequests(const HostModel& host) {
    // Pairs come out in VM order, then in record order; the test that uses them matches them
    // unordered, so that order carries no meaning.
    std::vector<std::string> pairs;
    for (const VmModel& v : host.vms) {
        for (const DeviceWorldModel& record : host.deviceWorlds) {
            // A record is owned only through a world that is both listed on this VM and of type 8.
            // A VM with no worlds, such as a shut-off one, therefore owns no record even when its
            // devices are listed.
            const bool own = std::any_of(v.worlds.begin(), v.worlds.end(),
                                         [&](const WorldModel& w) { return w.id == record.world && w.type == 8; });
            const bool listed = std::find(v.devices.begin(), v.devices.end(), record.device) != v.devices.end();
            // Both checks are needed: a world match alone would pair a record with a device the VM
            // does not list. A record whose two counters are both zero is left out.
            if (own && listed && (record.readCommands != 0 || record.writeCommands != 0))
                pairs.push_back(v.displayName + " " + record.device);
        }
    }
    return pairs;
}

// Members are initialised in declaration order. So root exists before host is read from it, and
// logs already exists when that read runs, which lets the read's warnings be captured.
class LinuxLabVms : public ::testing::Test {
protected:
    LinuxRoot root{"lab"};
    nexa::LogCapture logs;
    HostModel host = root.read(nexa::test::libvirtTestUri("lab"));
};

TEST_F(LinuxLabVms, EveryDomainIsAVirtualMachineWithItsTexts) {
    // The lab description holds five domains; every later lookup by name depends on them being
    // read.
    ASSERT_EQ(host.vms.size(), 5u);
    // In name order whatever libvirt's, so a broker and a client list alike.
    std::vector<std::string> names;
    for (const VmModel& v : host.vms) names.push_back(v.displayName);
    // is_sorted uses std::string's byte-wise ordering, so names must ascend by byte value, not by
    // locale.
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end())) << ::testing::PrintToString(names);
    const VmModel* web = vm(host, "web01");
    ASSERT_NE(web, nullptr);
    // The UUID is expected verbatim from the domain description, with lower case and hyphens kept.
    EXPECT_EQ(web->uuid, "6d0c3a1e-1b2c-4d3e-8f4a-5b6c7d8e9f01");
    // The test driver's domains are described in the file its URI names.
    EXPECT_EQ(web->configFile, labFile());
    // The other hosts' parts are read as before.
    EXPECT_EQ(host.luns.size(), 5u);
    // LUNs and datastores are counted so that reading domains is shown not to add to or drop from
    // the rest of the host.
    EXPECT_EQ(host.datastores.size(), 5u);
}

// Each case lists the expected LUNs for one VM. EXPECT_EQ on vectors compares order as well, so
// build01's LUNs must come lpfc first, then NVMe.
TEST_F(LinuxLabVms, DevicesAreTheLunsBeneathEachDisk) {
    struct Case {
        const char* vm;
        std::vector<std::string> devices;
    };
    const Case cases[] = {
        {"web01", {multipathLun}},        // the multipath map; the network disk has none
        {"db01", {fcoeLun}},              // an LVM volume on the FCoE LUN
        {"build01", {lpfcLun, nvmeLun}},  // an image on the lpfc LUN's filesystem, an ISO on the NVMe disk's
        {"scratch01", {}},                // a loop device is no LUN
        {"idle01", {multipathLun}},       // an image on the LVM volume over the multipath map
    };
    for (const Case& c : cases) {
        // SCOPED_TRACE names the VM in any failure. The ASSERT below ends the whole test at the
        // first missing VM, not just that case.
        SCOPED_TRACE(c.vm);
        const VmModel* v = vm(host, c.vm);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->devices, c.devices);
    }
}

// Every domain except idle01 must have exactly one world of type 8 with an id no other VM shares,
// and each record must show both reads and writes.
TEST_F(LinuxLabVms, RunningDomainsHaveOneGuestWorldAndRecordsWhereTheyMadeRequests) {
    std::vector<int64_t> worlds;
    for (const VmModel& v : host.vms) {
        SCOPED_TRACE(v.displayName);
        if (v.displayName == "idle01") {
            EXPECT_THAT(v.worlds, IsEmpty()) << "a domain that is shut off runs no world";
            continue;
        }
        // ASSERT rather than EXPECT, because the next lines index worlds[0].
        ASSERT_EQ(v.worlds.size(), 1u);
        EXPECT_EQ(v.worlds[0].type, 8);
        worlds.push_back(v.worlds[0].id);
    }
    // After sorting, any duplicate ids sit next to each other: {3,7,3} becomes {3,3,7}, and
    // adjacent_find stops at index 0 instead of returning end.
    std::sort(worlds.begin(), worlds.end());
    EXPECT_EQ(std::adjacent_find(worlds.begin(), worlds.end()), worlds.end()) << "world ids are unique";
    for (const DeviceWorldModel& record : host.deviceWorlds) {
        // No record exists with a zero counter. So in the lab, a record is made only where a
        // domain made both reads and writes, and not merely because a disk exists.
        EXPECT_GT(record.readCommands, 0u) << record.device;
        EXPECT_GT(record.writeCommands, 0u) << record.device;
    }
    // scratch01 lists no LUN, and idle01 runs no world. So only the four pairs of web01, db01 and
    // build01 remain.
    EXPECT_THAT(pairsWithRequests(host), UnorderedElementsAre("web01 " + std::string(multipathLun),
                                                              "db01 " + std::string(fcoeLun),
                                                              "build01 " + std::string(lpfcLun),
                                                              "build01 " + std::string(nvmeLun)));
}

// No connection: no virtual machine, one line, the rest of the host as ever;
// libvirt and its XML parser print nothing on the broker's standard error.
TEST(LinuxHostLibvirt, ConnectionsThatFailCostOneLine) {
    // Without a URI, the read uses its default setting. That baseline LUN count is what each
    // failed connection must still produce.
    const LinuxRoot root("lab");
    const std::size_t luns = root.read().luns.size();
    struct Case {
        std::string uri;
        std::string line;
    };
    // Two expected lines end in ": " because libvirt's own error text follows there, and that text
    // is not fixed. The check below compares only a prefix. The remote URI is refused before any
    // connection is tried, so its line is complete.
    const Case cases[] = {
        {"test:///nonexistent/lab.xml", "Linux host: no virtual machines from test:///nonexistent/lab.xml: "},
        {"qemu+ssh://elsewhere/system", "Linux host: no virtual machines: libvirt URI qemu+ssh://elsewhere/system "
                                        "refused: a transport other than unix"},
        {"nosuchdriver:///system", "Linux host: no virtual machines from nosuchdriver:///system: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uri);
        // A fresh capture for each case, so warnings from an earlier URI are not counted again.
        nexa::LogCapture logs;
        ::testing::internal::CaptureStderr();
        const HostModel host = root.read(c.uri);
        const std::string printed = ::testing::internal::GetCapturedStderr();
        EXPECT_THAT(host.vms, IsEmpty());
        EXPECT_THAT(host.deviceWorlds, IsEmpty());
        EXPECT_EQ(host.luns.size(), luns);
        EXPECT_EQ(printed, "");
        const auto warnings = logs.texts(LOG_WARNING);
        // Exactly one warning may mention virtual machines. The connection failure must not also
        // produce a second line from a later step.
        ASSERT_EQ(std::count_if(warnings.begin(), warnings.end(),
                                [](const std::string& t) { return t.find("virtual machines") != std::string::npos; }),
                  1)
            << ::testing::PrintToString(warnings);
        // rfind(line, 0) can match only at position 0, so it tests whether the warning starts with
        // the expected text.
        EXPECT_TRUE(std::any_of(warnings.begin(), warnings.end(),
                                [&](const std::string& t) { return t.rfind(c.line, 0) == 0; }))
            << ::testing::PrintToString(warnings);
    }
}

// Deleters for unique_ptr, so the connection is closed and the domain handle freed on every exit,
// including a failed ASSERT. virDomainFree releases only the handle and leaves the domain itself
// running.
struct ConnectionClose {
    void operator()(virConnectPtr c) const { virConnectClose(c); }
};
struct DomainFree {
    void operator()(virDomainPtr d) const { virDomainFree(d); }
};

// A domain destroyed between the listing and its reading is left out with
// one line; the others are read. The test driver's default host is shared by
// every connection of the process, so one of the test's own can take it away.
// A daemon that accepts and never answers, until a test lets it.
class StuckDaemon {
public:
    // reads counts calls as soon as they start, even while they block. The wait's predicate covers
    // spurious wakeups and an answer() that came before the wait began.
    std::vector<nexa::linuxhost::Domain> read() {
        ++reads;
        std::unique_lock lock(mutex_);
        released_.wait(lock, [&] { return open_; });
        nexa::linuxhost::Domain web;
        web.name = "web01";
        return {web};
    }
    // open_ is set under the mutex before notify_all, so a reader cannot test the predicate, miss
    // the change and sleep through the notification.
    void answer() {
        std::lock_guard lock(mutex_);
        open_ = true;
        released_.notify_all();
    }
    // Atomic because read() runs on a thread other than the one checking it: the first
    // domainsWithin below returns while read() is still blocked.
    std::atomic<int> reads{0};

private:
    std::mutex mutex_;
    std::condition_variable released_;
    // Guarded by mutex_. It starts false, so every read blocks until answer().
    bool open_ = false;
};

TEST(LinuxHostLibvirt, ADaemonThatNeverAnswersHoldsNoRequestAndIsToldOnce) {
    using namespace std::chrono_literals;
    // The lambda holds the daemon by shared_ptr, so any copy of read kept past this call keeps the
    // daemon alive while its read is still blocked.
    const auto daemon = std::make_shared<StuckDaemon>();
    const auto read = [daemon](const std::string&) { return daemon->read(); };
    const std::string uri = "test:///stuck";
    nexa::LogCapture logs;
    const auto start = std::chrono::steady_clock::now();
    // The 200 ms budget runs out while read() is blocked, which gives an empty result instead of a
    // hang.
    EXPECT_THAT(nexa::linuxhost::domainsWithin(uri, 200ms, read), IsEmpty());
    // Another request neither waits again nor starts a second read.
    EXPECT_THAT(nexa::linuxhost::domainsWithin(uri, 60s, read), IsEmpty());
    // The second call's budget is 60 s. Finishing under 30 s shows that it returned without
    // waiting out its budget.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
    EXPECT_EQ(daemon->reads.load(), 1);
    // Exactly one warning for both calls, carrying the first call's 200 ms budget.
    EXPECT_EQ(logs.count(LOG_WARNING, "Linux host: libvirt at test:///stuck has not answered within 200 ms; "
                                      "no virtual machines until it does"),
              1u);

    // Once it answers, the next read has its domains.
    daemon->answer();
    std::vector<nexa::linuxhost::Domain> domains;
    const auto until = std::chrono::steady_clock::now() + 20s;
    // The read blocked earlier may still be finishing, so an empty result is retried every
    // millisecond. Each call gets 10 s, within an overall limit of 20 s, before the ASSERT
    // decides.
    while (domains.empty() && std::chrono::steady_clock::now() < until) {
        domains = nexa::linuxhost::domainsWithin(uri, 10s, read);
        if (domains.empty()) std::this_thread::sleep_for(1ms);
    }
    ASSERT_EQ(domains.size(), 1u);
    EXPECT_EQ(domains[0].name, "web01");
}

TEST(LinuxHostLibvirt, DomainThatVanishesWhileReadIsLeftOut) {
    const std::unique_ptr<virConnect, ConnectionClose> admin(virConnectOpen("test:///default"));
    ASSERT_TRUE(admin);
    // virDomainCreateXML makes a domain with no stored configuration, so destroying it removes it
    // from the host entirely.
    const std::unique_ptr<virDomain, DomainFree> transient(virDomainCreateXML(admin.get(),
        "<domain type='test'><name>gone01</name><memory>1024</memory><os><type>hvm</type></os>"
        "<devices><disk type='block'><source dev='/dev/mapper/mpatha'/><target dev='vda'/></disk></devices></domain>",
        0));
    ASSERT_TRUE(transient);
    // The hook runs after the domains are listed and before they are read, so gone01 is listed but
    // can no longer be read. It captures transient by reference, so it must be cleared before
    // transient is freed.
    nexa::linuxhost::setDomainsListedHook([&] { virDomainDestroy(transient.get()); });
    const LinuxRoot root("lab");
    nexa::LogCapture logs;
    const HostModel host = root.read("test:///default");
    // Cleared right after the read, so later reads in the process do not destroy a handle this
    // test has already freed.
    nexa::linuxhost::setDomainsListedHook({});
    EXPECT_EQ(vm(host, "gone01"), nullptr);
    EXPECT_NE(vm(host, "test"), nullptr) << "the default host's own domain is read";
    // ElementsAre with a single matcher also requires that the read warns about nothing else.
    EXPECT_THAT(logs.texts(LOG_WARNING), ElementsAre(HasSubstr("Linux host: virtual machine gone01 left out: ")));
}

TEST(LinuxHostLibvirt, FileOnADevicelessFilesystemIsDecidedByItsPathAlone) {
    // /run is tmpfs, as an NFS mount has no device either: a file there is no
    // LUN's, and its links are not followed (a gone NFS server would hang
    // them), even when one leads into a LUN's filesystem.
    const LinuxRoot root("lab");
    namespace fs = std::filesystem;
    // The real image lives under data/images. A relative link in run points to it, and it resolves
    // from run/vm.qcow2 to data/images/held.qcow2.
    fs::create_directories(root.folder() / "data/images");
    fs::create_directories(root.folder() / "run");
    std::ofstream(root.folder() / "data/images/held.qcow2") << "image";
    fs::create_symlink("../data/images/held.qcow2", root.folder() / "run/vm.qcow2");
    const std::unique_ptr<virConnect, ConnectionClose> admin(virConnectOpen("test:///default"));
    ASSERT_TRUE(admin);
    // Builds a domain whose one disk is the given file. Name and path are concatenated into the
    // XML unescaped, so both must stay free of quotes and angle brackets.
    auto transient = [&](const std::string& name, const std::string& file) {
        return std::unique_ptr<virDomain, DomainFree>(virDomainCreateXML(admin.get(),
            ("<domain type='test'><name>" + name + "</name><memory>1024</memory><os><type>hvm</type></os>"
             "<devices><disk type='file'><source file='" + file + "'/><target dev='vda'/></disk></devices></domain>")
                .c_str(),
            0));
    };
    const auto viaRun = transient("run01", "/run/vm.qcow2");
    const auto direct = transient("data01", "/data/images/held.qcow2");
    ASSERT_TRUE(viaRun && direct);
    nexa::LogCapture logs;
    const HostModel host = root.read("test:///default");
    // Destroyed right after the read, so later reads of the shared default host do not see them.
    // The unique_ptr deleters only free the handles.
    virDomainDestroy(viaRun.get());
    virDomainDestroy(direct.get());
    ASSERT_NE(vm(host, "run01"), nullptr);
    ASSERT_NE(vm(host, "data01"), nullptr);
    // The link would lead to the same file that data01 reaches, yet run01 gets no LUN: a path
    // under a deviceless filesystem is never resolved through its links.
    EXPECT_THAT(vm(host, "run01")->devices, IsEmpty());
    // The direct path is resolved to the multipath LUN, which shows that the target file itself
    // does belong to a LUN.
    EXPECT_THAT(vm(host, "data01")->devices, ElementsAre(multipathLun));
}

TEST(LinuxHostLibvirt, DomainDescriptionsIntoDisks) {
    using Source = DomainDisk::Source;
    struct Case {
        const char* name;
        std::string xml;
        bool parsed;
        std::vector<std::string> disks;  // "kind path target"
    };
    // Joins kind, path and target with single spaces, so an empty path shows as two spaces, as in
    // "none  vdb".
    auto text = [](const DomainDisk& d) {
        const char* kind = d.kind == Source::block ? "block" : d.kind == Source::file ? "file" : "none";
        return std::string(kind) + " " + d.path + " " + d.target;
    };
    // Entity a is 10 characters and b is ten a's, or 100. The parse must fail because entities are
    // declared, not because of their size.
    const std::string bomb = "<?xml version='1.0'?><!DOCTYPE domain [<!ENTITY a 'aaaaaaaaaa'>"
                             "<!ENTITY b '&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;'>]>"
                             "<domain><devices><disk type='file'><source file='/x/&b;'/></disk></devices></domain>";
    // Network and volume sources, and a CD-ROM without a source, keep their target but give kind
    // none and an empty path. The interface element is not a disk and adds nothing.
    const Case cases[] = {
        {"every kind of source",
         "<domain type='kvm'><name>a</name><devices>"
         "<disk type='block' device='disk'><source dev='/dev/sdb'/><target dev='vda'/></disk>"
         "<disk type='file' device='cdrom'><source file='/img/a b.iso'/><target dev='hdc'/></disk>"
         "<disk type='network'><source protocol='rbd' name='p/i'/><target dev='vdb'/></disk>"
         "<disk type='volume'><source pool='p' volume='v'/><target dev='vdc'/></disk>"
         "<disk type='file' device='cdrom'><target dev='hdd'/></disk>"
         "<interface type='network'/></devices></domain>",
         true,
         {"block /dev/sdb vda", "file /img/a b.iso hdc", "none  vdb", "none  vdc", "none  hdd"}},
        {"relative paths and control characters lead nowhere",
         "<domain><devices><disk type='file'><source file='img.qcow2'/><target dev='vda'/></disk>"
         "<disk type='block'><source dev='/dev/sd&#10;b'/><target dev='vd&#9;b'/></disk></devices></domain>",
         true,
         {"none  vda", "none  "}},
        {"no devices", "<domain><name>a</name></domain>", true, {}},
        {"no domain", "<network><devices/></network>", false, {}},
        {"a foreign namespace", "<x:domain xmlns:x='urn:x'><devices/></x:domain>", false, {}},
        {"not well-formed", "<domain><devices><disk type='file'>", false, {}},
        {"empty", "", false, {}},
        {"entities declared", bomb, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string why;
        const auto disks = nexa::linuxhost::parseDomainDisks(c.xml, why);
        // why is streamed on failure so that an unexpected rejection shows its reason.
        ASSERT_EQ(disks.has_value(), c.parsed) << why;
        if (!disks) {
            // Every rejected description must explain itself, since that text goes into the
            // warning.
            EXPECT_FALSE(why.empty());
            continue;
        }
        std::vector<std::string> texts;
        for (const DomainDisk& d : *disks) texts.push_back(text(d));
        EXPECT_EQ(texts, c.disks);
    }
}

TEST(LinuxHostLibvirt, OnlyLocalConnectionsAreOpened) {
    struct Case {
        const char* uri;
        const char* fault;  // empty: accepted
    };
    const Case cases[] = {
        {"qemu:///system", ""},
        {"qemu+unix:///system", ""},
        {"test:///srv/lab.xml", ""},
        {"qemu+ssh://root@host/system", "a transport other than unix"},
        {"qemu+ext:///system", "a transport other than unix"},
        {"qemu://host/system", "a host: only local connections are read"},
        {"qemu:///system?socket=/run/libvirt/other-sock", "query parameters"},
        {"qemu:///sys tem", "it holds blanks or control characters"},
        {"qemu:///system\n", "it holds blanks or control characters"},
        {"QEMU:///system", "a malformed driver"},
        {"default", "no driver"},
        {"", "empty or too long"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uri);
        EXPECT_EQ(nexa::linuxhost::libvirtUriFault(c.uri), c.fault);
    }
    // 1025 characters are refused with the same text as an empty URI.
    EXPECT_EQ(nexa::linuxhost::libvirtUriFault(std::string(1025, 'a')), "empty or too long");
}

TEST(LinuxHostLibvirt, TheSettingNamesTheConnection) {
    struct Case {
        const char* value;  // null: unset
        bool live;
        const char* uri;
    };
    const Case cases[] = {
        {nullptr, true, "qemu:///system"},
        {"", true, "qemu:///system"},
        // A captured tree's machine is not this one: the domains its capture holds.
        {nullptr, false, nexa::linuxhost::capturedLibvirtSetting},
        {"", false, nexa::linuxhost::capturedLibvirtSetting},
        {"none", true, ""},
        {"none", false, ""},
        {"test:///srv/lab.xml", false, "test:///srv/lab.xml"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.value ? c.value : "(unset)") + (c.live ? " live" : " tree"));
        // The third argument of setenv, 1, overwrites any value left by an earlier case.
        if (c.value) ::setenv(nexa::linuxhost::libvirtUriVariable, c.value, 1);
        else ::unsetenv(nexa::linuxhost::libvirtUriVariable);
        EXPECT_EQ(nexa::linuxhost::libvirtUriSetting(c.live), c.uri);
    }
    ::unsetenv(nexa::linuxhost::libvirtUriVariable);
}

TEST(LinuxHostLibvirt, WhereTheConfigurationLives) {
    struct Case {
        const char* uri;
        const char* name;
        bool persistent;
        const char* path;
    };
    const Case cases[] = {
        {"qemu:///system", "web01", true, "/etc/libvirt/qemu/web01.xml"},
        {"qemu+unix:///system", "web01", true, "/etc/libvirt/qemu/web01.xml"},
        {"qemu:///system", "web01", false, "/run/libvirt/qemu/web01.xml"},
        {"lxc:///system", "ct1", true, "/etc/libvirt/lxc/ct1.xml"},
        {"qemu:///session", "web01", true, "~/.config/libvirt/qemu/web01.xml"},
        {"qemu:///session", "web01", false, "qemu:///session#web01"},
        {"test:///srv/lab.xml", "web01", true, "/srv/lab.xml"},
        {"test:///default", "test", true, "test:///default#test"},
        {"qemu:///system", "../x", true, "qemu:///system#../x"},
        {"qemu:///embed?root=/x", "web01", true, "qemu:///embed?root=/x#web01"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.uri) + " " + c.name);
        EXPECT_EQ(nexa::linuxhost::domainConfigPath(c.uri, c.name, c.persistent), c.path);
    }
}

// The mapping from domains into the model on its own: counters summed per
// LUN, a disk over two LUNs counting for both, no counters no record.
TEST(LinuxHostLibvirt, DomainsIntoWorldsAndRecords) {
    using nexa::linuxhost::Domain;
    using nexa::linuxhost::DiskCounters;
    Domain running;
    running.name = "a";
    running.active = true;
    // The three disks resolve to lun1, to both LUNs and to lun2. Counters are given per disk in
    // the same order.
    running.disks = {{DomainDisk::Source::block, "/dev/one", "vda"},
                     {DomainDisk::Source::block, "/dev/both", "vdb"},
                     {DomainDisk::Source::block, "/dev/two", "vdc"}};
    // vda reads 5 and writes 0, vdb reads 1 and writes 2, and vdc reports nothing at all.
    running.counters = {DiskCounters{5, 0}, DiskCounters{1, 2}, std::nullopt};
    // An inactive copy with the same disks, to show that a stopped domain gets devices but no
    // world and no records.
    Domain stopped = running;
    stopped.name = "b";
    stopped.active = false;
    HostModel host;
    // The resolver gives /dev/both lun2 before lun1, yet the devices below come out lun1, lun2,
    // each listed once.
    nexa::linuxhost::addVirtualMachines(host, {running, stopped}, [](const DomainDisk& d) {
        if (d.path == "/dev/one") return std::vector<std::string>{"lun1"};
        if (d.path == "/dev/two") return std::vector<std::string>{"lun2"};
        return std::vector<std::string>{"lun2", "lun1"};
    });
    ASSERT_EQ(host.vms.size(), 2u);
    EXPECT_EQ(host.vms[0].devices, (std::vector<std::string>{"lun1", "lun2"}));
    ASSERT_EQ(host.vms[0].worlds.size(), 1u);
    EXPECT_TRUE(host.vms[1].worlds.empty());
    // Each VM has its own list ids, even when the VMs share the same disks.
    EXPECT_NE(host.vms[0].worldListId, host.vms[1].worldListId);
    EXPECT_NE(host.vms[0].deviceListId, host.vms[1].deviceListId);
    const int64_t world = host.vms[0].worlds[0].id;
    // Only the running VM makes records: one per LUN, not one per disk.
    ASSERT_EQ(host.deviceWorlds.size(), 2u);
    EXPECT_EQ(host.deviceWorlds[0].device, "lun1");
    EXPECT_EQ(host.deviceWorlds[0].world, world);
    // lun1 sums vda and vdb: reads 5 + 1 = 6, writes 0 + 2 = 2.
    EXPECT_EQ(host.deviceWorlds[0].readCommands, 6u);
    EXPECT_EQ(host.deviceWorlds[0].writeCommands, 2u);
    EXPECT_EQ(host.deviceWorlds[1].device, "lun2");
    EXPECT_EQ(host.deviceWorlds[1].readCommands, 1u) << "only vdb counted: vdc gave no counters";
    EXPECT_EQ(host.deviceWorlds[1].writeCommands, 2u);
    host.index();
}

}  // namespace
