/*
 * Asks the running device-mapper for one map's status through libdevmapper and renders it as
 * dmsetup's lines. Each call creates a status task, names the map, runs it and walks its targets.
 * A failing step leaves the task freed by TaskDeleter and a reason in `why`.
 */
#include "platform/linux/DeviceMapper.h"

#include <libdevmapper.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>

namespace nexa::linuxhost {

namespace {

// The library writes its errors to standard error; ours go to the log, from
// the caller, once.
void quiet(int, const char*, int, int, const char*, ...) {}

struct TaskDeleter {
    void operator()(dm_task* task) const { dm_task_destroy(task); }
};

}  // namespace

std::optional<std::string> deviceMapperStatus(const std::string& mapName, std::string& why) {
    static std::once_flag quietened;
    // Library logging is silenced once per process, before the first task, whichever thread calls
    // first.
    std::call_once(quietened, [] { dm_log_with_errno_init(quiet); });
    std::unique_ptr<dm_task, TaskDeleter> task(dm_task_create(DM_DEVICE_STATUS));
    if (!task) {
        why = "cannot create a device-mapper task";
        return std::nullopt;
    }
    if (!dm_task_set_name(task.get(), mapName.c_str())) {
        why = "the map's name is refused";
        return std::nullopt;
    }
    // Cleared so that a failure which sets no errno reads as "no reason given" rather than as a
    // stale error.
    errno = 0;
    if (!dm_task_run(task.get())) {
        why = std::string("the device-mapper does not answer: ") + (errno ? std::strerror(errno) : "no reason given");
        return std::nullopt;
    }
    std::string status;
    void* next = nullptr;
    do {
        uint64_t start = 0, length = 0;
        char* type = nullptr;
        char* params = nullptr;
        next = dm_get_next_target(task.get(), next, &start, &length, &type, &params);
        // A target without a type is skipped, but the walk goes on until the library returns no
        // next target.
        if (type == nullptr) continue;
        status += std::to_string(start) + " " + std::to_string(length) + " " + type + " " + (params ? params : "") + "\n";
    } while (next != nullptr);
    return status;
}

}  // namespace nexa::linuxhost
