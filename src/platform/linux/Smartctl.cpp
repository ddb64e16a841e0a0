#include "platform/linux/Smartctl.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <vector>

#include "platform/linux/Parse.h"
#include "platform/linux/SystemRoot.h"
#include "platform/log/Log.h"
#include "platform/posix/UniqueFd.h"

extern char** environ;

namespace nexa::linuxhost {

namespace {

constexpr std::size_t answerLimit = 4 * 1024 * 1024;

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

std::optional<std::string> runSmartctl(const std::string& device, std::chrono::milliseconds timeout, std::string& why) {
    const std::string program = smartctlProgram();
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
    // -n standby: a sleeping disk is not spun up for a poll.
    std::vector<std::string> args{program, "--json", "-a", "-n", "standby", device};
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t child = -1;
    const int spawned = ::posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        why = "cannot start " + program;
        return std::nullopt;
    }
    writeEnd = UniqueFd();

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
            why = "smartctl answered more than 4 MiB";
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
            return std::nullopt;
        }
        answer.append(buffer, static_cast<std::size_t>(n));
    }
    if (timedOut) ::kill(child, SIGKILL);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (timedOut) {
        why = "smartctl did not answer within " + std::to_string(timeout.count()) + " ms";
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

std::optional<HostCtl::Storage::SmartRecord> smartRecord(const std::string& key, const std::string& device,
                                                         std::chrono::seconds maxAge) {
    return keptRecord(key, device, maxAge,
                      [&](std::string& why) { return runSmartctl(device, std::chrono::seconds(10), why); });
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
            why = "the captured answer " + file + " is over 4 MiB";
            return std::nullopt;
        }
        if (!text) why = "no captured answer " + file;
        return text;
    });
}

void forgetSmartAnswers() {
    std::lock_guard lock(keptMutex);
    kept.clear();
}

}  // namespace nexa::linuxhost
