#pragma once
// The broker's side of the CMPI encapsulated objects. Each object is a plain
// struct whose first member is the CMPI struct the provider sees; hdl points
// back at the object (strings keep their characters there instead, because
// providers may read a string's hdl as char*).
//
// Every object belongs to exactly one owner: an Arena (made during a request
// or on an attached thread; destroyed with it) or, for clones, the caller who
// releases it.

#include "broker/Value.h"
#include "platform/cmpi/NexaCmpi.h"

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace nexa::broker {

class BrokerImpl;
class Arena;

// Counted in its broker's live objects from construction to destruction.
struct ObjHeader {
    explicit ObjHeader(BrokerImpl* owner);
    ~ObjHeader();
    ObjHeader(const ObjHeader&) = delete;
    ObjHeader& operator=(const ObjHeader&) = delete;

    BrokerImpl* broker = nullptr;
    Arena* arena = nullptr;  // null: owned by whoever cloned it
    std::size_t slot = 0;    // index in the arena, for early release
    bool pinned = false;     // passed in by the broker: the provider must not release it
};

// Objects released together; the arena of a request or an attached thread is
// touched by one thread only, the broker-wide fallback arena by any.
class Arena {
public:
    explicit Arena(bool shared = false) : shared_(shared) {}
    ~Arena();
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;

    void adopt(ObjHeader& header, void* object, void (*destroy)(void*));
    void forget(ObjHeader& header);
    std::size_t size() const { return entries_.size(); }
    // The most objects it held at once.
    std::size_t peak() const { return peak_; }
    // Destroys what was adopted after the arena had `mark` objects.
    void releaseFrom(std::size_t mark);

private:
    struct Entry {
        void* object;
        void (*destroy)(void*);
        ObjHeader* header;
    };
    std::vector<Entry> entries_;
    std::size_t peak_ = 0;
    bool shared_;
    std::mutex mutex_;
};

// A stored value: representable values live in `value`; handles the plain
// values cannot hold (pointers, nested instances, args) stay in `raw`.
struct Slot {
    Value value;
    CMPIType type = CMPI_null;  // as handed back: CMPI_chars arrives as CMPI_string
    CMPIValue raw{};
    bool unset = false;  // an array element no setElementAt has reached yet
};

struct NamedSlot {
    std::string name;
    Slot slot;
};

struct StringObj {
    CMPIString cmpi;
    ObjHeader h;
    char* chars;  // owned; also in cmpi.hdl
    std::size_t length;

    StringObj(BrokerImpl* broker, std::string_view text);
    ~StringObj();
    StringObj(const StringObj&) = delete;
    StringObj& operator=(const StringObj&) = delete;
};
static_assert(std::is_standard_layout_v<StringObj>);

struct DateTimeObj {
    CMPIDateTime cmpi;
    ObjHeader h;
    DateTime value;
    explicit DateTimeObj(BrokerImpl* broker, DateTime v = {});
};

struct ObjectPathObj {
    CMPIObjectPath cmpi;
    ObjHeader h;
    ObjectPath path;
    std::string host;
    ObjectPathObj(BrokerImpl* broker, ObjectPath p);
};

struct InstanceObj {
    CMPIInstance cmpi;
    ObjHeader h;
    ObjectPath path;
    std::vector<NamedSlot> properties;
    std::optional<std::vector<std::string>> filter;  // names kept besides the keys
    std::vector<std::string> filterKeys;
    InstanceObj(BrokerImpl* broker, ObjectPath p);
};

struct ArgsObj {
    CMPIArgs cmpi;
    ObjHeader h;
    std::vector<NamedSlot> args;
    explicit ArgsObj(BrokerImpl* broker);
};

struct ArrayObj {
    CMPIArray cmpi;
    ObjHeader h;
    CMPIType elementType;
    std::vector<Slot> elements;
    ArrayObj(BrokerImpl* broker, CMPIType elementType, std::size_t size);
};

struct EnumerationObj {
    CMPIEnumeration cmpi;
    ObjHeader h;
    std::vector<Instance> instances;  // either instances or paths
    std::vector<ObjectPath> paths;
    bool ofInstances;
    mutable std::size_t next = 0;
    EnumerationObj(BrokerImpl* broker, std::vector<Instance> i, std::vector<ObjectPath> p, bool ofInstances);
};

struct ContextObj {
    CMPIContext cmpi;
    ObjHeader h;
    std::vector<NamedSlot> entries;
    explicit ContextObj(BrokerImpl* broker);
};

struct RequestState;

struct ResultObj {
    CMPIResult cmpi;
    ObjHeader h;
    RequestState* request;
    int done = 0;  // returnDone calls
    ResultObj(BrokerImpl* broker, RequestState* request);
};

struct SelectExpObj {
    CMPISelectExp cmpi;
    ObjHeader h;
    std::string query;
    std::string language;
    SelectExpObj(BrokerImpl* broker, std::string q, std::string lang);
};

struct ErrorObj {
    CMPIError cmpi;
    ObjHeader h;
    CMPIErrorType type = UnknownErrorType;
    CMPIErrorSeverity severity = ErrorSevUnknown;
    CMPIErrorProbableCause cause = ErrorProbCauseUnknown;
    CMPIErrorSrcFormat sourceFormat = CMPIErrSrcUnknown;
    CMPIrc statusCode = CMPI_RC_OK;
    std::string otherType, owner, messageId, message, causeDescription, source, otherSourceFormat,
        statusDescription;
    std::vector<Slot> recommendedActions, messageArguments;  // string arrays
    explicit ErrorObj(BrokerImpl* broker);
};

// The context table ends after its seven 2.0 slots, as in brokers in the
// field. In sfcb zero bytes follow it, so a provider that calls through a
// slot past the end jumps to address 0; ours fails the same way.
struct ContextTable {
    CMPIContextFT ft;
    const void* pastEnd = nullptr;
};
static_assert(offsetof(ContextTable, pastEnd) == sizeof(CMPIContextFT));

// The function tables of one flavour (full, or sparse as field brokers are).
struct ObjectTables {
    CMPIStringFT string;
    CMPIDateTimeFT dateTime;
    CMPIObjectPathFT path;
    CMPIInstanceFT instance;
    CMPIArgsFT args;
    CMPIArrayFT array;
    CMPIEnumerationFT enumeration;
    ContextTable context;
    CMPIResultFT result;
    CMPISelectExpFT selectExp;
    CMPIErrorFT error;
};
ObjectTables& objectTables(bool sparse);

// Typed handle -> object. The caller vouches that `p` is one of ours.
template <class Obj, class Cmpi>
Obj* self(const Cmpi* p) {
    return static_cast<Obj*>(p->hdl);
}
StringObj* stringSelf(const CMPIString* s);

// Conversions between CMPI values and stored slots. toSlot answers an empty
// string or a description of what it could not take. As in real brokers, the
// value of a CMPI_chars pair is the character pointer itself; every other
// type points at a CMPIValue; a null value means NULL.
std::string toSlot(const CMPIValue* value, CMPIType type, Slot& out);
InstanceObj* makeInstance(BrokerImpl* broker, const Instance& instance);
CMPIData fromSlot(BrokerImpl* broker, const Slot& slot);
Slot slotOf(const Value& value);
CMPIData fromValue(BrokerImpl* broker, const Value& value);

CMPIType cmpiTypeOf(CimType type, bool isArray);
bool cimTypeOf(CMPIType type, CimType& out);
std::string cmpiTypeName(CMPIType type);

// The path an instance reports: its path's keys, refreshed from key
// properties of the same name and completed with the schema's other keys,
// less the keys its property filter drops.
ObjectPath instancePath(const InstanceObj& inst);
// Key properties the instance had that its property filter drops.
std::vector<std::string> keysHiddenByFilter(const InstanceObj& inst);
bool isVisible(const InstanceObj& inst, std::string_view name);
Instance toInstance(const InstanceObj& inst);
const char* charsOf(const CMPIString* s);

CMPIStatus okStatus();
CMPIStatus makeStatus(BrokerImpl* broker, CMPIrc rc, std::string_view message);
inline void setRc(CMPIStatus* rc, CMPIStatus value) {
    if (rc) *rc = value;
}

}  // namespace nexa::broker
