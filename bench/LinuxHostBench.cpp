// The Linux host on a generated captured tree of N LUNs with four paths each
// (four FC ports, every LUN a multipath map, a datastore on every eighth):
//   Read/N          reading the tree into a model, at several N (linear?)
//   Enumerate/C     every instance class at the largest N, the read included,
//                   as a poll finds the host: the last read stale, the layout
//                   known (adapter classes read the adapters alone)
//   Provider/C      the same enumeration on the model already read
//   Floor/C         the broker building as many instances like the class's first
//   Get/C/N         a get-instance of one path, one LUN and one adapter after
//                   the last read went stale (the object read alone), at every
//                   N, on a tree of one LUN (the smallest that holds each
//                   object: the same request's fixed cost) and on a tree
//                   without LUNs (where the path and the LUN are not found)
//   Names/C/N       the path names, read included
//   Reader/N        a plain reader of the files a path enumeration needs
//   lsscsi, lsblk, node_exporter's diskstats and fibrechannel scrapes of the
//                   same tree, their CPU in cpu_ms; a tool not installed
//                   skips its row with a line saying so
// Summaries print each class's provider time against its floor, and every
// request's CPU against the tools' and its own at other sizes.
//
//   build/bench/bin/nexa_linux_bench
//   NEXA_BENCH_LUNS=250,1000,2000 build/bench/bin/nexa_linux_bench

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <unordered_map>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <set>
#include <utility>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "FactoryClasses.h"
#include "LinuxBenchTree.h"
#include "SystemTree.h"
#include "broker/Broker.h"
#include "platform/linux/LinuxHost.h"
#include "platform/registry/Registry.h"

namespace {

namespace nb = nexa::broker;
namespace fs = std::filesystem;

// Parses NEXA_BENCH_LUNS, a comma list of LUN counts, falling back to 250,1000 when it is unset or
// empty. Any item that reads as 0, such as "abc" or the gap in "250,,1000", ends the bench with
// status 2, while "12x" counts as 12. Order is kept, and main takes the last entry as the largest
// size.
std::vector<std::size_t> lunCounts() {
    const char* text = std::getenv("NEXA_BENCH_LUNS");
    std::stringstream in(text && *text ? text : "250,1000");
    std::vector<std::size_t> counts;
    std::string item;
    while (std::getline(in, item, ',')) {
        const unsigned long n = std::strtoul(item.c_str(), nullptr, 10);
        if (n == 0) {
            std::fprintf(stderr, "NEXA_BENCH_LUNS: \"%s\" is no positive number\n", item.c_str());
            std::exit(2);
        }
        counts.push_back(n);
    }
    return counts;
}

// One generated tree on disk under the temp folder, named by process id and LUN count so sizes and
// concurrent runs never share a folder. A leftover folder of that name is removed before writing,
// and the destructor removes the folder, ignoring errors.
struct Tree {
    fs::path folder;
    explicit Tree(std::size_t luns)
        : folder(fs::temp_directory_path() / ("nexa_bench_root_" + std::to_string(::getpid()) + "_" + std::to_string(luns))) {
        fs::remove_all(folder);
        nexa::test::writeSystemTree(nexa::bench::linuxTreeManifest(luns), folder);
    }
    ~Tree() {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
};

// State every row shares: one broker with the provider library loaded once, the trees keyed by LUN
// count, and the provider and floor times that Summary fills and prints.
struct Session {
    Session() : broker(nb::Schema::builtIn()) {
        broker.loadProviderLibrary(std::string(NEXA_LIBRARY_DIR) + "/libnexa_providers.so");
    }
    nb::Broker broker;
    std::map<std::size_t, std::unique_ptr<Tree>> trees;
    std::map<std::string, std::pair<double, double>> providerVsFloor;  // ns per request
};

// Set by main before any row runs; tree() and Summary dereference it unchecked.
Session* session = nullptr;

// Writes a size's tree the first time it is asked for and reuses it after; operator[] inserts an
// empty pointer first, which the check then fills.
const Tree& tree(std::size_t luns) {
    auto& t = session->trees[luns];
    if (!t) t = std::make_unique<Tree>(luns);
    return *t;
}

nexa::linuxhost::ReadOptions options(std::size_t luns) {
    nexa::linuxhost::ReadOptions o;
    o.root = tree(luns).folder.string();
    o.readSmart = false;
    return o;
}

void runRead(benchmark::State& state, std::size_t luns) {
    const auto o = options(luns);
    for (auto _ : state) {
        auto model = nexa::linuxhost::readHost(o);
        // Each LUN of the tree must come back with its four paths; anything less marks the row
        // failed.
        if (model.luns.size() != luns || model.paths.size() != 4 * luns) state.SkipWithError("short read");
        benchmark::DoNotOptimize(model);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(luns));
}

void runEnumerate(benchmark::State& state, const std::string& className, std::size_t luns) {
    const std::string setting = "linux:" + tree(luns).folder.string();
    const auto ref = nb::ObjectPath::parse(className);
    std::size_t count = 0;
    // Points the registry at the tree. The names enumeration before the loop has the layout read
    // once, and expireRead in the loop makes every request read the host again, so each iteration
    // costs a read plus the enumeration.
    nexa::registry::useHost(setting);
    session->broker.enumerateInstanceNames(nb::ObjectPath::parse("NEXA_SCSIPath"));
    for (auto _ : state) {
        nexa::registry::detail::expireRead();  // stale, the layout known: as a poll finds the host
        nb::Result result = session->broker.enumerateInstances(ref);
        if (!result.ok()) state.SkipWithError(result.message.c_str());
        count = result.instances.size();
        benchmark::DoNotOptimize(result);
    }
    // The count comes from the last iteration only; every iteration sees the same tree.
    state.counters["instances"] = static_cast<double>(count);
}

void runProvider(benchmark::State& state, const std::string& className, std::size_t luns, bool floor) {
    // The model is read once and installed, so the loop times the providers without any read; this
    // first enumeration also gives the count and the prototype for the floor.
    nexa::registry::install(nexa::linuxhost::readHost(options(luns)));
    const auto ref = nb::ObjectPath::parse(className);
    const nb::Result all = session->broker.enumerateInstances(ref);
    if (!all.ok() || all.instances.empty()) {
        state.SkipWithError(all.ok() ? "no instances" : all.message.c_str());
        return;
    }
    for (auto _ : state) {
        // The floor builds as many copies of the first instance as the class has: the broker's
        // cost with no provider work.
        nb::Result result = floor ? session->broker.buildInstances(all.instances.front(), all.instances.size())
                                  : session->broker.enumerateInstances(ref);
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(all.instances.size()));
}

// ---- requests as a client makes them, the read included ----

void runNames(benchmark::State& state, const std::string& className, std::size_t luns) {
    const std::string setting = "linux:" + tree(luns).folder.string();
    const auto ref = nb::ObjectPath::parse(className);
    std::size_t count = 0;
    // Same priming and expiry as runEnumerate, but only the object names are asked for.
    nexa::registry::useHost(setting);
    session->broker.enumerateInstanceNames(nb::ObjectPath::parse("NEXA_SCSIPath"));
    for (auto _ : state) {
        nexa::registry::detail::expireRead();
        nb::Result result = session->broker.enumerateInstanceNames(ref);
        if (!result.ok()) state.SkipWithError(result.message.c_str());
        count = result.paths.size();
        benchmark::DoNotOptimize(result);
    }
    state.counters["instances"] = static_cast<double>(count);
}

// As a poll finds the host: the layout read once, the last read stale, so
// the request reads its object. On the tree without LUNs a path or a LUN is
// not found; that answer is the fixed cost the larger trees are held against.
void runGet(benchmark::State& state, const nb::ObjectPath& object, std::size_t luns) {
    // Same priming and expiry as runEnumerate, so each get reads the host again for its object.
    const std::string setting = "linux:" + tree(luns).folder.string();
    nexa::registry::useHost(setting);
    session->broker.enumerateInstanceNames(nb::ObjectPath::parse("NEXA_SCSIPath"));
    for (auto _ : state) {
        nexa::registry::detail::expireRead();
        nb::Result result = session->broker.getInstance(object);
        // On the tree without LUNs errors are not failures, since the path and the LUN asked for
        // are not there.
        if (!result.ok() && luns > 0) state.SkipWithError(result.message.c_str());
        benchmark::DoNotOptimize(result);
    }
}

// ---- the floor: the files a path enumeration needs, read plainly ----

class Fd {
public:
    // Owns one descriptor and closes it on destruction, with -1 meaning none. It can be moved from
    // at construction but not assigned, so each descriptor has a single owner. A -1 used as the
    // base of openat makes that call fail, so a missing folder turns into empty reads below.
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&&) = delete;
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

// The file's first 256 bytes at most, from a single read, with trailing newlines removed; a file
// that cannot be opened or read gives an empty string.
std::string readAt(int dir, const char* name) {
    Fd fd(::openat(dir, name, O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return {};
    char buffer[256];
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    std::string text(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

// The entries of a folder in the order readdir returns them, leaving out any name starting with a
// dot; a folder that cannot be opened gives an empty list. closedir also closes the descriptor
// fdopendir took over, so only a failed fdopendir needs its own close.
std::vector<std::string> listAt(int dir, const char* name) {
    std::vector<std::string> names;
    const int fd = ::openat(dir, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return names;
    DIR* d = ::fdopendir(fd);
    if (!d) {
        ::close(fd);
        return names;
    }
    while (const dirent* e = ::readdir(d)) {
        if (e->d_name[0] != '.') names.emplace_back(e->d_name);
    }
    ::closedir(d);
    return names;
}

// One path's fields as read from the tree, each empty where its file or link was not found.
struct PlainPath {
    std::string hctl, wwid, state, block, maxSectorsKb, map, target, adapter;
};

// Every SCSI device's identity, state, block device, multipath map and
// both ends of its FC connection, each file opened relative to its folder.
std::vector<PlainPath> readPlainPaths(const std::string& root) {
    // Works from O_PATH descriptors and opens every file relative to its folder. A first pass maps
    // each slave of an mpath- device-mapper folder under sys/block to the map's name; the second
    // pass resolves each class/scsi_device link to its device folder and reads the path's files
    // there.
    std::vector<PlainPath> paths;
    Fd sys(::open((root + "/sys").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (sys.get() < 0) return paths;
    std::unordered_map<std::string, std::string> mapOfSlave, remote, adapter;
    Fd blocks(::openat(sys.get(), "block", O_PATH | O_DIRECTORY | O_CLOEXEC));
    for (const auto& name : listAt(blocks.get(), ".")) {
        if (!name.starts_with("dm-")) continue;
        Fd dm(::openat(blocks.get(), name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        // Only maps whose uuid starts with "mpath-" count as multipath maps; other dm devices are
        // skipped.
        if (!readAt(dm.get(), "dm/uuid").starts_with("mpath-")) continue;
        const std::string mapName = readAt(dm.get(), "dm/name");
        for (const auto& slave : listAt(dm.get(), "slaves")) mapOfSlave[slave] = mapName;
    }
    Fd devices(::openat(sys.get(), "class/scsi_device", O_PATH | O_DIRECTORY | O_CLOEXEC));
    for (const auto& id : listAt(devices.get(), ".")) {
        char target[4096];
        // One byte of the buffer is held back; a link that cannot be read, or is empty, skips the
        // device.
        const ssize_t n = ::readlinkat(devices.get(), id.c_str(), target, sizeof target - 1);
        if (n <= 0) continue;
        std::string link(target, static_cast<std::size_t>(n));
        const std::string suffix = "/scsi_device/" + id;
        // The link must end in /scsi_device/<id>; cutting that suffix leaves the device folder,
        // opened relative to class/scsi_device: ".../1:0:0:7/scsi_device/1:0:0:7" becomes
        // ".../1:0:0:7".
        if (!link.ends_with(suffix)) continue;
        link.resize(link.size() - suffix.size());
        Fd dev(::openat(devices.get(), link.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (dev.get() < 0) continue;
        PlainPath p;
        p.hctl = id;
        p.wwid = readAt(dev.get(), "wwid");
        p.state = readAt(dev.get(), "state");
        const auto block = listAt(dev.get(), "block");
        // A device without a block child is not counted as a path at all.
        if (block.empty()) continue;
        p.block = block.front();
        p.maxSectorsKb = readAt(dev.get(), ("block/" + p.block + "/queue/max_sectors_kb").c_str());
        if (auto it = mapOfSlave.find(p.block); it != mapOfSlave.end()) p.map = it->second;
        // The adapter folder is named by the host number of the H:C:T:L id: "3:0:0:7" gives host3.
        const std::string host = "host" + id.substr(0, id.find(':'));
        // Runs at most once because of the break: it takes the first rport- component of the link
        // and, through the cache, reads each remote port's node and port names only once. A link
        // without such a component leaves target empty.
        for (std::size_t at = link.find("/rport-"); at != std::string::npos;) {
            const std::size_t end = link.find('/', at + 1);
            const std::string rport = link.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
            auto [it, fresh] = remote.try_emplace(rport);
            if (fresh) {
                Fd r(::openat(sys.get(), ("class/fc_remote_ports/" + rport).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
                it->second = readAt(r.get(), "node_name") + ":" + readAt(r.get(), "port_name");
            }
            p.target = it->second;
            break;
        }
        // Adapter names are likewise read once per host and shared by all its paths.
        auto [a, fresh] = adapter.try_emplace(host);
        if (fresh) {
            Fd h(::openat(sys.get(), ("class/fc_host/" + host).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
            a->second = readAt(h.get(), "node_name") + ":" + readAt(h.get(), "port_name");
        }
        p.adapter = a->second;
        paths.push_back(std::move(p));
    }
    return paths;
}

void runReader(benchmark::State& state, std::size_t luns) {
    const std::string root = tree(luns).folder.string();
    for (auto _ : state) {
        auto paths = readPlainPaths(root);
        // The tree holds four SCSI devices per LUN; fewer means the reader missed some.
        if (paths.size() != 4 * luns) state.SkipWithError("short read");
        benchmark::DoNotOptimize(paths);
    }
}

// ---- the tools of the field, as child processes ----

std::optional<std::string> onPath(const std::string& tool) {
    // The full name of the first executable `tool` in the PATH folders, searched in order, or in
    // /usr/bin and /bin when PATH is unset; none found gives nullopt.
    const char* path = std::getenv("PATH");
    std::stringstream in(path ? path : "/usr/bin:/bin");
    std::string folder;
    while (std::getline(in, folder, ':')) {
        const std::string candidate = folder + "/" + tool;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

double seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

extern "C" char** environ;

// Starts argv[0] with its output going to `out` (a file) or nowhere.
pid_t spawn(const std::vector<std::string>& argv, const char* out = "/dev/null") {
    // Standard output goes to `out`, created or truncated with mode 0600, and standard error to
    // /dev/null. posix_spawn does not search PATH, so argv[0] must be a full path, as onPath
    // gives; any spawn failure returns -1.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// The child's CPU seconds, or a negative number when it failed.
double runTool(const std::vector<std::string>& argv, const char* out = "/dev/null") {
    // wait4 gives the child's own resource use. A failed wait, a signal or a non-zero exit counts
    // as failure; otherwise the result is user plus system time.
    const pid_t pid = spawn(argv, out);
    if (pid < 0) return -1;
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The number of lines in the file, 0 when it cannot be opened.
std::size_t linesOf(const fs::path& file) {
    std::ifstream in(file);
    std::size_t lines = 0;
    for (std::string line; std::getline(in, line);) ++lines;
    return lines;
}

// A command over the tree; its first run's output must have at least `lines` lines.
void runCommand(benchmark::State& state, const std::string& tool, std::vector<std::string> args, std::size_t luns,
                std::size_t lines) {
    // A missing tool skips the row instead of failing the bench.
    const auto program = onPath(tool);
    if (!program) {
        state.SkipWithError((tool + " is not installed: row left out").c_str());
        return;
    }
    args.insert(args.begin(), *program);
    const fs::path out = tree(luns).folder.string() + ".out";
    // One checked run first writes to <folder>.out beside the tree and must print at least `lines`
    // lines; the timed runs then send their output to /dev/null.
    if (runTool(args, out.c_str()) < 0 || linesOf(out) < lines) {
        fs::remove(out);
        state.SkipWithError((tool + " failed or read less than the tree holds").c_str());
        return;
    }
    fs::remove(out);
    double cpu = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const double used = runTool(args);
        // The wall time of the child's run is the row's time, which UseManualTime in main
        // requires; its CPU is summed separately.
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (used < 0) state.SkipWithError((tool + " failed").c_str());
        cpu += used;
    }
    // kAvgIterations divides the summed CPU by the iterations: 30 runs using 600 ms in all show 20
    // ms.
    state.counters["cpu_ms"] = benchmark::Counter(cpu * 1000, benchmark::Counter::kAvgIterations);
}

// node_exporter on one tree, on a loopback port, until the bench ends.
class Exporter {
public:
    // Picks a loopback port, starts the exporter on the tree's sys, proc and root with only the
    // fibrechannel and diskstats collectors, and tries to connect up to 100 times 50 ms apart,
    // about 5 seconds. If it never answers, it is stopped and running() is false.
    Exporter(const std::string& program, const fs::path& root) {
        port_ = freePort();
        if (port_ == 0) return;
        pid_ = spawn({program, "--path.sysfs=" + (root / "sys").string(), "--path.procfs=" + (root / "proc").string(),
                      "--path.rootfs=" + root.string(), "--path.udev.data=" + (root / "run/udev/data").string(),
                      "--collector.disable-defaults", "--collector.fibrechannel", "--collector.diskstats",
                      "--web.listen-address=127.0.0.1:" + std::to_string(port_)});
        for (int i = 0; pid_ > 0 && i < 100; ++i) {
            if (connectTo() >= 0) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        stop();
    }
    ~Exporter() { stop(); }
    bool running() const { return pid_ > 0; }

    // The body of one scrape of a collector, empty when it failed.
    std::string scrape(const std::string& collector) const {
        // HTTP/1.0 with Connection: close, so reading until recv returns 0 gets the whole reply,
        // and collect[] limits the answer to one collector. A failed send, a reply without a 200
        // status or one without a blank line before the body gives an empty string. Each scrape
        // opens its own connection.
        Fd s(connectTo());
        if (s.get() < 0) return {};
        const std::string request =
            "GET /metrics?collect[]=" + collector + " HTTP/1.0\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
        if (::send(s.get(), request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
            return {};
        std::string reply;
        char buffer[65536];
        for (ssize_t n; (n = ::recv(s.get(), buffer, sizeof buffer, 0)) > 0;) reply.append(buffer, static_cast<std::size_t>(n));
        if (!reply.starts_with("HTTP/1.") || reply.find(" 200 ") == std::string::npos) return {};
        const auto body = reply.find("\r\n\r\n");
        return body == std::string::npos ? std::string() : reply.substr(body + 4);
    }

    // The server's CPU seconds so far (all its threads).
    double cpu() const {
        std::ifstream in("/proc/" + std::to_string(pid_) + "/stat");
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Fields are counted from the last ')', since the process name in parentheses may hold
        // spaces or parentheses. The text after ") " starts at field 3, so fields 14 and 15 are
        // user and system time in clock ticks: 250 ticks at 100 per second are 2.5 s. An
        // unreadable file gives 0.
        const auto close = text.rfind(')');
        if (close == std::string::npos) return 0;
        std::stringstream fields(text.substr(close + 2));
        std::string field;
        unsigned long long utime = 0, stime = 0;
        for (int i = 3; i <= 15 && fields >> field; ++i) {
            if (i == 14) utime = std::stoull(field);
            if (i == 15) stime = std::stoull(field);
        }
        return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
    }

private:
    // Binding port 0 on loopback lets the kernel choose a free port, read back with getsockname.
    // The socket is closed on return, so the port is free but not held when the exporter binds it.
    // Failure gives 0, which the constructor takes as no port.
    static uint16_t freePort() {
        Fd s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof a;
        if (::bind(s.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::getsockname(s.get(), reinterpret_cast<sockaddr*>(&a), &size) != 0)
            return 0;
        return ntohs(a.sin_port);
    }
    int connectTo() const {
        const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (s < 0) return -1;
        // Also bounds each recv in scrape, so a server that stops answering fails that scrape
        // after 30 seconds.
        const timeval limit{30, 0};  // a hung server fails the row, not the bench
        ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port_);
        if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(s);
            return -1;
        }
        return s;
    }
    // Sends SIGTERM and waits for the exit, so no child is left behind; setting pid_ to -1 makes
    // later calls do nothing, as when the destructor runs after a failed start.
    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    pid_t pid_ = -1;
    uint16_t port_ = 0;
};

// One server per tree size, started by its first scrape row and kept for later ones; main clears
// it before removing the trees.
std::map<std::size_t, std::unique_ptr<Exporter>> exporters;

// One collector's scrape: wall time per scrape, the server's CPU in cpu_ms.
void runScrape(benchmark::State& state, const std::string& collector, const std::string& metric, std::size_t luns) {
    const auto program = onPath("prometheus-node-exporter");
    if (!program) {
        state.SkipWithError("prometheus-node-exporter is not installed: row left out");
        return;
    }
    auto& server = exporters[luns];
    if (!server) server = std::make_unique<Exporter>(*program, tree(luns).folder);
    if (!server->running()) {
        state.SkipWithError("node_exporter did not start on a loopback port");
        return;
    }
    // Before timing starts, a first scrape must contain the metric, which shows the exporter read
    // the tree.
    if (server->scrape(collector).find(metric) == std::string::npos) {
        state.SkipWithError((collector + " scrape has no " + metric).c_str());
        return;
    }
    // The server's CPU is taken before and after the loop; the difference, averaged over
    // iterations, is the row's cpu_ms, while each scrape's wall time is the row's time.
    const double before = server->cpu();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const std::string body = server->scrape(collector);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (body.empty()) state.SkipWithError("scrape failed");
        benchmark::DoNotOptimize(body);
    }
    state.counters["cpu_ms"] = benchmark::Counter((server->cpu() - before) * 1000, benchmark::Counter::kAvgIterations);
}

// A row's cost in CPU milliseconds: the process's for our rows, the child's
// or the server's (cpu_ms) for a tool's; the median when repeated.
class Summary : public benchmark::ConsoleReporter {
public:
    // Keeps one cost per row name: cpu_ms when the row has it, otherwise its adjusted CPU time in
    // the row's unit, here ms. Single runs overwrite each other until a median arrives; after that
    // only the median counts, and other aggregates are dropped. Provider/ and Floor/ rows also
    // record their times under the rest of the name, such as "NEXA_SCSIPath/1000".
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            if (run.error_occurred) continue;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type == Run::RT_Aggregate && !median) continue;
            const std::string name = run.run_name.function_name;
            if (!median && medians_.count(name)) continue;
            if (median) medians_.insert(name);
            auto counter = run.counters.find("cpu_ms");
            cost_[name] = counter != run.counters.end() ? double(counter->second) : run.GetAdjustedCPUTime();
            const auto slash = name.find('/');
            if (slash == std::string::npos) continue;
            const std::string kind = name.substr(0, slash), rest = name.substr(slash + 1);
            if (kind == "Provider") session->providerVsFloor[rest].first = run.GetAdjustedCPUTime();
            if (kind == "Floor") session->providerVsFloor[rest].second = run.GetAdjustedCPUTime();
        }
    }
    // After the normal report, prints three tables: provider against floor per class, each request
    // against a reference row with its target, and each row's growth from one size to the next.
    // Pairs with a missing side are left out.
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n%-36s %12s %12s %8s\n", "class/LUNs", "provider ms", "floor ms", "ratio");
        for (const auto& [name, times] : session->providerVsFloor) {
            // Skipped when either side failed or did not run, so no ratio divides by zero.
            if (times.first <= 0 || times.second <= 0) continue;
            std::printf("%-36s %12.2f %12.2f %8.2f\n", name.c_str(), times.first, times.second,
                        times.first / times.second);
        }
        std::printf("\n%-44s %10s %-30s %10s %8s %8s\n", "request (CPU ms)", "ms", "against", "ms", "ratio", "target");
        for (std::size_t luns : sizes_) {
            const std::string n = std::to_string(luns);
            for (const char* c : {"NEXA_SCSIPath", "NEXA_SCSIDevice", "NEXA_FCAdapter"}) {
                // A get at size n should cost at most twice the same get on the one-LUN tree and
                // on the tree without LUNs.
                line("Get/" + std::string(c) + "/" + n, "Get/" + std::string(c) + "/1", 2.0);
                line("Get/" + std::string(c) + "/" + n, "Get/" + std::string(c) + "/0", 2.0);
            }
            line("Names/NEXA_SCSIPath/" + n, "lsscsi/" + n, 1.0);
            line("Enumerate/NEXA_SCSIPath/" + n, "lsscsi/" + n, 1.0);
            line("Enumerate/NEXA_SCSIPath/" + n, "Reader/" + n, 2.0);
            line("Enumerate/NEXA_SCSIPathStats/" + n, "node_exporter/diskstats/" + n, 1.0);
            // Target 0 prints these for comparison without a bound.
            line("Enumerate/NEXA_FCAdapterStats/" + n, "node_exporter/fibrechannel/" + n, 0);
            line("Read/" + n, "lsblk/" + n, 0);
        }
        // Growth: each row at a size against itself at the size before.
        for (std::size_t i = 1; i < sizes_.size(); ++i) {
            const std::string from = "/" + std::to_string(sizes_[i - 1]), to = "/" + std::to_string(sizes_[i]);
            // Linear growth with 10% slack: going from 250 to 1000 LUNs allows 4.4 times the cost.
            const double bound = 1.1 * double(sizes_[i]) / double(sizes_[i - 1]);
            for (const auto& [name, ms] : cost_) {
                // Provider and Floor rows exist only at the largest size, so they have nothing to
                // compare against.
                if (!name.ends_with(to) || name.starts_with("Provider/") || name.starts_with("Floor/")) continue;
                line(name, name.substr(0, name.size() - to.size()) + from, bound);
            }
        }
    }
    std::vector<std::size_t> sizes_;

private:
    // target 0: shown for comparison, no bound.
    void line(const std::string& row, const std::string& against, double target) {
        // Prints nothing when either row is missing or the reference cost is not positive.
        auto a = cost_.find(row), b = cost_.find(against);
        if (a == cost_.end() || b == cost_.end() || b->second <= 0) return;
        const double ratio = a->second / b->second;
        char bound[32] = "-";
        // Shows "<=" when the ratio meets the target and "> " when not; without a target the
        // column shows "-".
        if (target > 0) std::snprintf(bound, sizeof bound, "%s%.1f", ratio <= target ? "<=" : "> ", target);
        std::printf("%-44s %10.2f %-30s %10.2f %8.2f %8s\n", row.c_str(), a->second, against.c_str(), b->second, ratio,
                    bound);
    }
    std::map<std::string, double> cost_;
    // Names whose median has been recorded.
    std::set<std::string> medians_;
};

}  // namespace

int main(int argc, char** argv) {
    // Debug lines are masked out of syslog for the whole run.
    setlogmask(LOG_UPTO(LOG_INFO));
    Session s;
    session = &s;
    const auto counts = lunCounts();
    const std::size_t largest = counts.back();
    // Classes the Linux host has no instance of (the virtual-volume ones) are left out.
    nexa::registry::install(nexa::linuxhost::readHost(options(largest)));
    std::vector<std::string> present;
    for (const auto& className : nexa::test::classesWith("Instance")) {
        if (!s.broker.enumerateInstanceNames(nb::ObjectPath::parse(className)).paths.empty()) present.push_back(className);
    }
    // The object each get asks for: the first of its class, there at every size.
    std::vector<nb::ObjectPath> objects;
    for (const char* className : {"NEXA_SCSIPath", "NEXA_SCSIDevice", "NEXA_FCAdapter"}) {
        const auto names = s.broker.enumerateInstanceNames(nb::ObjectPath::parse(className));
        // The least object name by its string form, so the same object is picked on every run.
        if (!names.paths.empty()) objects.push_back(*std::min_element(names.paths.begin(), names.paths.end(),
                                                       [](const auto& a, const auto& b) { return a.toString() < b.toString(); }));
    }
    nexa::registry::uninstall();
    auto ms = [](benchmark::internal::Benchmark* b) { return b->Unit(benchmark::kMillisecond); };
    auto own = [&](const std::string& name, std::function<void(benchmark::State&)> run) {
        // Own rows count the CPU of the whole process, all its threads; tool rows below use the
        // wall time each iteration sets.
        ms(benchmark::RegisterBenchmark(name.c_str(), run))->MeasureProcessCPUTime();
    };
    auto tool = [&](const std::string& name, std::function<void(benchmark::State&)> run) {
        ms(benchmark::RegisterBenchmark(name.c_str(), run))->UseManualTime();
    };
    for (const auto& object : objects) {
        own("Get/" + object.className + "/0", [object](benchmark::State& st) { runGet(st, object, 0); });
        // Without this check a count of 1 would register the same Get/.../1 name twice, here and
        // in the loop below.
        if (std::find(counts.begin(), counts.end(), 1) == counts.end())
            own("Get/" + object.className + "/1", [object](benchmark::State& st) { runGet(st, object, 1); });
    }
    for (std::size_t luns : counts) {
        const std::string n = std::to_string(luns);
        own("Read/" + n, [luns](benchmark::State& st) { runRead(st, luns); });
        for (const auto& className : present) {
            own("Enumerate/" + className + "/" + n, [=](benchmark::State& st) { runEnumerate(st, className, luns); });
        }
        own("Names/NEXA_SCSIPath/" + n, [luns](benchmark::State& st) { runNames(st, "NEXA_SCSIPath", luns); });
        for (const auto& object : objects) {
            own("Get/" + object.className + "/" + n, [=](benchmark::State& st) { runGet(st, object, luns); });
        }
        own("Reader/" + n, [luns](benchmark::State& st) { runReader(st, luns); });
        const std::string root = tree(luns).folder.string();
        // lsscsi is pointed at the tree's sys folder with -y and shows transport details with -t;
        // its check needs one line per path, 4 * luns.
        tool("lsscsi/" + n, [=](benchmark::State& st) { runCommand(st, "lsscsi", {"-y", root + "/sys", "-t"}, luns, 4 * luns); });
        tool("lsblk/" + n, [=](benchmark::State& st) { runCommand(st, "lsblk", {"--sysroot", root}, luns, 4 * luns); });
        tool("node_exporter/diskstats/" + n,
             [=](benchmark::State& st) { runScrape(st, "diskstats", "node_disk_reads_completed_total", luns); });
        tool("node_exporter/fibrechannel/" + n,
             [=](benchmark::State& st) { runScrape(st, "fibrechannel", "node_fibrechannel_", luns); });
    }
    // Provider and Floor rows run only at the largest size.
    for (const auto& className : present) {
        const std::string suffix = className + "/" + std::to_string(largest);
        own("Provider/" + suffix, [=](benchmark::State& st) { runProvider(st, className, largest, false); });
        own("Floor/" + suffix, [=](benchmark::State& st) { runProvider(st, className, largest, true); });
    }
    // Parses the benchmark flags after registration, so a filter can choose among the rows.
    benchmark::Initialize(&argc, argv);
    Summary summary;
    summary.sizes_ = counts;
    benchmark::RunSpecifiedBenchmarks(&summary);
    benchmark::Shutdown();
    // Exporters stop before the trees are removed, so no server reads a folder that is being
    // deleted.
    exporters.clear();
    nexa::registry::uninstall();
    s.trees.clear();
    return 0;
}
