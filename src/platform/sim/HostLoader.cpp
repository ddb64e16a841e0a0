/*
 * Turns a JSON host description, given as text or as a file, into a HostModel, and reports every
 * problem as a HostDescriptionError naming the source and a JSON pointer. The text is parsed by
 * DocumentBuilder, which refuses keys given twice, into a json value whose nodes come from a
 * thread-local arena set up by DocumentArena. readHost then walks the top-level fields in a fixed
 * order: adapters are read before paths, because a path takes defaults from the adapter it names
 * through the AdapterIndex. Each object is read through an ObjectReader, which notes the fields
 * looked at so that finish() can refuse any field no one read. Loader::convert does the typed
 * reads, and Where builds the pointer of a failing place only when an error is raised.
 */
#include "platform/sim/HostLoader.h"

#include <arpa/inet.h>
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <limits>
#include <memory_resource>
#include <nlohmann/json.hpp>
#include <type_traits>
#include <unordered_map>

#include "platform/model/Internal.h"
#include "platform/model/Properties.h"

namespace nexa::sim {

using namespace model;

HostDescriptionError::~HostDescriptionError() = default;

namespace {

namespace S = HostCtl::Storage;

// A document is read once and dropped whole, so its nodes come from an arena
// of the reading thread, given back at once. Freed one by one, the millions
// of small nodes of a large host made the allocator walk them all a second
// time: over a quarter of the time it took to load.
thread_local std::pmr::memory_resource* documentArena = nullptr;

// Stateless allocator for every document node: each call asks for the resource current on this
// thread, so a value must be freed while the same DocumentArena is current as when it was made, or
// its memory goes to another resource. With no arena alive it falls back to plain new and delete.
template <class T>
struct DocumentAllocator {
    using value_type = T;
    DocumentAllocator() noexcept = default;
    template <class U>
    DocumentAllocator(const DocumentAllocator<U>&) noexcept {}

    static std::pmr::memory_resource* resource() {
        return documentArena != nullptr ? documentArena : std::pmr::new_delete_resource();
    }
    T* allocate(std::size_t n) { return static_cast<T*>(resource()->allocate(n * sizeof(T), alignof(T))); }
    // Under the monotonic arena a deallocation does nothing; the memory comes back in one piece
    // when the arena is destroyed.
    void deallocate(T* p, std::size_t n) noexcept { resource()->deallocate(p, n * sizeof(T), alignof(T)); }
    template <class U>
    bool operator==(const DocumentAllocator<U>&) const noexcept {
        // All instances compare equal, so containers may move or swap storage between one another.
        return true;
    }
};

// Every document value is made and dropped while one of these is alive.
class DocumentArena {
public:
    // Saves the arena already installed and installs its own; the destructor puts the saved one
    // back, so arenas nest and must end in the reverse order of their creation, as locals do.
    DocumentArena() : previous_(documentArena) { documentArena = &arena_; }
    ~DocumentArena() { documentArena = previous_; }
    DocumentArena(const DocumentArena&) = delete;
    DocumentArena& operator=(const DocumentArena&) = delete;

private:
    // Grows in chunks from the default upstream resource and releases them all when destroyed.
    std::pmr::monotonic_buffer_resource arena_;
    std::pmr::memory_resource* previous_;
};

using json = nlohmann::basic_json<std::map, std::vector, std::string, bool, std::int64_t, std::uint64_t, double,
                                  DocumentAllocator>;

// Escapes a key as a JSON pointer needs: "~" becomes "~0" and "/" becomes "~1", so pointer
// "/adapters" and key "a/b" give "/adapters/a~1b".
std::string childPointer(const std::string& pointer, std::string_view key) {
    std::string out = pointer + "/";
    for (char c : key) {
        if (c == '~') out += "~0";
        else if (c == '/') out += "~1";
        else out += c;
    }
    return out;
}

std::string describeType(const json& value) {
    // Floats are tested first, because is_number is true for them too: 1.5 reads "a fractional
    // number", 3 reads "a number".
    if (value.is_number_float()) return "a fractional number";
    if (value.is_number()) return "a number";
    if (value.is_string()) return "a string";
    if (value.is_boolean()) return "a boolean";
    if (value.is_null()) return "null";
    if (value.is_array()) return "an array";
    // Any other kind of value falls through to here.
    return "an object";
}

// A place in the document, spelt out as a JSON pointer only when an error
// names it: reading a field builds no text.
class Where {
public:
    // Implicit, so that a pointer text can be given wherever a place is asked.
    Where(const std::string& pointer) : text_(&pointer) {}
    // Keeps only the address of the parent and a view of the key, so a Where must not outlive
    // either; here each is a temporary within one call.
    Where(const Where& parent, std::string_view key) : parent_(&parent), key_(key) {}
    Where(const Where& parent, std::size_t index) : parent_(&parent), index_(index), isIndex_(true) {}

    // Builds the text by walking up to the root: Where(Where("/luns/3"), "name") gives
    // "/luns/3/name".
    std::string pointer() const {
        if (parent_ == nullptr) return *text_;
        if (isIndex_) return childPointer(parent_->pointer(), std::to_string(index_));
        return childPointer(parent_->pointer(), key_);
    }

private:
    // Set only on a root place; a null parent_ marks the root.
    const std::string* text_ = nullptr;
    const Where* parent_ = nullptr;
    std::string_view key_;
    std::size_t index_ = 0;
    bool isIndex_ = false;
};

// Declared ahead because Loader::convert calls them, and they in turn take a Loader.
class Loader;
template <class Record>
void readRecord(const Loader& loader, const json& value, const std::string& pointer, Record& record);
template <class Record, std::size_t N>
void readCounters(const Loader& loader, const json& value, const std::string& pointer, Record& record,
                  const std::array<S::CounterField<Record>, N>& table);


// Holds the source name that starts every error message, and does the typed reads of single
// values.
class Loader {
public:
    explicit Loader(std::string source) : source_(std::move(source)) {}

    // The empty pointer of the document root is shown as "/"; source "h.json", pointer
    // "/adapters/2/kind" and a message give "h.json: /adapters/2/kind: message".
    [[noreturn]] void fail(const Where& where, const std::string& what) const {
        const std::string pointer = where.pointer();
        throw HostDescriptionError(source_ + ": " + (pointer.empty() ? "/" : pointer) + ": " + what);
    }

    // Chooses a branch at compile time by the type of out, and checks the JSON type in each branch
    // before reading, so the library's own type errors are not hit. bool is tested before the
    // integral branch because std::is_integral is true for bool.
    template <class T>
    void convert(const json& value, const Where& where, T& out) const {
        if constexpr (std::is_same_v<T, std::string>) {
            if (!value.is_string()) fail(where, "expected a string, got " + describeType(value));
            out = value.get_ref<const std::string&>();
        } else if constexpr (std::is_same_v<T, bool>) {
            if (!value.is_boolean()) fail(where, "expected a boolean, got " + describeType(value));
            out = value.get<bool>();
        } else if constexpr (std::is_integral_v<T>) {
            out = integer<T>(value, where);
        } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
            if (!value.is_array()) fail(where, "expected an array of strings, got " + describeType(value));
            out.clear();
            out.reserve(value.size());
            // The list is replaced, not appended to.
            for (std::size_t i = 0; i < value.size(); ++i) convert(value[i], Where(where, i), out.emplace_back());
        } else if constexpr (std::is_same_v<T, std::array<uint32_t, 8>>) {
            if (!value.is_array() || value.size() != 8) {
                fail(where, "expected an array of 8 integers, got " + describeType(value));
            }
            // Exactly eight elements are needed; each must be an integer fitting uint32_t.
            for (std::size_t i = 0; i < 8; ++i) convert(value[i], Where(where, i), out[i]);
        } else if constexpr (std::is_same_v<T, CaskStats>) {
            // Counters left out stay zero.
            if (!value.is_array() || value.size() > out.size()) {
                fail(where, "expected an array of at most 16 counters, got " + describeType(value));
            }
            // An array of three counters sets only out[0] to out[2].
            for (std::size_t i = 0; i < value.size(); ++i) convert(value[i], Where(where, i), out[i]);
        } else if constexpr (std::is_enum_v<T>) {
            // The enum is given as text and must match one of the type's names exactly; a failure
            // lists every choice.
            std::string text;
            convert(value, where, text);
            for (const auto& [v, name] : EnumTexts<T>::values) {
                if (name == text) {
                    out = v;
                    return;
                }
            }
            fail(where, "unknown " + std::string(EnumTexts<T>::what) + " \"" + text + "\" (expected " +
                            enumChoices<T>([](std::string_view text) { return std::string(text); }) + ")");
        } else if constexpr (Counters<T>) {
            // The pointer text is built here, whether or not an error follows, because
            // readCounters and readRecord take it as a string.
            readCounters(*this, value, where.pointer(), out, CounterTable<T>::fields);
        } else if constexpr (Described<T>) {
            readRecord(*this, value, where.pointer(), out);
        } else if constexpr (IsOptional<T>::value) {
            // Null: none; an object fills in what the record already holds.
            if (value.is_null()) {
                out.reset();
                return;
            }
            // Reads into a copy, so if the read fails, out is left as it was.
            typename T::value_type record = out.value_or(typename T::value_type{});
            convert(value, where, record);
            out = std::move(record);
        } else if constexpr (DescribedList<T>) {
            if (!value.is_array()) fail(where, "expected an array, got " + describeType(value));
            out.clear();
            out.reserve(value.size());
            // The list is replaced, one element per array entry.
            for (std::size_t i = 0; i < value.size(); ++i) convert(value[i], Where(where, i), out.emplace_back());
        } else {
            // Depends on T, so it fires only when a type with no branch is instantiated.
            static_assert(std::is_same_v<T, void>, "no conversion for this type");
        }
    }

    // Accepts a JSON integer, or a text "0x" followed by hex digits, that fits T; with T =
    // uint8_t, 300 fails with "expected an integer from 0 to 255, got 300".
    template <class T>
    T integer(const json& value, const Where& where) const {
        constexpr auto low = std::numeric_limits<T>::min();
        constexpr auto high = std::numeric_limits<T>::max();
        const auto range = [] { return "an integer from " + std::to_string(low) + " to " + std::to_string(high); };
        // Tested before is_number_integer, which is true for unsigned numbers as well.
        if (value.is_number_unsigned()) {
            const auto v = value.get<uint64_t>();
            if (v > static_cast<uint64_t>(high)) fail(where, "expected " + range() + ", got " + std::to_string(v));
            return static_cast<T>(v);
        }
        if (value.is_number_integer()) {
            const auto v = value.get<int64_t>();
            // A negative v is checked only against low, so it is never cast to a huge unsigned
            // value; for an unsigned T low is 0, so every negative value is refused.
            if (v < static_cast<int64_t>(low) || (v > 0 && static_cast<uint64_t>(v) > static_cast<uint64_t>(high))) {
                fail(where, "expected " + range() + ", got " + std::to_string(v));
            }
            return static_cast<T>(v);
        }
        if (value.is_string()) {
            const auto& text = value.get_ref<const std::string&>();
            uint64_t v = 0;
            // At least one digit must follow the prefix, so "0x" alone fails. "0x1F" gives 31;
            // "0x1G" stops before the end and fails, as does a value too large for 64 bits.
            const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
            const auto [end, ec] =
                hex ? std::from_chars(text.data() + 2, text.data() + text.size(), v, 16) : std::from_chars_result{};
            if (!hex || ec != std::errc() || end != text.data() + text.size()) {
                fail(where, "expected " + range() + " or a \"0x...\" text, got \"" + text + "\"");
            }
            if (v > static_cast<uint64_t>(high)) fail(where, "expected " + range() + ", got " + text);
            return static_cast<T>(v);
        }
        // Fractional numbers, booleans, null, arrays and objects end here; fail never returns.
        fail(where, "expected " + range() + ", got " + describeType(value));
    }

    const std::string& source() const { return source_; }

private:
    std::string source_;
};

// Reads the fields of one JSON object; finish() refuses the fields no one read.
class ObjectReader {
public:
    // Refuses anything but an object at once, so every other member may treat value_ as one. The
    // value and the loader are held by reference and must outlive the reader.
    ObjectReader(const Loader& loader, const json& value, std::string pointer)
        : loader_(loader), value_(value), pointer_(std::move(pointer)) {
        if (!value.is_object()) loader.fail(pointer_, "expected an object, got " + describeType(value));
    }

    // A field counts as read as soon as it is found, whether or not its value is then used; the
    // list is sized on the first hit to the object's field count.
    const json* raw(std::string_view key) {
        auto it = value_.find(key);
        if (it == value_.end()) return nullptr;
        if (read_.empty()) read_.reserve(value_.size());
        read_.push_back(&*it);
        return &*it;
    }

    template <class T>
    bool get(std::string_view key, T& out) {
        const json* value = raw(key);
        if (!value) return false;
        loader_.convert(*value, Where(pointer_, key), out);
        return true;
    }

    template <class T>
    void require(std::string_view key, T& out) {
        if (!get(key, out)) loader_.fail(pointer_, "missing required field \"" + std::string(key) + "\"");
    }

    // Does not mark the field as read, so a field that is only tested here must still be read by
    // another call, or finish refuses it.
    bool has(std::string_view key) const { return value_.find(key) != value_.end(); }
    std::string at(std::string_view key) const { return childPointer(pointer_, key); }
    const std::string& pointer() const { return pointer_; }

    void finish() {
        // A field may be looked at twice; every one of the object's fields
        // must have been looked at once.
        std::sort(read_.begin(), read_.end());
        // Sorting and removing repeats lets equal counts prove that every field was seen, since
        // read_ holds only addresses of this object's own fields. Otherwise the first unread field
        // in the object's order is named.
        read_.erase(std::unique(read_.begin(), read_.end()), read_.end());
        if (read_.size() == value_.size()) return;
        for (auto it = value_.begin(); it != value_.end(); ++it) {
            if (!std::binary_search(read_.begin(), read_.end(), &*it)) loader_.fail(at(it.key()), "unknown field");
        }
    }

private:
    const Loader& loader_;
    const json& value_;
    std::string pointer_;
    std::vector<const json*> read_;  // fields looked at
};

// Reads the fields of one kind of the record's rows (see HostProperties.inc);
// the keys a record reads itself (own) are left to it.
template <class Record>
void readFields(ObjectReader& r, Record& record, How which) {
    // Fields whose kind is neither required nor optional are skipped here.
    visitFields(record, [&](std::string_view key, auto how, auto& field) {
        if constexpr (decltype(how)::value == How::required) {
            if (which == How::required) r.require(key, field);
        } else if constexpr (decltype(how)::value == How::optional) {
            if (which == How::optional) r.get(key, field);
        }
    });
}

template <class Record>
void readRecord(const Loader& loader, const json& value, const std::string& pointer, Record& record) {
    ObjectReader r(loader, value, pointer);
    // Required fields are read before optional ones, and finish runs last, so a missing required
    // field is reported before any other fault.
    readFields(r, record, How::required);
    readFields(r, record, How::optional);
    r.finish();
}

// Sizes `list` for the elements of an optional array field, so that the
// model keeps no spare room.
template <class T>
void reserveFor(ObjectReader& r, std::string_view key, std::vector<T>& list) {
    // Looking the field up marks it as read; a value that is not an array is left for forArray to
    // refuse.
    if (const json* value = r.raw(key); value && value->is_array()) list.reserve(list.size() + value->size());
}

// Calls each(element, pointer) for the elements of an optional array field.
template <class Each>
void forArray(const Loader& loader, ObjectReader& parent, std::string_view key, Each each) {
    // An absent field calls nothing; each element gets its own pointer, such as "/adapters/0".
    const json* value = parent.raw(key);
    if (!value) return;
    const std::string pointer = parent.at(key);
    if (!value->is_array()) loader.fail(pointer, "expected an array, got " + describeType(*value));
    for (std::size_t i = 0; i < value->size(); ++i) each((*value)[i], childPointer(pointer, std::to_string(i)));
}

// Walks the fields given and finds each in the table: no text is built and
// no field is looked up by name in the document.
template <class Record, std::size_t N>
void readCounters(const Loader& loader, const json& value, const std::string& pointer, Record& record,
                  const std::array<S::CounterField<Record>, N>& table) {
    // Walks the members the document gives, not the table, so counters left out keep their earlier
    // values and no finish() is needed: any name missing from the table fails at once.
    if (!value.is_object()) loader.fail(pointer, "expected an object, got " + describeType(value));
    for (auto it = value.begin(); it != value.end(); ++it) {
        const std::string& name = it.key();
        const auto* field = S::findCounterField(table, name);
        if (field == nullptr) loader.fail(Where(pointer, name), "unknown field");
        loader.convert(it.value(), Where(pointer, name), record.*field->member);
    }
}

// Spaces are dropped anywhere, so "0a 1B ff" gives the bytes 0x0a, 0x1b and 0xff; an empty text
// gives no bytes.
std::vector<uint8_t> readHex(const Loader& loader, const json& value, const std::string& pointer) {
    std::string text;
    loader.convert(value, pointer, text);
    std::vector<uint8_t> bytes;
    std::string digits;
    for (char c : text) {
        if (c != ' ') digits += c;
    }
    if (digits.size() % 2 != 0) loader.fail(pointer, "a record needs an even number of hex digits");
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        uint8_t byte = 0;
        // Every pair must be two hex digits; two such digits always fit in a byte.
        auto [end, ec] = std::from_chars(digits.data() + i, digits.data() + i + 2, byte, 16);
        if (ec != std::errc() || end != digits.data() + i + 2) {
            loader.fail(pointer, "\"" + digits.substr(i, 2) + "\" is not a hex byte");
        }
        bytes.push_back(byte);
    }
    return bytes;
}

// The names of one kind of object read so far, by the instance key they
// give: names equal but for trailing blanks or text after a NUL are refused.
class NameKeys {
public:
    explicit NameKeys(const char* what) : what_(what) {}

    // A name is first checked on its own, then by the key it gives; the error tells an exact
    // repeat apart from a different name that gives the same key.
    void add(const Loader& loader, const std::string& pointer, const std::string& name) {
        if (const std::string fault = nameFault(name); !fault.empty()) {
            loader.fail(pointer, what_ + " \"" + printableName(name) + "\" " + fault);
        }
        const auto [first, added] = keys_.emplace(nameKey(name), name);
        if (added) return;
        if (first->second == name) loader.fail(pointer, "duplicate " + what_ + " \"" + printableName(name) + "\"");
        loader.fail(pointer, what_ + " \"" + printableName(name) + "\" gives the same key as \"" +
                                 printableName(first->second) + "\"");
    }

private:
    std::string what_;
    // Maps each key to the first name that gave it.
    std::unordered_map<std::string, std::string> keys_;
};

// Adapters by name, for the paths that name them.
using AdapterIndex = std::unordered_map<std::string, std::size_t>;

// Required fields come first, because the kind and name are needed below. The entry in the index
// is the position the adapter is about to take, host.adapters.size() before the push.
void readAdapter(const Loader& loader, const json& value, const std::string& pointer, HostModel& host,
                 NameKeys& names, AdapterIndex& adapters) {
    ObjectReader r(loader, value, pointer);
    AdapterModel a;
    readFields(r, a, How::required);
    names.add(loader, r.at("name"), a.name);
    adapters.emplace(a.name, host.adapters.size());
    switch (a.kind) {
        // Fibre Channel and FCoE get a type code here, before the optional fields, so that an
        // explicit typeCode still overrides it.
        case AdapterKind::fc: a.typeCode = S::AdapterType::fibreChannel; break;
        case AdapterKind::fcoe: a.typeCode = S::AdapterType::fcoe; break;
        case AdapterKind::other:
            // Only tested with has: the field is read, and so marked, by the optional pass below.
            if (!r.has("typeCode")) loader.fail(pointer, "missing required field \"typeCode\" (needed by kind \"other\")");
            break;
    }
    readFields(r, a, How::optional);
    if (const json* driver = r.raw("driver")) {
        ObjectReader d(loader, *driver, r.at("driver"));
        d.require("name", a.driverName);
        d.get("version", a.driverVersion);
        d.finish();
    }
    if (const json* fc = r.raw("fc")) readRecord(loader, *fc, r.at("fc"), a.attrs);
    if (const json* stats = r.raw("portStats")) {
        // FCoE adapters take the FCoE counter table; every other kind, "other" included, takes the
        // Fibre Channel one.
        if (a.kind == AdapterKind::fcoe) {
            readCounters(loader, *stats, r.at("portStats"), a.fcoePortStats, S::fcoePortStatsFields);
        } else {
            readCounters(loader, *stats, r.at("portStats"), a.fcPortStats, S::fcPortStatsFields);
        }
    }
    r.get("events", a.events);
    r.finish();
    host.adapters.push_back(std::move(a));
}

void readLun(const Loader& loader, const json& value, const std::string& pointer, HostModel& host,
             NameKeys& names) {
    ObjectReader r(loader, value, pointer);
    LunModel l;
    readFields(r, l, How::required);
    names.add(loader, r.at("name"), l.name);
    readFields(r, l, How::optional);
    // When hasDisplayName is absent it follows the display name: "disk" gives true, an empty name
    // false.
    if (!r.has("hasDisplayName")) l.hasDisplayName = !l.displayName.empty();
    std::shared_ptr<S::SmartRecord> smart;
    forArray(loader, r, "smart", [&](const json& e, const std::string& p) {
        ObjectReader sr(loader, e, p);
        std::size_t index = 0;
        sr.require("index", index);
        // index is unsigned, so a negative value has already failed in integer.
        if (index >= S::SmartRecord::parameterCount) {
            loader.fail(sr.at("index"), "expected an integer from 0 to 18, got " + std::to_string(index));
        }
        // The record is made only on the first entry, so an empty or absent array leaves smart
        // null; a later entry with the same index overwrites the earlier one's fields.
        if (!smart) smart = std::make_shared<S::SmartRecord>();
        auto& param = smart->parameters[index];
        sr.get("value", param.value);
        sr.get("worst", param.worst);
        sr.get("threshold", param.threshold);
        sr.get("raw", param.raw);
        sr.get("flags", param.flags);
        sr.finish();
    });
    l.smart = std::move(smart);
    r.finish();
    host.luns.push_back(std::move(l));
}

void readPath(const Loader& loader, const json& value, const std::string& pointer, HostModel& host,
              NameKeys& names, const AdapterIndex& adapters) {
    ObjectReader r(loader, value, pointer);
    PathModel p;
    readFields(r, p, How::required);
    names.add(loader, r.at("runtimeName"), p.runtimeName);
    const auto adapter = adapters.find(p.adapterName);
    // Defaults come from the adapter the path names, or from none if no adapter has that name;
    // they are applied between the two passes, so optional fields given in the path win.
    applyPathDefaults(p, adapter == adapters.end() ? nullptr : &host.adapters[adapter->second]);
    readFields(r, p, How::optional);
    r.finish();
    host.paths.push_back(std::move(p));
}

void readDatastore(const Loader& loader, const json& value, const std::string& pointer, HostModel& host,
                   NameKeys& names) {
    ObjectReader r(loader, value, pointer);
    DatastoreModel d;
    readFields(r, d, How::required);
    names.add(loader, r.at("id"), d.id);
    readFields(r, d, How::optional);
    r.finish();
    host.datastores.push_back(std::move(d));
}

void readVm(const Loader& loader, const json& value, const std::string& pointer, HostModel& host) {
    ObjectReader r(loader, value, pointer);
    VmModel vm;
    readFields(r, vm, How::required);
    // Both ids default to the VM's 1-based position (the third VM gets 3), before the optional
    // pass, which may override them.
    vm.worldListId = host.vms.size() + 1;
    vm.deviceListId = host.vms.size() + 1;
    readFields(r, vm, How::optional);
    r.get("worlds", vm.worlds);
    r.finish();
    host.vms.push_back(std::move(vm));
}

uint32_t readIpv4(const Loader& loader, const json& value, const std::string& pointer) {
    if (!value.is_string()) return loader.integer<uint32_t>(value, pointer);
    in_addr address{};
    if (inet_pton(AF_INET, value.get<std::string>().c_str(), &address) != 1) {
        loader.fail(pointer, "\"" + value.get<std::string>() + "\" is not an IPv4 address");
    }
    return ntohl(address.s_addr);
}

// Instance path levels: texts, or integers written as their decimal text.
std::vector<std::string> readSysinfoPath(const Loader& loader, ObjectReader& r) {
    std::vector<std::string> path;
    forArray(loader, r, "path", [&](const json& e, const std::string& p) {
        if (e.is_number_integer()) {
            // Integer levels become decimal text, so [1, "x", -2] gives "1", "x" and "-2"; any
            // other non-text value fails in convert.
            path.push_back(e.is_number_unsigned() ? std::to_string(e.get<uint64_t>()) : std::to_string(e.get<int64_t>()));
        } else {
            loader.convert(e, p, path.emplace_back());
        }
    });
    return path;
}

void readSysinfo(const Loader& loader, const json& value, const std::string& pointer, HostModel& host) {
    ObjectReader r(loader, value, pointer);
    uint32_t node = 0;
    std::string module;
    r.require("node", node);
    r.get("module", module);
    const std::vector<std::string> path = readSysinfoPath(loader, r);
    SysinfoEntry entry;
    std::vector<std::string> list;
    if (r.get("list", list)) entry.list = std::move(list);
    if (const json* record = r.raw("record")) entry.record = readHex(loader, *record, r.at("record"));
    // One of the two is needed, and both may be given.
    if (!entry.list && !entry.record) loader.fail(pointer, "needs a \"list\" or a \"record\"");
    r.finish();
    // Entries with the same node, module and path share one slot: a later list or record replaces
    // the earlier one, and the part not given is kept.
    auto& slot = host.sysinfo[sysinfoKey(node, module, path)];
    if (entry.list) slot.list = std::move(entry.list);
    if (entry.record) slot.record = std::move(entry.record);
}

void readFaults(const Loader& loader, const json& value, const std::string& pointer, HostModel& host) {
    ObjectReader r(loader, value, pointer);
    forArray(loader, r, "queries", [&](const json& e, const std::string& p) {
        ObjectReader qr(loader, e, p);
        QueryFaultModel fault;
        qr.require("query", fault.query);
        if (!isHostQuery(fault.query)) loader.fail(qr.at("query"), "unknown host query \"" + fault.query + "\"");
        qr.get("object", fault.objectName);
        // A call number, when given, starts at 1.
        if (qr.get("fromCall", fault.fromCall) && fault.fromCall == 0) {
            loader.fail(qr.at("fromCall"), "expected a call number from 1, got 0");
        }
        qr.require("message", fault.message);
        qr.finish();
        host.queryFaults.push_back(std::move(fault));
    });
    forArray(loader, r, "sysinfo", [&](const json& e, const std::string& p) {
        ObjectReader sr(loader, e, p);
        SysinfoFaultModel fault;
        sr.require("node", fault.node);
        fault.pathPrefix = readSysinfoPath(loader, sr);
        sr.require("message", fault.message);
        sr.finish();
        host.sysinfoFaults.push_back(std::move(fault));
    });
    r.finish();
}

void readCask(const Loader& loader, const json& value, const std::string& pointer, HostModel& host) {
    ObjectReader r(loader, value, pointer);
    // Each list is optional and is replaced when given.
    r.get("containers", host.caskContainers);
    r.get("endpoints", host.caskEndpoints);
    r.get("volumes", host.caskVolumes);
    r.finish();
}

std::string withoutLibraryTag(std::string what) {
    // "[json.exception.parse_error.101] parse error at ..." -> "parse error at ..."
    if (auto close = what.find("] "); what.rfind("[json.exception", 0) == 0 && close != std::string::npos) {
        what.erase(0, close + 2);
    }
    return what;
}

// "line L, column C" of a byte offset, counted as the library counts.
std::string textPlace(std::string_view text, std::size_t offset) {
    offset = std::min(offset, text.size());
    const std::string_view before = text.substr(0, offset);
    const std::size_t newline = before.rfind('\n');
    const std::size_t lineStart = newline == std::string_view::npos ? 0 : newline + 1;
    const auto line = 1 + std::count(before.begin(), before.end(), '\n');
    return "line " + std::to_string(line) + ", column " + std::to_string(offset - lineStart);
}

// Builds the document as the library's own parser does, and turns every
// error the library raises while parsing (a syntax error, a number out of
// range...) into the loader's error, with its line and column. A key given
// twice in one object is refused.
class DocumentBuilder final : public nlohmann::json_sax<json> {
public:
    DocumentBuilder(const Loader& loader, std::string_view text, json& root)
        : loader_(loader), text_(text), root_(root) {}

    bool null() override { return add(nullptr); }
    bool boolean(bool value) override { return add(value); }
    bool number_integer(number_integer_t value) override { return add(value); }
    bool number_unsigned(number_unsigned_t value) override { return add(value); }
    bool number_float(number_float_t value, const string_t&) override { return add(value); }
    bool string(string_t& value) override { return add(std::move(value)); }
    bool binary(binary_t& value) override { return add(json::binary(std::move(value))); }

    bool start_object(std::size_t) override { return open(json::object()); }
    // The map's nodes stay in place as members are added, so pending_ stays valid. Since
    // try_emplace moves the name only on insertion, it can still be used in the error.
    bool key(string_t& name) override {
        auto& members = open_.back()->get_ref<json::object_t&>();
        const auto [member, added] = members.try_emplace(std::move(name), nullptr);  // moves only when added
        // The library would keep the last value silently.
        if (!added) loader_.fail(childPointer(openPointer(), name), "duplicate field: a field may be given once");
        pending_ = &member->second;
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(json::array()); }
    bool end_array() override { return close(); }

    // Throws instead of returning false, so the parse ends at the first error; the position is a
    // byte offset.
    bool parse_error(std::size_t position, const std::string&, const json::exception& error) override {
        std::string what = withoutLibraryTag(error.what());
        // Syntax errors carry their place; the others (406: a number out of
        // range) only the offset they stopped at.
        if (what.rfind("parse error", 0) != 0) what = "parse error at " + place(position) + ": " + what;
        throw HostDescriptionError(loader_.source() + ": " + what);
    }

private:
    template <class Value>
    json* store(Value&& value) {
        if (open_.empty()) {
            root_ = std::forward<Value>(value);
            return &root_;
        }
        if (open_.back()->is_array()) {
            open_.back()->push_back(std::forward<Value>(value));
            return &open_.back()->back();
        }
        *pending_ = std::forward<Value>(value);
        return pending_;
    }
    template <class Value>
    bool add(Value&& value) {
        store(std::forward<Value>(value));
        return true;
    }
    bool open(json&& container) {
        // The container is stored first and its new address pushed, so the values that follow go
        // inside it.
        open_.push_back(store(std::move(container)));
        return true;
    }
    bool close() {
        open_.pop_back();
        return true;
    }

    std::string place(std::size_t offset) const { return textPlace(text_, offset); }

    // The JSON pointer of the innermost open container; only for errors.
    std::string openPointer() const {
        // Rebuilds the path from the stack of open containers: an array step is found by the
        // child's offset in the array, an object step by searching for the child's address. An
        // open root object, its "adapters" array and element 2 give "/adapters/2".
        std::string pointer;
        for (std::size_t i = 0; i + 1 < open_.size(); ++i) {
            const json& parent = *open_[i];
            const json* child = open_[i + 1];
            if (parent.is_array()) {
                pointer = childPointer(pointer, std::to_string(child - parent.get_ref<const json::array_t&>().data()));
                continue;
            }
            for (const auto& [key, value] : parent.get_ref<const json::object_t&>()) {
                if (&value == child) pointer = childPointer(pointer, key);
            }
        }
        return pointer;
    }

    const Loader& loader_;
    std::string_view text_;
    json& root_;
    // Containers being filled, the innermost last.
    std::vector<json*> open_;  // containers being filled, innermost last
    // The value of the key just read.
    json* pending_ = nullptr;  // the value of the key just read
};

// The order of reading matters: adapters come before paths, so that every path can find the
// adapter it names.
HostModel readHost(const Loader& loader, const json& document) {
    HostModel host;
    ObjectReader r(loader, document, "");
    r.get("hostName", host.hostName);
    // Reserving first keeps each list at its final size; it also marks these fields as read.
    reserveFor(r, "adapters", host.adapters);
    reserveFor(r, "luns", host.luns);
    reserveFor(r, "paths", host.paths);
    reserveFor(r, "datastores", host.datastores);
    reserveFor(r, "vms", host.vms);
    reserveFor(r, "ipInterfaces", host.ipInterfaces);
    AdapterIndex adapters;
    NameKeys adapterNames("adapter name"), lunNames("LUN name"), pathNames("path runtime name"),
        datastoreIds("datastore id");
    forArray(loader, r, "adapters",
             [&](const json& e, const std::string& p) { readAdapter(loader, e, p, host, adapterNames, adapters); });
    forArray(loader, r, "luns", [&](const json& e, const std::string& p) { readLun(loader, e, p, host, lunNames); });
    forArray(loader, r, "paths",
             [&](const json& e, const std::string& p) { readPath(loader, e, p, host, pathNames, adapters); });
    forArray(loader, r, "datastores",
             [&](const json& e, const std::string& p) { readDatastore(loader, e, p, host, datastoreIds); });
    forArray(loader, r, "vms", [&](const json& e, const std::string& p) { readVm(loader, e, p, host); });
    r.get("deviceWorlds", host.deviceWorlds);
    forArray(loader, r, "ipInterfaces", [&](const json& e, const std::string& p) {
        ObjectReader nr(loader, e, p);
        // The element is added before it is read, and is filled in place.
        IpInterfaceModel& nic = host.ipInterfaces.emplace_back();
        readFields(nr, nic, How::required);
        readFields(nr, nic, How::optional);
        if (const json* address = nr.raw("ipv4Address")) nic.ipv4Address = readIpv4(loader, *address, nr.at("ipv4Address"));
        nr.finish();
    });
    r.get("caskLoaded", host.caskLoaded);
    if (const json* cask = r.raw("cask")) readCask(loader, *cask, r.at("cask"), host);
    forArray(loader, r, "sysinfo", [&](const json& e, const std::string& p) { readSysinfo(loader, e, p, host); });
    if (const json* faults = r.raw("faults")) readFaults(loader, *faults, r.at("faults"), host);
    r.finish();
    // Indexing runs only after every field has passed finish; its invalid_argument is reported at
    // the document root, "/".
    try {
        host.index();
    } catch (const std::invalid_argument& e) {
        loader.fail(std::string(), e.what());
    }
    return host;
}

}  // namespace

HostModel loadHostJson(std::string_view text, const std::string& sourceName) {
    const Loader loader(sourceName);
    // The library ends the text at a NUL byte and would ignore what follows.
    if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos) {
        throw HostDescriptionError(sourceName + ": parse error at " + textPlace(text, nul + 1) +
                                   ": unexpected NUL byte: a host description is plain JSON text");
    }
    // Declared before the document, so it is destroyed after it, and every node is freed while
    // this arena is still current.
    const DocumentArena arena;  // outlives the document
    json document;
    DocumentBuilder builder(loader, text, document);
    // Every parse error throws from the builder, so the result needs no check.
    json::sax_parse(text.begin(), text.end(), &builder);
    // Errors raised through the loader pass through as they are; only the library's own exceptions
    // are rewritten.
    try {
        return readHost(loader, document);
    } catch (const json::exception& e) {
        // Reading checks every type first; should the library still object,
        // it is the file's fault and is reported as such.
        throw HostDescriptionError(sourceName + ": " + withoutLibraryTag(e.what()));
    }
}

// If stat fails, info stays zeroed: nothing is reserved, and opening the path decides the outcome.
HostModel loadHostFile(const std::string& path) {
    // A folder opens like a file, and its seek end is no size to reserve.
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        throw HostDescriptionError(path + ": is a folder, not a host description");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw HostDescriptionError(path + ": cannot open the host description");
    // Read straight into one string: a large host is not held twice.
    std::string text;
    // Only a regular file with a positive size reserves room; pipes and other streams grow as they
    // are read.
    if (S_ISREG(info.st_mode) && info.st_size > 0) text.reserve(static_cast<std::size_t>(info.st_size));
    char chunk[1 << 16];
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) text.append(chunk, static_cast<std::size_t>(in.gcount()));
    // bad() tells a read error apart from the ordinary end of file.
    if (in.bad()) throw HostDescriptionError(path + ": cannot read the host description");
    return loadHostJson(text, path);
}

}  // namespace nexa::sim
