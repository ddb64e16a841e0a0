/*
 * Reads one node of the active host model's sysinfo tree. The node is addressed by a node id, an
 * optional module, an instance path and an optional place, all set through the setters. Each List
 * or Get call resolves that address again through find, so a read after the host changes sees the
 * new model. find checks injected faults first, then tries a placed entry before falling back to a
 * lookup by path. Every error goes through fail, which returns a code or throws, depending on
 * SetThrowOnError.
 */
#include "platform/sysinfo/Sysinfo.h"

#include <charconv>
#include <cstring>

#include "platform/faults/Faults.h"
#include "platform/hostctl/HostCtlObject.h"
#include "platform/registry/Registry.h"

namespace HykCtl::Util {

namespace {

// findSysinfo yields null for a missing entry, and find turns that null into notFound or noModule.
const nexa::model::SysinfoEntry* lookup(const nexa::model::HostModel& host, uint32_t node, const std::string& module,
                                      const std::vector<std::string>& path) {
    return host.findSysinfo(node, module, path);
}

// A host without the module has none of its nodes, which is no failure of the read.
bool moduleLoaded(const nexa::model::HostModel& host, std::string_view module) {
    // Only the cask module can count as absent; any other module is treated as loaded, so a miss
    // there reports notFound.
    return host.caskLoaded || module != nexa::model::caskModule;
}

// The entry a read names in the active host, or why there is none.
struct Found {
    std::shared_ptr<const nexa::model::HostModel> host;  // keeps `entry` alive
    const nexa::model::SysinfoEntry* entry = nullptr;
    // Reached by place: the entry found there, with its record's bytes.
    const nexa::model::PlacedSysinfo* placed = nullptr;
    // Zero means the entry was found; otherwise it is ioError, notFound or noModule, and message
    // holds the text that fail reports.
    int code = 0;
    std::string message;
};

// The steps run in a fixed order: host, fault, place, path. A failure at any step returns at once
// with entry left null.
Found find(uint32_t node, const std::string& module, const std::vector<std::string>& path, uint64_t place) {
    Found found;
    try {
        // A driver's version changes only with the layout (a module loaded anew).
        found.host = node == nexa::model::SysinfoNode::driverInfo ? nexa::registry::activeHostLayout()
                                                                  : nexa::registry::activeHost();
    } catch (const HostCtl::Lib::HostCtlException& e) {
        // A host that cannot be fetched becomes an ioError code instead of an exception, so fail
        // alone decides whether the caller sees a throw.
        found.code = Sysinfo::ioError;
        found.message = e.what();
        return found;
    }
    // Injected faults are checked before any lookup, so a fault on this node and path hides an
    // entry that exists.
    if (auto fault = nexa::faults::faults().sysinfoFault(node, path)) {
        found.code = Sysinfo::ioError;
        found.message = *fault;
        return found;
    }
    // Both sentinels are translated: noPlace becomes the model's noIndex, and any other place, for
    // example 3, is passed through as index 3.
    const std::size_t position = place == Sysinfo::noPlace ? nexa::model::HostModel::noIndex : place;
    // When nothing is found at the place, placed stays null, so List and Get use the entry's own
    // list and record.
    if (const nexa::model::PlacedSysinfo* at = found.host->sysinfoAt(node, module, path, position)) {
        found.entry = at->entry;
        found.placed = at;
    } else {
        found.entry = lookup(*found.host, node, module, path);
    }
    if (found.entry == nullptr) {
        const bool loaded = moduleLoaded(*found.host, module);
        // For example, a miss on the cask module while cask is not loaded gives noModule and
        // "module not loaded".
        found.code = loaded ? Sysinfo::notFound : Sysinfo::noModule;
        found.message = loaded ? "not found" : "module not loaded";
    }
    return found;
}

}  // namespace

Sysinfo::Sysinfo(uint32_t nodeId) : node_(nodeId) {}
Sysinfo::~Sysinfo() = default;

void Sysinfo::SetThrowOnError(bool throwOnError) { throwOnError_ = throwOnError; }
void Sysinfo::SetModule(std::string_view module) { module_.assign(module); }

void Sysinfo::SetInstance(std::string_view instance) { SetInstance(instance, noPlace); }
// Numbers become decimal text, so -5 becomes the level "-5"; any earlier place is cleared.
void Sysinfo::SetInstance(int64_t instance) { SetInstance(std::to_string(instance), noPlace); }
void Sysinfo::SetInstance(uint64_t instance) { SetInstance(std::to_string(instance), noPlace); }
void Sysinfo::SetInstance(std::string_view instance, uint64_t place) {
    // The whole path is replaced by this single level, so any deeper levels are dropped.
    path_.assign(1, std::string(instance));
    place_ = place;
}
void Sysinfo::AddInstancePath(std::string_view level) {
    path_.emplace_back(level);
    // A place is kept only with the single-level path it was set with, so extending the path
    // clears it.
    place_ = noPlace;
}
void Sysinfo::AddInstancePath(int64_t level) { AddInstancePath(std::to_string(level)); }
void Sysinfo::RemoveInstancePath() {
    // Popping an empty path does nothing, but the place is still cleared.
    if (!path_.empty()) path_.pop_back();
    place_ = noPlace;
}

// For example, node 7, module m and path {"a","b"} give: sysinfo node 7 module m instance "a"/"b".
std::string Sysinfo::describe() const {
    std::string text = "sysinfo node " + std::to_string(node_);
    if (!module_.empty()) text += " module " + module_;
    if (!path_.empty()) {
        text += " instance ";
        for (std::size_t i = 0; i < path_.size(); ++i) {
            if (i) text += '/';
            text += '"' + path_[i] + '"';
        }
    }
    return text;
}

int Sysinfo::fail(int code, const std::string& message) const {
    // The message is prefixed with describe(), so the exception names the node that failed.
    if (throwOnError_) throw HostCtl::Lib::HostCtlException(describe() + ": " + message);
    return code;
}

int Sysinfo::List(std::vector<std::string>& entries) {
    const Found found = find(node_, module_, path_, place_);
    if (found.code != 0) return fail(found.code, found.message);
    const nexa::model::SysinfoEntry* entry = found.entry;
    if (!entry->list) return fail(badRequest, "node is not a list");
    // entries is assigned only on success; on any failure it keeps its old contents.
    entries = *entry->list;
    return 0;
}

int Sysinfo::List(std::vector<Entry>& entries) {
    const Found found = find(node_, module_, path_, place_);
    if (found.code != 0) return fail(found.code, found.message);
    const nexa::model::SysinfoEntry* entry = found.entry;
    if (!entry->list) return fail(badRequest, "node is not a list");
    const std::vector<std::string>& names = *entry->list;
    // Places are used only when the entry was reached by place and there is one place per name;
    // otherwise every name gets noPlace.
    const std::vector<std::size_t>* places = found.placed != nullptr ? &found.placed->listPlaces : nullptr;
    if (places != nullptr && places->size() != names.size()) places = nullptr;
    std::vector<Entry> listed;
    listed.reserve(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::size_t at = places != nullptr ? (*places)[i] : nexa::model::HostModel::noIndex;
        // noIndex is mapped back to noPlace, so callers see only the class's own sentinel.
        listed.push_back({names[i], at == nexa::model::HostModel::noIndex ? noPlace : at});
    }
    entries = std::move(listed);
    return 0;
}

int Sysinfo::List(std::vector<int64_t>& entries) {
    std::vector<std::string> texts;
    // Reusing the string List means find runs once and its errors are reported once.
    if (int rc = List(texts); rc != 0) return rc;
    std::vector<int64_t> numbers;
    numbers.reserve(texts.size());
    for (const auto& text : texts) {
        int64_t value = 0;
        // The whole text must parse: "12" passes, while "12x", " 12", "" and values beyond int64_t
        // fail. The first bad entry rejects the whole list.
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (ec != std::errc() || end != text.data() + text.size()) {
            return fail(badRequest, "entry \"" + text + "\" is not a number");
        }
        numbers.push_back(value);
    }
    entries = std::move(numbers);
    return 0;
}

int Sysinfo::Get(void* buffer, std::size_t size) {
    const Found found = find(node_, module_, path_, place_);
    if (found.code != 0) return fail(found.code, found.message);
    // The placed record is used only when its size matches exactly; with a mismatch the read falls
    // back to the entry's record. For example, a 16-byte placed record asked for 8 bytes checks
    // entry->record instead.
    if (found.placed != nullptr && found.placed->record != nullptr && found.placed->recordSize == size) {
        std::memcpy(buffer, found.placed->record, size);
        return 0;
    }
    const nexa::model::SysinfoEntry* entry = found.entry;
    if (!entry->record) return fail(badRequest, "node has no record");
    if (entry->record->size() != size) {
        return fail(badRequest, "record is " + std::to_string(entry->record->size()) + " bytes, " +
                                    std::to_string(size) + " asked for");
    }
    // buffer must hold at least size bytes; nothing here checks it.
    std::memcpy(buffer, entry->record->data(), size);
    return 0;
}

}  // namespace HykCtl::Util
