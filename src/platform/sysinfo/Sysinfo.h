#pragma once
// Reader of the kernel's sysinfo nodes. One object per read, on the stack:
// construct with the node id, optionally set the module and scope the node to
// an instance (and deeper levels with AddInstancePath), then List or Get.
//
// Instances given as numbers are matched by their decimal text, so
// SetInstance(int64_t{42}) and SetInstance("42") name the same instance.
//
// A list may give with each entry the place where the host keeps the object
// the entry names. A read of that object's nodes that passes the place on
// goes there directly instead of searching all of the host's nodes by name;
// it answers exactly what the read by name answers (a place that does not
// hold that name, as after another host was installed, is searched by name).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#pragma GCC visibility push(default)

namespace HykCtl {
namespace Util {

class Sysinfo {
public:
    explicit Sysinfo(uint32_t nodeId);
    ~Sysinfo();
    Sysinfo(const Sysinfo&) = delete;
    Sysinfo& operator=(const Sysinfo&) = delete;

    // On (the default) a failed read throws HostCtl::Lib::HostCtlException;
    // off, it returns a non-zero result instead.
    void SetThrowOnError(bool throwOnError);

    static constexpr uint64_t noPlace = ~uint64_t{0};
    struct Entry {
        std::string name;
        uint64_t place = noPlace;  // noPlace: the host gave none
    };
    void SetModule(std::string_view module);

    // Replaces the whole instance path by one level.
    void SetInstance(std::string_view instance);
    void SetInstance(int64_t instance);
    void SetInstance(uint64_t instance);
    // One level, read through the place a list gave for it.
    void SetInstance(std::string_view instance, uint64_t place);
    void AddInstancePath(std::string_view level);
    void AddInstancePath(int64_t level);
    // Drops the last level; nothing happens when there is none.
    void RemoveInstancePath();

    // 0 on success, with exactly the node's entries in the kernel's order.
    int List(std::vector<std::string>& entries);
    int List(std::vector<int64_t>& entries);
    // The same with each entry's place.
    int List(std::vector<Entry>& entries);
    // 0 on success, with the whole record of exactly `size` bytes in buffer.
    int Get(void* buffer, std::size_t size);

    // Result codes of a failed read with throwing off.
    static constexpr int notFound = 2;     // no such node or instance
    static constexpr int noModule = 19;    // the node's module is not loaded on this host
    static constexpr int ioError = 5;      // the kernel failed the read
    static constexpr int badRequest = 22;  // wrong record size or entry type

private:
    int fail(int code, const std::string& message) const;
    std::string describe() const;

    uint32_t node_;
    bool throwOnError_ = true;
    std::string module_;
    std::vector<std::string> path_;
    uint64_t place_ = noPlace;  // of the one level SetInstance gave it with
};

}  // namespace Util
}  // namespace HykCtl

#pragma GCC visibility pop
