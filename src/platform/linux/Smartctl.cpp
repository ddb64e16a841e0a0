#include "platform/linux/Smartctl.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <condition_variable>
#include <map>
#include <set>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/linux/Parse.h"
#include "platform/linux/SystemRoot.h"
#include "platform/log/Log.h"
#include "platform/posix/UniqueFd.h"

namespace nexa::linuxhost {

namespace {

// smartctl's answers are tens of KiB; more is no answer of a drive.
constexpr std::size_t answerLimit = 1024 * 1024;

bool executable(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

struct Kept {
    std::chrono::steady_clock::time_point when;
    std::optional<HostCtl::Storage::SmartRecord> record;
};

std::mutex keptMutex;
std::map<std::string, Kept> kept;

}  // namespace

std::string smartctlProgram() {
    if (const char* chosen = std::getenv("NEXA_SMARTCTL"); chosen && *chosen) return chosen;
    if (const char* path = std::getenv("PATH")) {
        std::string_view rest = path;
        while (!rest.empty()) {
            const auto colon = rest.find(':');
            const std::string_view folder = rest.substr(0, colon);
            // Only absolute folders: a relative one would depend on where the broker runs.
            if (!folder.empty() && folder[0] == '/') {
                const std::string candidate = std::string(folder) + "/smartctl";
                if (executable(candidate)) return candidate;
            }
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
    }
    return "/usr/sbin/smartctl";
}

namespace {

// The program's whole process group ends at the deadline or with the program:
// a smartctl that leaves a child behind (or is a script that does) leaves
// nothing running.
// The groups of the programs running now, so that the drives' threads can
// be ended at once when their answers are no longer wanted (the library
// unloads, the process ends) instead of after their deadline. A leader is
// reaped only after it leaves this set, so a number here names our group.
std::mutex runningMutex;
std::set<pid_t> running;

class Child {
public:
    explicit Child(pid_t pid) : pid_(pid), pidfd_(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))) {
        const std::lock_guard lock(runningMutex);
        running.insert(pid_);
    }
    ~Child() {
        if (pid_ <= 0) return;
        {
            const std::lock_guard lock(runningMutex);
            running.erase(pid_);
        }
        // The leader, reaped or not yet, still names the group.
        ::kill(-pid_, SIGKILL);
        while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // Whether the program has ended, waiting at most until `deadline`. It is
    // left a zombie, so that its group can still be ended by its number.
    bool endsBy(std::chrono::steady_clock::time_point deadline) const {
        for (;;) {
            siginfo_t info{};
            if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid_)
                return true;
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            if (pidfd_) {
                pollfd ended{pidfd_.get(), POLLIN, 0};
                ::poll(&ended, 1, static_cast<int>(std::min<int64_t>(left.count(), 1000)));
            } else {
                ::poll(nullptr, 0, static_cast<int>(std::min<int64_t>(left.count(), 10)));
            }
        }
    }

private:
    pid_t pid_;
    UniqueFd pidfd_;
};

}  // namespace

std::optional<std::string> runSmartctl(const std::string& device, std::chrono::milliseconds timeout, std::string& why) {
    return runSmartctl(smartctlProgram(), device, timeout, why);
}

std::optional<std::string> runSmartctl(const std::string& program, const std::string& device,
                                       std::chrono::milliseconds timeout, std::string& why) {
    if (!executable(program)) {
        why = "no smartctl at " + program;
        return std::nullopt;
    }
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        why = "no pipe for smartctl";
        return std::nullopt;
    }
    const UniqueFd readEnd(ends[0]);
    UniqueFd writeEnd(ends[1]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // The broker's descriptors (its sockets, its other providers' files) are
    // not the program's, even those opened without O_CLOEXEC.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setpgroup(&attributes, 0);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    // -n standby: a sleeping disk is not spun up for a poll.
    std::vector<std::string> args{program, "--json", "-a", "-n", "standby", device};
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    // Nothing of the broker's environment: only what smartctl needs to run.
    std::string path = "PATH=/usr/sbin:/usr/bin:/sbin:/bin", locale = "LC_ALL=C";
    char* environment[] = {path.data(), locale.data(), nullptr};
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environment);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) {
        why = "cannot start " + program;
        return std::nullopt;
    }
    const Child child(pid);
    writeEnd = UniqueFd();

    // The deadline holds for the answer and for the program's end alike: one
    // that closes its output and goes on running is ended all the same.
    std::string answer;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    bool timedOut = false;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timedOut = true;
            break;
        }
        pollfd waiting{readEnd.get(), POLLIN, 0};
        const int ready = ::poll(&waiting, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) {
            timedOut = ready == 0;
            break;
        }
        char buffer[8192];
        const ssize_t n = ::read(readEnd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        if (answer.size() + static_cast<std::size_t>(n) > answerLimit) {
            why = "smartctl answered more than " + std::to_string(answerLimit / 1024) + " KiB";
            return std::nullopt;
        }
        answer.append(buffer, static_cast<std::size_t>(n));
    }
    if (!timedOut && !child.endsBy(deadline)) timedOut = true;
    if (timedOut) {
        why = "smartctl did not end within " + std::to_string(timeout.count()) + " ms";
        return std::nullopt;
    }
    if (answer.empty()) {
        why = "smartctl said nothing";
        return std::nullopt;
    }
    return answer;
}

namespace {

// The kept record under `key`, or a new one from `answer` (which sets `why`
// when it has none).
template <class Answer>
std::optional<HostCtl::Storage::SmartRecord> keptRecord(const std::string& key, const std::string& device,
                                                        std::chrono::seconds maxAge, Answer answer) {
    const auto now = std::chrono::steady_clock::now();
    {
        std::lock_guard lock(keptMutex);
        if (auto it = kept.find(key); it != kept.end() && now - it->second.when < maxAge) return it->second.record;
    }
    std::string why;
    std::optional<HostCtl::Storage::SmartRecord> record;
    if (auto text = answer(why)) record = parseSmartctlJson(*text, why);
    if (!record) nexa::log(LOG_INFO, "No SMART data for %s: %s", device.c_str(), why.c_str());
    std::lock_guard lock(keptMutex);
    kept[key] = Kept{now, record};
    return record;
}

}  // namespace

namespace {

// The drives of this machine, each asked by a thread of its own, so that a
// drive or a smartctl that hangs holds neither a request nor another drive.
class Drives {
public:
    ~Drives() { forget(); }

    std::vector<SmartReading> readings(const std::vector<std::string>& devices, std::chrono::seconds maxAge,
                                       std::chrono::milliseconds wait, std::chrono::milliseconds timeout) {
        const auto now = std::chrono::steady_clock::now();
        // Settings are read here, on the caller's thread, never by a worker.
        const std::string program = smartctlProgram();
        std::unique_lock lock(mutex_);
        for (const auto& device : devices) {
            Drive& drive = drives_[device];
            const bool fresh = drive.answered && now - drive.answeredAt < maxAge;
            if (fresh || drive.asking) continue;
            if (drive.worker.joinable()) drive.worker.join();  // done: it cleared `asking`
            drive.asking = true;
            drive.worker = std::thread([this, program, device, timeout] { ask(program, device, timeout); });
        }
        // Only a drive never answered is waited for, and only this long.
        const auto until = now + wait;
        changed_.wait_until(lock, until, [&] {
            return std::all_of(devices.begin(), devices.end(), [&](const auto& d) { return drives_[d].answered; });
        });
        std::vector<SmartReading> out;
        for (const auto& device : devices) {
            Drive& drive = drives_[device];
            if (!drive.answered) {
                nexa::log(LOG_INFO, "No SMART data for %s yet: smartctl is still asking the drive", device.c_str());
            } else if (drive.asking && !drive.staleTold) {
                drive.staleTold = true;
                const auto age = std::chrono::duration_cast<std::chrono::seconds>(now - drive.answeredAt).count();
                nexa::log(LOG_INFO, "SMART data for %s is %lld s old: smartctl is asking the drive again",
                          device.c_str(), static_cast<long long>(age));
            }
            out.push_back({drive.record, drive.readAt});
        }
        return out;
    }

    void forget() {
        std::map<std::string, Drive> gone;
        {
            std::lock_guard lock(mutex_);
            gone.swap(drives_);
        }
        // Their answers are wanted no more: the programs still running end now.
        {
            const std::lock_guard lock(runningMutex);
            for (pid_t group : running) ::kill(-group, SIGKILL);
        }
        for (auto& [device, drive] : gone)
            if (drive.worker.joinable()) drive.worker.join();
    }

private:
    struct Drive {
        std::optional<HostCtl::Storage::SmartRecord> record;
        std::chrono::steady_clock::time_point answeredAt{};
        std::chrono::system_clock::time_point readAt{};
        bool answered = false;
        bool asking = false;
        bool staleTold = false;
        std::thread worker;
    };

    void ask(const std::string& program, const std::string& device, std::chrono::milliseconds timeout) {
        std::string why;
        std::optional<HostCtl::Storage::SmartRecord> record;
        if (auto text = runSmartctl(program, device, timeout, why)) record = parseSmartctlJson(*text, why);
        std::lock_guard lock(mutex_);
        // A forget() while this asked has let the drive go (and ended the
        // program): its answer goes too, untold.
        auto it = drives_.find(device);
        if (it == drives_.end() || !it->second.asking) return;
        if (!record) nexa::log(LOG_INFO, "No SMART data for %s: %s", device.c_str(), why.c_str());
        Drive& drive = it->second;
        drive.record = record;
        drive.answeredAt = std::chrono::steady_clock::now();
        drive.readAt = std::chrono::system_clock::now();
        drive.answered = true;
        drive.asking = false;
        drive.staleTold = false;
        changed_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, Drive> drives_;
};

Drives& drives() {
    static Drives instance;
    return instance;
}

}  // namespace

std::vector<SmartReading> smartReadings(const std::vector<std::string>& devices, std::chrono::seconds maxAge,
                                        std::chrono::milliseconds wait, std::chrono::milliseconds timeout) {
    return drives().readings(devices, maxAge, wait, timeout);
}

std::optional<HostCtl::Storage::SmartRecord> capturedSmartRecord(const SystemRoot& root, const std::string& block,
                                                                 std::chrono::seconds maxAge) {
    const std::string device = "/dev/" + block;
    return keptRecord(root.folder() + device, device, maxAge, [&](std::string& why) -> std::optional<std::string> {
        if (!plainName(block)) {
            why = "no block device name";
            return std::nullopt;
        }
        const std::string file = std::string(capturedSmartFolder) + "/" + block + ".json";
        SystemRoot::Lost lost = SystemRoot::Lost::nothing;
        auto text = root.read(file, answerLimit, &lost);
        if (lost == SystemRoot::Lost::cut) {
            why = "the captured answer " + file + " is over " + std::to_string(answerLimit / 1024) + " KiB";
            return std::nullopt;
        }
        if (!text) why = "no captured answer " + file;
        return text;
    });
}

void forgetSmartAnswers() {
    drives().forget();
    std::lock_guard lock(keptMutex);
    kept.clear();
}

}  // namespace nexa::linuxhost
