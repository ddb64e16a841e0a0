/*
 * Implements the CMPI objects a provider works with (strings, datetimes, paths, instances,
 * arguments, arrays, enumerations, contexts, results, select expressions and errors) and the
 * function tables that route each CMPI call to them. Values cross between provider and broker as
 * Slots: toSlot checks and converts what a provider hands in, and fromSlot and fromValue rebuild
 * CMPIData, making new broker objects for strings, datetimes, paths and arrays. Each object embeds
 * an ObjHeader that counts it with its broker, and an Arena keeps adopted objects with their
 * destroy functions until it forgets or releases them. Property filters hide properties and keys
 * from the instance getters and from the paths built for an instance. Result functions check each
 * answer against the request's state and record failures on the request rather than refusing the
 * provider.
 */
#include "broker/Encapsulated.h"

#include "broker/BrokerImpl.h"

#include <cstdio>
#include <cstring>

namespace nexa::broker {

// ---- ObjHeader -----------------------------------------------------------------

ObjHeader::ObjHeader(BrokerImpl* owner) : broker(owner) {
    // A header made without a broker is not counted; the destructor applies the same test, so each
    // counted construction pairs with one objectGone call.
    if (broker) broker->objectMade();
}

ObjHeader::~ObjHeader() {
    if (broker) broker->objectGone();
}

// ---- Arena ---------------------------------------------------------------------

Arena::~Arena() { releaseFrom(0); }

// Registers an object with its type-erased destroy function and records in the header the arena
// and the entry's index, which forget needs to find the entry without a search. The lock is taken
// only for an arena marked shared.
void Arena::adopt(ObjHeader& header, void* object, void (*destroy)(void*)) {
    std::unique_lock lock(mutex_, std::defer_lock);
    if (shared_) lock.lock();
    header.arena = this;
    header.slot = entries_.size();
    entries_.push_back({object, destroy, &header});
    // peak_ is the largest number of entries held at once; it is only raised here, never lowered
    // by forget or releaseFrom.
    if (entries_.size() > peak_) peak_ = entries_.size();
}

// Removes an entry in constant time by moving the last entry into its slot and fixing that entry's
// header index, so the order of entries changes: with A, B, C held, forgetting A leaves C, B and
// sets C's slot to 0. The object itself is not destroyed.
void Arena::forget(ObjHeader& header) {
    std::unique_lock lock(mutex_, std::defer_lock);
    if (shared_) lock.lock();
    const std::size_t slot = header.slot;
    entries_[slot] = entries_.back();
    entries_[slot].header->slot = slot;
    entries_.pop_back();
    // Clearing the arena pointer marks the header as held by no arena.
    header.arena = nullptr;
}

// Destroys every object whose entry sits at index mark or later; a mark is a size taken earlier,
// and 0 releases all, as the destructor does.
void Arena::releaseFrom(std::size_t mark) {
    std::vector<Entry> doomed;
    {
        std::unique_lock lock(mutex_, std::defer_lock);
        if (shared_) lock.lock();
        // A mark at or past the end leaves nothing to release; the early return also drops the
        // lock.
        if (mark >= entries_.size()) return;
        // The doomed entries are copied out and the vector shrunk while locked, so the destroy
        // calls below run with no lock held.
        doomed.assign(entries_.begin() + static_cast<std::ptrdiff_t>(mark), entries_.end());
        entries_.resize(mark);
    }
    // Destruction runs newest first, the reverse of adoption order.
    for (auto it = doomed.rbegin(); it != doomed.rend(); ++it) it->destroy(it->object);
}

// ---- statuses and types ---------------------------------------------------------

CMPIStatus okStatus() { return CMPIStatus{CMPI_RC_OK, nullptr}; }

// An empty message gives a status with a null msg rather than an empty string; otherwise the text
// is a new StringObj made through the broker.
CMPIStatus makeStatus(BrokerImpl* broker, CMPIrc rc, std::string_view message) {
    return CMPIStatus{rc, message.empty() ? nullptr : &broker->make<StringObj>(message)->cmpi};
}

// A StringObj stores its characters in hdl, so the text is read straight from there; a null string
// gives null.
const char* charsOf(const CMPIString* s) {
    return s ? static_cast<const char*>(s->hdl) : nullptr;
}

// A string's handle holds its text, not its object, so the StringObj is found by casting the
// CMPIString pointer itself, which holds only while cmpi sits at the start of StringObj.
StringObj* stringSelf(const CMPIString* s) {
    return reinterpret_cast<StringObj*>(const_cast<CMPIString*>(s));
}

namespace {

struct TypePair {
    CimType cim;
    CMPIType cmpi;
};
// One row per CIM type, read in both directions by cmpiTypeOf and cimTypeOf; a type missing here
// maps to CMPI_null one way and fails the other.
constexpr TypePair kTypes[] = {
    {CimType::Boolean, CMPI_boolean}, {CimType::Char16, CMPI_char16},
    {CimType::Uint8, CMPI_uint8},     {CimType::Sint8, CMPI_sint8},
    {CimType::Uint16, CMPI_uint16},   {CimType::Sint16, CMPI_sint16},
    {CimType::Uint32, CMPI_uint32},   {CimType::Sint32, CMPI_sint32},
    {CimType::Uint64, CMPI_uint64},   {CimType::Sint64, CMPI_sint64},
    {CimType::Real32, CMPI_real32},   {CimType::Real64, CMPI_real64},
    {CimType::String, CMPI_string},   {CimType::DateTime, CMPI_dateTime},
    {CimType::Reference, CMPI_ref},
};

// Char16 counts as unsigned, matching the unsignedInt value scalarValue builds for it.
bool isUnsigned(CimType t) {
    return t == CimType::Uint8 || t == CimType::Uint16 || t == CimType::Uint32 ||
           t == CimType::Uint64 || t == CimType::Char16;
}
bool isSigned(CimType t) {
    return t == CimType::Sint8 || t == CimType::Sint16 || t == CimType::Sint32 || t == CimType::Sint64;
}

// Value-initialization zeroes the value union, so callers set only the member their type needs.
CMPIData makeData(CMPIType type, CMPIValueState state) {
    CMPIData d{};
    d.type = type;
    d.state = state;
    return d;
}

// The answer to a lookup that found nothing: type CMPI_null with state CMPI_notFound.
CMPIData notFound() { return makeData(CMPI_null, CMPI_notFound); }

}  // namespace

// Linear search over the table; the array bit is added on request, so Uint8 with isArray gives
// CMPI_uint8 | CMPI_ARRAY, and an unknown type gives CMPI_null.
CMPIType cmpiTypeOf(CimType type, bool isArray) {
    for (const auto& p : kTypes)
        if (p.cim == type) return static_cast<CMPIType>(p.cmpi | (isArray ? CMPI_ARRAY : 0));
    return CMPI_null;
}

// Maps one element type back to its CIM type, treating CMPI_chars as CMPI_string. The array bit is
// not removed here, so callers clear it first; a type with that bit set finds no row, returns
// false and leaves out untouched.
bool cimTypeOf(CMPIType type, CimType& out) {
    if (type == CMPI_chars) type = CMPI_string;
    for (const auto& p : kTypes)
        if (p.cmpi == type) {
            out = p.cim;
            return true;
        }
    return false;
}

// Builds a readable type name for messages: the element's CIM name or a fixed word for handle
// types, then "[]" for arrays; any other element prints as at least four hex digits.
std::string cmpiTypeName(CMPIType type) {
    const bool array = type & CMPI_ARRAY;
    const CMPIType element = static_cast<CMPIType>(type & ~CMPI_ARRAY);
    std::string name;
    CimType cim;
    if (cimTypeOf(element, cim)) {
        name = std::string(cimTypeName(cim));
    } else {
        switch (element) {
        case CMPI_null: name = "null"; break;
        case CMPI_instance: name = "instance"; break;
        case CMPI_args: name = "args"; break;
        case CMPI_enumeration: name = "enumeration"; break;
        case CMPI_ptr: name = "ptr"; break;
        case CMPI_charsptr: name = "charsptr"; break;
        default: {
            char buf[16];
            // snprintf keeps the text inside the 16-byte buffer.
            std::snprintf(buf, sizeof buf, "0x%04X", element);
            name = buf;
        }
        }
    }
    return array ? name + "[]" : name;
}

// ---- values ---------------------------------------------------------------------

namespace {

// Reads the union member the CMPI type selects and stores it as a Value tagged with cim. The
// result is an empty string on success and a message for a type with no CIM value; null string,
// datetime and reference handles give NULLs of their type instead of being dereferenced.
std::string scalarValue(const CMPIValue& v, CMPIType type, CimType cim, Value& out) {
    switch (type) {
    case CMPI_boolean: out = Value::boolean(v.boolean != 0); break;
    case CMPI_char16: out = Value::unsignedInt(cim, v.char16); break;
    case CMPI_uint8: out = Value::unsignedInt(cim, v.uint8); break;
    case CMPI_uint16: out = Value::unsignedInt(cim, v.uint16); break;
    case CMPI_uint32: out = Value::unsignedInt(cim, v.uint32); break;
    case CMPI_uint64: out = Value::unsignedInt(cim, v.uint64); break;
    case CMPI_sint8: out = Value::signedInt(cim, v.sint8); break;
    case CMPI_sint16: out = Value::signedInt(cim, v.sint16); break;
    case CMPI_sint32: out = Value::signedInt(cim, v.sint32); break;
    case CMPI_sint64: out = Value::signedInt(cim, v.sint64); break;
    case CMPI_real32: out = Value::real(cim, v.real32); break;
    case CMPI_real64: out = Value::real(cim, v.real64); break;
    case CMPI_string: {
        const char* chars = charsOf(v.string);
        out = chars ? Value::string(chars) : Value::null(CimType::String);
        break;
    }
    case CMPI_dateTime:
        out = v.dateTime ? Value::dateTime(self<DateTimeObj>(v.dateTime)->value)
                         : Value::null(CimType::DateTime);
        break;
    case CMPI_ref:
        out = v.ref ? Value::reference(self<ObjectPathObj>(v.ref)->path)
                    : Value::null(CimType::Reference);
        break;
    default: return "type " + cmpiTypeName(type) + " has no CIM value";
    }
    return {};
}

}  // namespace

// Turns what a provider hands over, a value pointer and a CMPI type, into a Slot; returns an empty
// string on success or the reason the value is refused, which callers turn into a type-mismatch
// status.
std::string toSlot(const CMPIValue* value, CMPIType type, Slot& out) {
    out = Slot{};
    // CMPI_null carries no value: the slot keeps its default type and holds a NULL string.
    if (type == CMPI_null) {
        out.value = Value::null(CimType::String);
        return {};
    }
    const bool array = type & CMPI_ARRAY;
    CMPIType element = static_cast<CMPIType>(type & ~CMPI_ARRAY);
    // CMPI_chars is stored as CMPI_string, so it reads back as a CMPIString.
    if (element == CMPI_chars) element = CMPI_string;
    CimType cim;
    if (!cimTypeOf(element, cim)) {
        // Handles such as pointers are carried as they are.
        out.type = type;
        // A null pointer leaves raw at its default; the stored type keeps its array bit.
        if (value) out.raw = *value;
        out.value = Value::null(CimType::String);
        return {};
    }
    // The stored type is the element type with the array bit restored, so CMPI_chars | CMPI_ARRAY
    // becomes CMPI_string | CMPI_ARRAY.
    out.type = static_cast<CMPIType>(element | (array ? CMPI_ARRAY : 0));
    // A null value pointer means NULL of the declared type, array or not.
    if (!value) {
        out.value = Value::null(cim, array);
        return {};
    }
    // Brokers take the value pointer of CMPI_chars as the text itself.
    if (type == CMPI_chars) {
        out.value = Value::string(reinterpret_cast<const char*>(value));
        return {};
    }
    // Scalars are read by their original type; CMPI_chars has already returned above.
    if (!array) return scalarValue(*value, type, cim, out.value);
    // An array type with a null array handle is a NULL array.
    if (!value->array) {
        out.value = Value::null(cim, true);
        return {};
    }
    const ArrayObj* arr = self<ArrayObj>(value->array);
    // The element type recorded in the array must equal the one the call names; ArrayObj stores
    // CMPI_chars as CMPI_string, which is why element was normalized above.
    if (arr->elementType != element)
        return "array of " + cmpiTypeName(arr->elementType) + " handed as " + cmpiTypeName(type);
    // One broker in the field crashes on an element left unset, another
    // drops it from the answer: an array handed over must be filled.
    for (std::size_t i = 0; i < arr->elements.size(); ++i)
        if (arr->elements[i].unset)
            return "element " + std::to_string(i) + " of the array is left unset; make the array as long as its values";
    // Only the element values are kept; their slot types and raw handles are dropped.
    std::vector<Value> elems;
    elems.reserve(arr->elements.size());
    for (const Slot& s : arr->elements) elems.push_back(s.value);
    out.value = Value::array(cim, std::move(elems));
    return {};
}

// Builds CMPIData for a Value, making new broker objects for strings, datetimes, references and
// arrays; a NULL keeps its CMPI type with state CMPI_nullValue.
CMPIData fromValue(BrokerImpl* broker, const Value& value) {
    const CMPIType type = cmpiTypeOf(value.type, value.isArray);
    if (value.isNull) return makeData(type, CMPI_nullValue);
    CMPIData d = makeData(type, CMPI_goodValue);
    if (value.isArray) {
        const auto& elems = value.elements();
        // Each element passes through slotOf, so a number held in the wrong alternative is
        // corrected before anything reads it back.
        auto* arr = broker->make<ArrayObj>(static_cast<CMPIType>(type & ~CMPI_ARRAY), elems.size());
        for (std::size_t i = 0; i < elems.size(); ++i) arr->elements[i] = slotOf(elems[i]);
        d.value.array = &arr->cmpi;
        return d;
    }
    switch (value.type) {
    case CimType::Boolean: d.value.boolean = value.asBool() ? 1 : 0; break;
    // The casts narrow without checks: a Uint8 value of 300 comes out as 44.
    case CimType::Char16: d.value.char16 = static_cast<CMPIChar16>(value.asUnsigned()); break;
    case CimType::Uint8: d.value.uint8 = static_cast<CMPIUint8>(value.asUnsigned()); break;
    case CimType::Uint16: d.value.uint16 = static_cast<CMPIUint16>(value.asUnsigned()); break;
    case CimType::Uint32: d.value.uint32 = static_cast<CMPIUint32>(value.asUnsigned()); break;
    case CimType::Uint64: d.value.uint64 = value.asUnsigned(); break;
    case CimType::Sint8: d.value.sint8 = static_cast<CMPISint8>(value.asSigned()); break;
    case CimType::Sint16: d.value.sint16 = static_cast<CMPISint16>(value.asSigned()); break;
    case CimType::Sint32: d.value.sint32 = static_cast<CMPISint32>(value.asSigned()); break;
    case CimType::Sint64: d.value.sint64 = value.asSigned(); break;
    case CimType::Real32: d.value.real32 = static_cast<CMPIReal32>(value.asReal()); break;
    case CimType::Real64: d.value.real64 = value.asReal(); break;
    case CimType::String: d.value.string = &broker->make<StringObj>(value.asString())->cmpi; break;
    case CimType::DateTime:
        d.value.dateTime = &broker->make<DateTimeObj>(value.asDateTime())->cmpi;
        break;
    case CimType::Reference:
        d.value.ref = &broker->make<ObjectPathObj>(value.asReference())->cmpi;
        break;
    }
    return d;
}

// Wraps a Value in a Slot with its CMPI type, moving numbers to the alternative their tag needs: a
// Uint8 holding int64 -1 becomes uint64 18446744073709551615, a Sint8 holding uint64 5 becomes
// int64 5.
Slot slotOf(const Value& value) {
    Slot s;
    s.value = value;
    s.type = cmpiTypeOf(value.type, value.isArray);
    // Values of the wrong alternative (a signed number tagged unsigned) would
    // break fromValue; bring them to the alternative the tag asks for.
    if (!value.isNull && !value.isArray) {
        if (isUnsigned(value.type) && std::holds_alternative<std::int64_t>(value.data))
            s.value.data = static_cast<std::uint64_t>(value.asSigned());
        else if (isSigned(value.type) && std::holds_alternative<std::uint64_t>(value.data))
            s.value.data = static_cast<std::int64_t>(value.asUnsigned());
    }
    return s;
}

// Handle types with no CIM value come back from raw as stored; a CMPI_null slot gives null data of
// type CMPI_null; everything else is rebuilt from the Value.
CMPIData fromSlot(BrokerImpl* broker, const Slot& slot) {
    CimType cim;
    if (slot.type != CMPI_null && !cimTypeOf(static_cast<CMPIType>(slot.type & ~CMPI_ARRAY), cim)) {
        CMPIData d = makeData(slot.type, CMPI_goodValue);
        d.value = slot.raw;
        return d;
    }
    if (slot.type == CMPI_null) return makeData(CMPI_null, CMPI_nullValue);
    return fromValue(broker, slot.value);
}

// ---- instance helpers --------------------------------------------------------------

namespace {

// Names match ignoring case; the first match wins.
const NamedSlot* findSlot(const std::vector<NamedSlot>& slots, std::string_view name) {
    for (const auto& s : slots)
        if (equalsNoCase(s.name, name)) return &s;
    return nullptr;
}

// Replacing keeps the entry's position and its first spelling of the name; a new name is appended,
// so insertion order is what the indexed getters walk.
void putSlot(std::vector<NamedSlot>& slots, std::string_view name, Slot slot) {
    for (auto& s : slots)
        if (equalsNoCase(s.name, name)) {
            s.slot = std::move(slot);
            return;
        }
    slots.push_back({std::string(name), std::move(slot)});
}

bool inList(const std::vector<std::string>& list, std::string_view name) {
    for (const auto& n : list)
        if (equalsNoCase(n, name)) return true;
    return false;
}

// Reads a NULL-terminated array of C strings; a null array gives an empty list.
std::vector<std::string> listOf(const char** names) {
    std::vector<std::string> out;
    if (names)
        for (; *names; ++names) out.emplace_back(*names);
    return out;
}

}  // namespace

// Real brokers keep only what the two lists of setPropertyFilter name: a key
// the lists leave out is gone from the instance and from its path.
bool isVisible(const InstanceObj& inst, std::string_view name) {
    // No filter means every property is visible; with a filter a name is visible only if either
    // list names it.
    if (!inst.filter) return true;
    return inList(*inst.filter, name) || inList(inst.filterKeys, name);
}

namespace {

// The path with its key values refreshed from the instance's properties, skipping slots of type
// CMPI_null, and, when the schema knows the class, with each schema key missing from the path
// added from a property of that name, using the property's spelling and value even when NULL.
ObjectPath fullPath(const InstanceObj& inst) {
    ObjectPath path = inst.path;
    for (auto& [name, value] : path.keys)
        if (const NamedSlot* s = findSlot(inst.properties, name); s && s->slot.type != CMPI_null)
            value = s->slot.value;
    // The schema comes from the broker recorded in the instance's header.
    const Schema& schema = inst.h.broker->schema();
    if (const ClassDecl* cls = schema.findClass(path.className)) {
        for (const PropertyDecl* key : schema.keys(*cls)) {
            if (path.key(key->name)) continue;
            if (const NamedSlot* s = findSlot(inst.properties, key->name))
                path.keys.emplace_back(s->name, s->slot.value);
        }
    }
    return path;
}

}  // namespace

// The path clients see: keys the filter hides are erased.
ObjectPath instancePath(const InstanceObj& inst) {
    ObjectPath path = fullPath(inst);
    if (inst.filter)
        std::erase_if(path.keys, [&](const auto& key) { return !isVisible(inst, key.first); });
    return path;
}

// Names of keys the full path has but the filter hides, in path order; empty without a filter.
std::vector<std::string> keysHiddenByFilter(const InstanceObj& inst) {
    std::vector<std::string> hidden;
    if (!inst.filter) return hidden;
    for (const auto& [name, value] : fullPath(inst).keys)
        if (!isVisible(inst, name)) hidden.push_back(name);
    return hidden;
}

// Handle-typed properties, which have no CIM type, and filtered-out properties are left out; a
// CMPI_null slot is kept as its NULL value.
Instance toInstance(const InstanceObj& inst) {
    Instance out;
    out.path = instancePath(inst);
    out.properties.reserve(inst.properties.size());
    for (const auto& s : inst.properties) {
        CimType cim;
        const bool plain = s.slot.type == CMPI_null ||
                           cimTypeOf(static_cast<CMPIType>(s.slot.type & ~CMPI_ARRAY), cim);
        if (plain && isVisible(inst, s.name)) out.properties.emplace_back(s.name, s.slot.value);
    }
    return out;
}

// Wraps an Instance in a broker-made InstanceObj, converting each property with slotOf;
// enumerations use it to hand each stored instance out as a fresh object.
InstanceObj* makeInstance(BrokerImpl* broker, const Instance& instance) {
    auto* obj = broker->make<InstanceObj>(instance.path);
    obj->properties.reserve(instance.properties.size());
    for (const auto& [name, value] : instance.properties) obj->properties.push_back({name, slotOf(value)});
    return obj;
}

// ---- constructors ------------------------------------------------------------------

StringObj::StringObj(BrokerImpl* broker, std::string_view text)
    : cmpi{nullptr, &broker->tables().string}, h{broker}, chars(new char[text.size() + 1]),
      length(text.size()) {
    // The text is copied with an added terminator; length is kept separately so a clone copies
    // embedded zero bytes too.
    std::memcpy(chars, text.data(), text.size());
    chars[text.size()] = '\0';
    // Unlike the other objects, whose hdl is the object itself, a string's hdl holds its
    // characters, which charsOf and stringSelf rely on.
    cmpi.hdl = chars;
}
StringObj::~StringObj() { delete[] chars; }

DateTimeObj::DateTimeObj(BrokerImpl* broker, DateTime v)
    : cmpi{this, &broker->tables().dateTime}, h{broker}, value(v) {}

ObjectPathObj::ObjectPathObj(BrokerImpl* broker, ObjectPath p)
    : cmpi{this, &broker->tables().path}, h{broker}, path(std::move(p)) {}

InstanceObj::InstanceObj(BrokerImpl* broker, ObjectPath p)
    : cmpi{this, &broker->tables().instance}, h{broker}, path(std::move(p)) {}

ArgsObj::ArgsObj(BrokerImpl* broker) : cmpi{this, &broker->tables().args}, h{broker} {}

ArrayObj::ArrayObj(BrokerImpl* broker, CMPIType type, std::size_t size)
    : cmpi{this, &broker->tables().array}, h{broker}, elementType(type == CMPI_chars ? CMPI_string : type) {
    // Each element starts unset as a NULL of the element type, and toSlot refuses an array that
    // still has one; an element stays unset until arrSet stores a new slot in its place.
    Slot empty;
    empty.type = elementType;
    empty.unset = true;
    CimType cim = CimType::String;
    // For an element type with no CIM counterpart, such as CMPI_instance, cimTypeOf fails and the
    // NULL stays tagged String.
    cimTypeOf(elementType, cim);
    empty.value = Value::null(cim);
    elements.assign(size, empty);
}

EnumerationObj::EnumerationObj(BrokerImpl* broker, std::vector<Instance> i, std::vector<ObjectPath> p,
                               bool instancesWanted)
    : cmpi{this, &broker->tables().enumeration}, h{broker}, instances(std::move(i)), paths(std::move(p)),
      ofInstances(instancesWanted) {}

ContextObj::ContextObj(BrokerImpl* broker) : cmpi{this, &broker->tables().context.ft}, h{broker} {}

ResultObj::ResultObj(BrokerImpl* broker, RequestState* r)
    : cmpi{this, &broker->tables().result}, h{broker}, request(r) {}

SelectExpObj::SelectExpObj(BrokerImpl* broker, std::string q, std::string lang)
    : cmpi{this, &broker->tables().selectExp}, h{broker}, query(std::move(q)), language(std::move(lang)) {}

ErrorObj::ErrorObj(BrokerImpl* broker) : cmpi{this, &broker->tables().error}, h{broker} {}

// ---- function tables ------------------------------------------------------------------

namespace {

// -- CMPIString
CMPIStatus strRelease(CMPIString* s) { return stringSelf(s)->h.broker->release(stringSelf(s)); }
// Copies by stored length, so text with embedded zero bytes survives the clone.
CMPIString* strClone(const CMPIString* s, CMPIStatus* rc) {
    StringObj* src = stringSelf(s);
    setRc(rc, okStatus());
    return &src->h.broker->makeOwned<StringObj>(std::string_view(src->chars, src->length))->cmpi;
}
const char* strChars(const CMPIString* s, CMPIStatus* rc) {
    setRc(rc, okStatus());
    return charsOf(s);
}

// -- CMPIDateTime
CMPIStatus dtRelease(CMPIDateTime* d) {
    auto* o = self<DateTimeObj>(d);
    return o->h.broker->release(o);
}
CMPIDateTime* dtClone(const CMPIDateTime* d, CMPIStatus* rc) {
    auto* o = self<DateTimeObj>(d);
    setRc(rc, okStatus());
    return &o->h.broker->makeOwned<DateTimeObj>(o->value)->cmpi;
}
CMPIUint64 dtBinary(const CMPIDateTime* d, CMPIStatus* rc) {
    setRc(rc, okStatus());
    // Returns the stored microsecond count as it is.
    return self<DateTimeObj>(d)->value.micros;
}
CMPIString* dtString(const CMPIDateTime* d, CMPIStatus* rc) {
    auto* o = self<DateTimeObj>(d);
    setRc(rc, okStatus());
    return &o->h.broker->make<StringObj>(o->value.toCimText())->cmpi;
}
CMPIBoolean dtInterval(const CMPIDateTime* d, CMPIStatus* rc) {
    setRc(rc, okStatus());
    return self<DateTimeObj>(d)->value.interval ? 1 : 0;
}

// -- CMPIObjectPath
ObjectPathObj* opSelf(const CMPIObjectPath* op) { return self<ObjectPathObj>(op); }

CMPIStatus opRelease(CMPIObjectPath* op) { return opSelf(op)->h.broker->release(opSelf(op)); }
CMPIObjectPath* opClone(const CMPIObjectPath* op, CMPIStatus* rc) {
    auto* o = opSelf(op);
    auto* copy = o->h.broker->makeOwned<ObjectPathObj>(o->path);
    // The host lives on the object, not in the ObjectPath, so a clone copies it separately.
    copy->host = o->host;
    setRc(rc, okStatus());
    return &copy->cmpi;
}
CMPIStatus opSetNameSpace(CMPIObjectPath* op, const char* ns) {
    // A null namespace is stored as an empty string; the host and class name setters below do the
    // same.
    opSelf(op)->path.nameSpace = ns ? ns : "";
    return okStatus();
}
// Shared by the string getters: each call makes a new string object holding the text.
CMPIString* opString(const ObjectPathObj* o, const std::string& text, CMPIStatus* rc) {
    setRc(rc, okStatus());
    return &o->h.broker->make<StringObj>(text)->cmpi;
}
CMPIString* opGetNameSpace(const CMPIObjectPath* op, CMPIStatus* rc) {
    return opString(opSelf(op), opSelf(op)->path.nameSpace, rc);
}
CMPIStatus opSetHostname(CMPIObjectPath* op, const char* hn) {
    opSelf(op)->host = hn ? hn : "";
    return okStatus();
}
CMPIString* opGetHostname(const CMPIObjectPath* op, CMPIStatus* rc) {
    return opString(opSelf(op), opSelf(op)->host, rc);
}
CMPIStatus opSetClassName(CMPIObjectPath* op, const char* cn) {
    opSelf(op)->path.className = cn ? cn : "";
    return okStatus();
}
CMPIString* opGetClassName(const CMPIObjectPath* op, CMPIStatus* rc) {
    return opString(opSelf(op), opSelf(op)->path.className, rc);
}
// Validates the value with toSlot, refuses handle types that have no CIM value, and reports either
// problem through reportFailure before returning a type-mismatch status.
CMPIStatus opAddKey(CMPIObjectPath* op, const char* name, const CMPIValue* value, const CMPIType type) {
    auto* o = opSelf(op);
    if (!name) return makeStatus(o->h.broker, CMPI_RC_ERR_INVALID_PARAMETER, "addKey without a name");
    Slot slot;
    std::string problem = toSlot(value, type, slot);
    CimType cim;
    if (problem.empty() && slot.type != CMPI_null &&
        !cimTypeOf(static_cast<CMPIType>(slot.type & ~CMPI_ARRAY), cim))
        problem = "type " + cmpiTypeName(type) + " cannot be a key";
    if (!problem.empty()) {
        o->h.broker->reportFailure("broker check: key " + o->path.className + "." + name + ": " + problem);
        return makeStatus(o->h.broker, CMPI_RC_ERR_TYPE_MISMATCH, problem);
    }
    // An existing key of the same name, ignoring case, gets the new value in place; otherwise the
    // key is appended.
    for (auto& [n, v] : o->path.keys)
        if (equalsNoCase(n, name)) {
            v = std::move(slot.value);
            return okStatus();
        }
    o->path.keys.emplace_back(name, std::move(slot.value));
    return okStatus();
}
// As OpenPegasus hands keys: an empty string key is a null string with the
// key bit (state 0x300), at the top of a path and inside a reference alike.
CMPIData keyData(BrokerImpl* broker, const Value& value) {
    if (value.type == CimType::String && !value.isArray && !value.isNull && value.asString().empty())
        return makeData(CMPI_string, static_cast<CMPIValueState>(CMPI_keyValue | CMPI_nullValue));
    CMPIData d = fromValue(broker, value);
    // Every other key keeps the state fromValue gives it, with the key bit added.
    d.state |= CMPI_keyValue;
    return d;
}
CMPIData opGetKey(const CMPIObjectPath* op, const char* name, CMPIStatus* rc) {
    auto* o = opSelf(op);
    const Value* v = name ? o->path.key(name) : nullptr;
    if (!v) {
        // A null name yields a status whose message is null, as makeStatus gives for empty text.
        setRc(rc, makeStatus(o->h.broker, CMPI_RC_ERR_NO_SUCH_PROPERTY, name ? name : ""));
        return notFound();
    }
    setRc(rc, okStatus());
    return keyData(o->h.broker, *v);
}
CMPIData opGetKeyAt(const CMPIObjectPath* op, CMPICount index, CMPIString** name, CMPIStatus* rc) {
    auto* o = opSelf(op);
    // The index runs over keys in path order; out of range, the name out-parameter is set to null.
    if (index >= o->path.keys.size()) {
        setRc(rc, makeStatus(o->h.broker, CMPI_RC_ERR_NO_SUCH_PROPERTY, "key index out of range"));
        if (name) *name = nullptr;
        return notFound();
    }
    const auto& [keyName, value] = o->path.keys[index];
    // The key name is a new string object made on each call.
    if (name) *name = &o->h.broker->make<StringObj>(keyName)->cmpi;
    setRc(rc, okStatus());
    return keyData(o->h.broker, value);
}
CMPICount opGetKeyCount(const CMPIObjectPath* op, CMPIStatus* rc) {
    setRc(rc, okStatus());
    return static_cast<CMPICount>(opSelf(op)->path.keys.size());
}
CMPIStatus opSetNsFrom(CMPIObjectPath* op, const CMPIObjectPath* src) {
    // A null source leaves the path unchanged and returns a status with no message.
    if (!src) return CMPIStatus{CMPI_RC_ERR_INVALID_PARAMETER, nullptr};
    opSelf(op)->path.nameSpace = opSelf(src)->path.nameSpace;
    return okStatus();
}
CMPIStatus opSetHostNsFrom(CMPIObjectPath* op, const CMPIObjectPath* src) {
    if (!src) return CMPIStatus{CMPI_RC_ERR_INVALID_PARAMETER, nullptr};
    opSelf(op)->path.nameSpace = opSelf(src)->path.nameSpace;
    opSelf(op)->host = opSelf(src)->host;
    return okStatus();
}
// The schema keeps no qualifiers beyond what it models.
CMPIData noQualifier(const ObjectPathObj* o, CMPIStatus* rc) {
    // Every qualifier getter answers not supported, with not-found data.
    setRc(rc, makeStatus(o->h.broker, CMPI_RC_ERR_NOT_SUPPORTED, "qualifiers are not kept"));
    return notFound();
}
CMPIData opClassQualifier(const CMPIObjectPath* op, const char*, CMPIStatus* rc) {
    return noQualifier(opSelf(op), rc);
}
CMPIData opPropertyQualifier(const CMPIObjectPath* op, const char*, const char*, CMPIStatus* rc) {
    return noQualifier(opSelf(op), rc);
}
CMPIData opMethodQualifier(const CMPIObjectPath* op, const char*, const char*, CMPIStatus* rc) {
    return noQualifier(opSelf(op), rc);
}
CMPIData opParameterQualifier(const CMPIObjectPath* op, const char*, const char*, const char*,
                              CMPIStatus* rc) {
    return noQualifier(opSelf(op), rc);
}
CMPIString* opToString(const CMPIObjectPath* op, CMPIStatus* rc) {
    return opString(opSelf(op), opSelf(op)->path.toString(), rc);
}

// -- CMPIInstance
InstanceObj* instSelf(const CMPIInstance* i) { return self<InstanceObj>(i); }

CMPIStatus instRelease(CMPIInstance* i) { return instSelf(i)->h.broker->release(instSelf(i)); }
// The copy carries the filter and key list too, so it hides the same properties.
CMPIInstance* instClone(const CMPIInstance* i, CMPIStatus* rc) {
    auto* o = instSelf(i);
    auto* copy = o->h.broker->makeOwned<InstanceObj>(o->path);
    copy->properties = o->properties;
    copy->filter = o->filter;
    copy->filterKeys = o->filterKeys;
    setRc(rc, okStatus());
    return &copy->cmpi;
}
CMPIData instGetProperty(const CMPIInstance* i, const char* name, CMPIStatus* rc) {
    auto* o = instSelf(i);
    const NamedSlot* s = name ? findSlot(o->properties, name) : nullptr;
    // A property the filter hides is reported as absent, with the same status as one never set.
    if (!s || !isVisible(*o, s->name)) {
        setRc(rc, makeStatus(o->h.broker, CMPI_RC_ERR_NO_SUCH_PROPERTY, name ? name : ""));
        return notFound();
    }
    setRc(rc, okStatus());
    return fromSlot(o->h.broker, s->slot);
}
// Indexes count visible properties only: with A, B and C set and B filtered out, index 1 returns C
// and index 2 is out of range.
CMPIData instGetPropertyAt(const CMPIInstance* i, CMPICount index, CMPIString** name, CMPIStatus* rc) {
    auto* o = instSelf(i);
    CMPICount seen = 0;
    for (const auto& s : o->properties) {
        if (!isVisible(*o, s.name)) continue;
        if (seen++ != index) continue;
        if (name) *name = &o->h.broker->make<StringObj>(s.name)->cmpi;
        setRc(rc, okStatus());
        return fromSlot(o->h.broker, s.slot);
    }
    if (name) *name = nullptr;
    setRc(rc, makeStatus(o->h.broker, CMPI_RC_ERR_NO_SUCH_PROPERTY, "property index out of range"));
    return notFound();
}
CMPICount instGetPropertyCount(const CMPIInstance* i, CMPIStatus* rc) {
    auto* o = instSelf(i);
    CMPICount n = 0;
    // Counts the same visible set the indexed getter walks.
    for (const auto& s : o->properties) n += isVisible(*o, s.name) ? 1 : 0;
    setRc(rc, okStatus());
    return n;
}
// The filter is not consulted here, so a hidden property can still be set, though the getters will
// not show it.
CMPIStatus instSetProperty(const CMPIInstance* i, const char* name, const CMPIValue* value, CMPIType type) {
    auto* o = instSelf(i);
    if (!name) return makeStatus(o->h.broker, CMPI_RC_ERR_INVALID_PARAMETER, "setProperty without a name");
    Slot slot;
    const std::string problem = toSlot(value, type, slot);
    if (!problem.empty()) {
        // A refused value is reported to the broker and leaves any earlier value of the property
        // in place.
        o->h.broker->reportFailure("broker check: " + o->path.className + "." + name + ": " + problem);
        return makeStatus(o->h.broker, CMPI_RC_ERR_TYPE_MISMATCH, problem);
    }
    putSlot(o->properties, name, std::move(slot));
    return okStatus();
}
CMPIStatus instSetPropertyWithOrigin(const CMPIInstance* i, const char* name, const CMPIValue* value,
                                     const CMPIType type, const char*) {
    // The origin argument is ignored.
    return instSetProperty(i, name, value, type);
}
CMPIObjectPath* instGetObjectPath(const CMPIInstance* i, CMPIStatus* rc) {
    auto* o = instSelf(i);
    setRc(rc, okStatus());
    // Returns a new path object holding the filtered path, so hidden keys are absent from it.
    return &o->h.broker->make<ObjectPathObj>(instancePath(*o))->cmpi;
}
CMPIStatus instSetPropertyFilter(CMPIInstance* i, const char** propertyList, const char** keys) {
    auto* o = instSelf(i);
    // A null property list removes the filter; the key list is replaced on every call, and a null
    // one empties it.
    if (propertyList)
        o->filter = listOf(propertyList);
    else
        o->filter.reset();
    o->filterKeys = listOf(keys);
    return okStatus();
}
CMPIStatus instSetObjectPath(CMPIInstance* i, const CMPIObjectPath* op) {
    if (!op) return CMPIStatus{CMPI_RC_ERR_INVALID_PARAMETER, nullptr};
    // Only the ObjectPath is taken; the source object's host stays behind.
    instSelf(i)->path = opSelf(op)->path;
    return okStatus();
}

// -- CMPIArgs
ArgsObj* argsSelf(const CMPIArgs* a) { return self<ArgsObj>(a); }

CMPIStatus argsRelease(CMPIArgs* a) { return argsSelf(a)->h.broker->release(argsSelf(a)); }
CMPIArgs* argsClone(const CMPIArgs* a, CMPIStatus* rc) {
    auto* copy = argsSelf(a)->h.broker->makeOwned<ArgsObj>();
    copy->args = argsSelf(a)->args;
    setRc(rc, okStatus());
    return &copy->cmpi;
}
CMPIStatus argsAdd(const CMPIArgs* a, const char* name, const CMPIValue* value, const CMPIType type) {
    auto* o = argsSelf(a);
    if (!name) return makeStatus(o->h.broker, CMPI_RC_ERR_INVALID_PARAMETER, "addArg without a name");
    Slot slot;
    const std::string problem = toSlot(value, type, slot);
    if (!problem.empty()) {
        o->h.broker->reportFailure("broker check: argument " + std::string(name) + ": " + problem);
        return makeStatus(o->h.broker, CMPI_RC_ERR_TYPE_MISMATCH, problem);
    }
    putSlot(o->args, name, std::move(slot));
    return okStatus();
}
CMPIData argsGet(const CMPIArgs* a, const char* name, CMPIStatus* rc) {
    auto* o = argsSelf(a);
    // A missing argument reports CMPI_RC_ERR_NOT_FOUND, where instance and context lookups report
    // no such property.
    const NamedSlot* s = name ? findSlot(o->args, name) : nullptr;
    if (!s) {
        setRc(rc, makeStatus(o->h.broker, CMPI_RC_ERR_NOT_FOUND, name ? name : ""));
        return notFound();
    }
    setRc(rc, okStatus());
    return fromSlot(o->h.broker, s->slot);
}
CMPIData argsGetAt(const CMPIArgs* a, CMPICount index, CMPIString** name, CMPIStatus* rc) {
    auto* o = argsSelf(a);
    // The index follows the order in which names were first added.
    if (index >= o->args.size()) {
        if (name) *name = nullptr;
        setRc(rc, makeStatus(o->h.broker, CMPI_RC_ERR_NOT_FOUND, "argument index out of range"));
        return notFound();
    }
    if (name) *name = &o->h.broker->make<StringObj>(o->args[index].name)->cmpi;
    setRc(rc, okStatus());
    return fromSlot(o->h.broker, o->args[index].slot);
}
CMPICount argsCount(const CMPIArgs* a, CMPIStatus* rc) {
    setRc(rc, okStatus());
    return static_cast<CMPICount>(argsSelf(a)->args.size());
}

// -- CMPIArray
ArrayObj* arrSelf(const CMPIArray* a) { return self<ArrayObj>(a); }

CMPIStatus arrRelease(CMPIArray* a) { return arrSelf(a)->h.broker->release(arrSelf(a)); }
CMPIArray* arrClone(const CMPIArray* a, CMPIStatus* rc) {
    auto* o = arrSelf(a);
    // Made empty and then given the source's elements, so element types and unset flags carry
    // over.
    auto* copy = o->h.broker->makeOwned<ArrayObj>(o->elementType, 0);
    copy->elements = o->elements;
    setRc(rc, okStatus());
    return &copy->cmpi;
}
CMPICount arrSize(const CMPIArray* a, CMPIStatus* rc) {
    setRc(rc, okStatus());
    return static_cast<CMPICount>(arrSelf(a)->elements.size());
}
CMPIType arrType(const CMPIArray* a, CMPIStatus* rc) {
    setRc(rc, okStatus());
    return arrSelf(a)->elementType;
}
CMPIData arrGet(const CMPIArray* a, CMPICount index, CMPIStatus* rc) {
    auto* o = arrSelf(a);
    if (index >= o->elements.size()) {
        setRc(rc, makeStatus(o->h.broker, CMPI_RC_ERR_NO_SUCH_PROPERTY, "array index out of range"));
        return notFound();
    }
    setRc(rc, okStatus());
    return fromSlot(o->h.broker, o->elements[index]);
}
CMPIStatus arrSet(CMPIArray* a, CMPICount index, const CMPIValue* value, CMPIType type) {
    auto* o = arrSelf(a);
    // arrSet does not grow the array; an index past the end is refused.
    if (index >= o->elements.size())
        return makeStatus(o->h.broker, CMPI_RC_ERR_NO_SUCH_PROPERTY, "array index out of range");
    if (type == CMPI_chars) {
        // One of the brokers in the field refuses this; string arrays take
        // CMPI_string elements only.
        const std::string problem = "element of a string array set as CMPI_chars; set it as CMPI_string";
        o->h.broker->reportFailure("broker check: " + problem);
        return makeStatus(o->h.broker, CMPI_RC_ERR_TYPE_MISMATCH, problem);
    }
    // A CMPI_null type passes this check and stands for a NULL element.
    const CMPIType given = type;
    if (given != o->elementType && given != CMPI_null)
        return makeStatus(o->h.broker, CMPI_RC_ERR_TYPE_MISMATCH,
                          "element of " + cmpiTypeName(given) + " in an array of " +
                              cmpiTypeName(o->elementType));
    Slot slot;
    const std::string problem = toSlot(value, type, slot);
    if (!problem.empty()) return makeStatus(o->h.broker, CMPI_RC_ERR_TYPE_MISMATCH, problem);
    // A NULL element is stored with the array's element type, so later reads see a NULL of that
    // type rather than of type CMPI_null.
    if (slot.type == CMPI_null) {
        CimType cim = CimType::String;
        cimTypeOf(o->elementType, cim);
        slot.value = Value::null(cim);
        slot.type = o->elementType;
    }
    o->elements[index] = std::move(slot);
    return okStatus();
}

// -- CMPIEnumeration
EnumerationObj* enumSelf(const CMPIEnumeration* e) { return self<EnumerationObj>(e); }

CMPIStatus enumRelease(CMPIEnumeration* e) { return enumSelf(e)->h.broker->release(enumSelf(e)); }
CMPIEnumeration* enumClone(const CMPIEnumeration* e, CMPIStatus* rc) {
    auto* o = enumSelf(e);
    auto* copy = o->h.broker->makeOwned<EnumerationObj>(o->instances, o->paths, o->ofInstances);
    // The clone keeps the cursor position, so it continues where the source stands.
    copy->next = o->next;
    setRc(rc, okStatus());
    return &copy->cmpi;
}
std::size_t enumSize(const EnumerationObj* o) {
    return o->ofInstances ? o->instances.size() : o->paths.size();
}
// Each call makes a new broker object for the item: an InstanceObj for instances, an ObjectPathObj
// for paths.
Slot enumItem(EnumerationObj* o, std::size_t index) {
    Slot s;
    if (o->ofInstances) {
        s.type = CMPI_instance;
        s.raw.inst = &makeInstance(o->h.broker, o->instances[index])->cmpi;
    } else {
        s.type = CMPI_ref;
        s.raw.ref = &o->h.broker->make<ObjectPathObj>(o->paths[index])->cmpi;
    }
    return s;
}
CMPIData enumNext(const CMPIEnumeration* e, CMPIStatus* rc) {
    auto* o = enumSelf(e);
    // Past the end the cursor stays put and the call returns not-found data with a not-found
    // status.
    if (o->next >= enumSize(o)) {
        setRc(rc, makeStatus(o->h.broker, CMPI_RC_ERR_NOT_FOUND, "no more elements"));
        return notFound();
    }
    // The cursor advances after the item is taken, so the first call returns item 0.
    Slot s = enumItem(o, o->next++);
    CMPIData d = makeData(s.type, CMPI_goodValue);
    d.value = s.raw;
    setRc(rc, okStatus());
    return d;
}
CMPIBoolean enumHasNext(const CMPIEnumeration* e, CMPIStatus* rc) {
    setRc(rc, okStatus());
    return enumSelf(e)->next < enumSize(enumSelf(e)) ? 1 : 0;
}
CMPIArray* enumToArray(const CMPIEnumeration* e, CMPIStatus* rc) {
    auto* o = enumSelf(e);
    // Lists every item from the start whatever the cursor says, and leaves the cursor where it is.
    auto* arr = o->h.broker->make<ArrayObj>(o->ofInstances ? CMPI_instance : CMPI_ref, 0);
    for (std::size_t i = 0; i < enumSize(o); ++i) arr->elements.push_back(enumItem(o, i));
    setRc(rc, okStatus());
    return &arr->cmpi;
}

// -- CMPIContext
ContextObj* ctxSelf(const CMPIContext* c) { return self<ContextObj>(c); }

CMPIStatus ctxRelease(CMPIContext* c) { return ctxSelf(c)->h.broker->release(ctxSelf(c)); }
CMPIContext* ctxClone(const CMPIContext* c, CMPIStatus* rc) {
    auto* copy = ctxSelf(c)->h.broker->makeOwned<ContextObj>();
    copy->entries = ctxSelf(c)->entries;
    setRc(rc, okStatus());
    return &copy->cmpi;
}
CMPIData ctxGet(const CMPIContext* c, const char* name, CMPIStatus* rc) {
    auto* o = ctxSelf(c);
    const NamedSlot* s = name ? findSlot(o->entries, name) : nullptr;
    if (!s) {
        setRc(rc, makeStatus(o->h.broker, CMPI_RC_ERR_NO_SUCH_PROPERTY, name ? name : ""));
        return notFound();
    }
    setRc(rc, okStatus());
    return fromSlot(o->h.broker, s->slot);
}
CMPIData ctxGetAt(const CMPIContext* c, CMPICount index, CMPIString** name, CMPIStatus* rc) {
    auto* o = ctxSelf(c);
    if (index >= o->entries.size()) {
        if (name) *name = nullptr;
        setRc(rc, makeStatus(o->h.broker, CMPI_RC_ERR_NO_SUCH_PROPERTY, "entry index out of range"));
        return notFound();
    }
    if (name) *name = &o->h.broker->make<StringObj>(o->entries[index].name)->cmpi;
    setRc(rc, okStatus());
    return fromSlot(o->h.broker, o->entries[index].slot);
}
CMPICount ctxCount(const CMPIContext* c, CMPIStatus* rc) {
    setRc(rc, okStatus());
    return static_cast<CMPICount>(ctxSelf(c)->entries.size());
}
CMPIStatus ctxAdd(const CMPIContext* c, const char* name, const CMPIValue* value, const CMPIType type) {
    auto* o = ctxSelf(c);
    if (!name) return makeStatus(o->h.broker, CMPI_RC_ERR_INVALID_PARAMETER, "addEntry without a name");
    Slot slot;
    const std::string problem = toSlot(value, type, slot);
    // Unlike the instance and argument setters, a refused context value is not passed to
    // reportFailure.
    if (!problem.empty()) return makeStatus(o->h.broker, CMPI_RC_ERR_TYPE_MISMATCH, problem);
    putSlot(o->entries, name, std::move(slot));
    return okStatus();
}

// -- CMPIResult
ResultObj* resSelf(const CMPIResult* r) { return self<ResultObj>(r); }

CMPIStatus resRelease(CMPIResult* r) { return resSelf(r)->h.broker->release(resSelf(r)); }
CMPIResult* resClone(const CMPIResult* r, CMPIStatus* rc) {
    // Cloning a result is refused with a not-supported status and a null pointer.
    setRc(rc, makeStatus(resSelf(r)->h.broker, CMPI_RC_ERR_NOT_SUPPORTED, "a result cannot be cloned"));
    return nullptr;
}
// Common gate of the return functions: false when the data must be refused.
bool resAccepts(ResultObj* r, unsigned accept, const char* what) {
    RequestState* req = r->request;
    // done counts returnDone calls; any answer after the first one is refused and recorded as a
    // failure of the request.
    if (r->done) {
        req->fail(std::string("broker check: ") + what + " after returnDone in " + req->operation);
        return false;
    }
    // accepts is a bit set of the answer kinds the operation takes: instances, paths or data.
    if (!(req->accepts & accept)) {
        req->fail(std::string("broker check: ") + what + " is not an answer to " + req->operation);
        return false;
    }
    return true;
}
// Clients receive a reference as a full instance path only when it names
// its namespace.
std::string referenceWithoutNamespace(const std::string& className, const NamedValues& values) {
    // Only the first offending reference is reported; empty text means none was found.
    for (const auto& [name, value] : values)
        if (value.type == CimType::Reference && !value.isNull && !value.isArray && value.asReference().nameSpace.empty())
            return "broker check: " + className + "." + name + " is a reference without a namespace";
    return {};
}

void takeInstance(ResultObj* r, const InstanceObj& inst) {
    RequestState* req = r->request;
    BrokerImpl* broker = r->h.broker;
    // Checks are collected as request failures while the instance is still stored, so one answer
    // can produce several messages.
    for (std::string& msg : broker->checkInstance(inst)) req->fail(std::move(msg));
    // Only the first hidden key is named in the message.
    if (const auto hidden = keysHiddenByFilter(inst); !hidden.empty())
        req->fail("broker check: the property filter of an instance of " + inst.path.className +
                  " drops its key " + hidden.front() +
                  ", so clients get a path without it; name the keys in the key list of setPropertyFilter");
    Instance out = toInstance(inst);
    // Both the path keys and the properties are checked for references lacking a namespace.
    for (const NamedValues* values : {&out.path.keys, &out.properties})
        if (std::string msg = referenceWithoutNamespace(out.path.className, *values); !msg.empty()) req->fail(msg);
    // When the request names a class, the answer must be that class or a subclass, as the schema's
    // isA decides.
    if (req->requestedClass && !broker->schema().isA(out.path.className, req->requestedClass->name))
        req->fail("broker check: " + req->operation + " answered an instance of " + out.path.className);
    req->result.instances.push_back(std::move(out));
}
void takePath(ResultObj* r, const ObjectPath& path) {
    RequestState* req = r->request;
    BrokerImpl* broker = r->h.broker;
    if (std::string msg = broker->checkPath(path); !msg.empty()) req->fail(std::move(msg));
    if (std::string msg = referenceWithoutNamespace(path.className, path.keys); !msg.empty()) req->fail(msg);
    if (req->requestedClass && !broker->schema().isA(path.className, req->requestedClass->name))
        req->fail("broker check: " + req->operation + " answered a path of " + path.className);
    req->result.paths.push_back(path);
}
CMPIStatus resReturnInstance(const CMPIResult* r, const CMPIInstance* inst) {
    auto* o = resSelf(r);
    if (!inst) return makeStatus(o->h.broker, CMPI_RC_ERR_INVALID_PARAMETER, "null instance");
    // A refused answer is recorded on the request and still returns OK to the provider.
    if (resAccepts(o, RequestState::Instances, "returnInstance")) takeInstance(o, *instSelf(inst));
    return okStatus();
}
CMPIStatus resReturnObjectPath(const CMPIResult* r, const CMPIObjectPath* op) {
    auto* o = resSelf(r);
    if (!op) return makeStatus(o->h.broker, CMPI_RC_ERR_INVALID_PARAMETER, "null object path");
    if (resAccepts(o, RequestState::Paths, "returnObjectPath")) takePath(o, opSelf(op)->path);
    return okStatus();
}
CMPIStatus resReturnData(const CMPIResult* r, const CMPIValue* value, const CMPIType type) {
    auto* o = resSelf(r);
    RequestState* req = o->request;
    // A reference through returnData takes one of the brokers in the field
    // down with the whole provider process.
    if (type == CMPI_ref) {
        const std::string problem = "returnData of a CMPI_ref in " + req->operation +
                                    " (a real broker's provider process dies here); use returnObjectPath";
        req->fail("broker check: " + problem);
        return makeStatus(o->h.broker, CMPI_RC_ERR_NOT_SUPPORTED, problem);
    }
    // An instance handed through returnData is taken as returnInstance when the operation accepts
    // instances; otherwise it goes on as data.
    if (type == CMPI_instance && value && value->inst && (req->accepts & RequestState::Instances))
        return resReturnInstance(r, value->inst);
    // Refused data returns OK; the failure is already on the request.
    if (!resAccepts(o, RequestState::Data, "returnData")) return okStatus();
    // One broker in the field answers the first value, another the last.
    if (req->oneReturnValue && !req->result.data.empty())
        req->fail("broker check: " + req->operation + " returned more than one value; return exactly one");
    Slot slot;
    if (std::string problem = toSlot(value, type, slot); !problem.empty()) {
        req->fail("broker check: returnData: " + problem);
        return makeStatus(o->h.broker, CMPI_RC_ERR_TYPE_MISMATCH, problem);
    }
    // For a method with a declared return type, the returned scalar CMPI type must match it; a
    // NULL passes.
    if (req->method && slot.type != CMPI_null &&
        slot.type != cmpiTypeOf(req->method->returnType, false))
        req->fail("broker check: " + req->operation + " returned " + cmpiTypeName(slot.type) +
                  ", declared " + std::string(cimTypeName(req->method->returnType)));
    // The value is kept even when a check above failed.
    req->result.data.push_back(std::move(slot.value));
    return okStatus();
}
CMPIStatus resReturnDone(const CMPIResult* r) {
    auto* o = resSelf(r);
    // The first call sets done to 1; a second call is recorded as a failure but still returns OK.
    if (++o->done > 1) o->request->fail("broker check: returnDone called twice in " + o->request->operation);
    return okStatus();
}
CMPIStatus resReturnError(const CMPIResult* r, const CMPIError* er) {
    auto* o = resSelf(r);
    if (!er) return makeStatus(o->h.broker, CMPI_RC_ERR_INVALID_PARAMETER, "null error");
    auto* e = self<ErrorObj>(er);
    // Only the first error's message becomes the result message.
    if (o->request->result.message.empty()) o->request->result.message = e->message;
    return okStatus();
}

// -- CMPISelectExp
SelectExpObj* seSelf(const CMPISelectExp* s) { return self<SelectExpObj>(s); }

CMPIStatus seRelease(CMPISelectExp* s) { return seSelf(s)->h.broker->release(seSelf(s)); }
CMPISelectExp* seClone(const CMPISelectExp* s, CMPIStatus* rc) {
    setRc(rc, okStatus());
    return &seSelf(s)->h.broker->makeOwned<SelectExpObj>(seSelf(s)->query, seSelf(s)->language)->cmpi;
}
// The broker does not evaluate queries: every instance matches.
CMPIBoolean seEvaluate(const CMPISelectExp*, const CMPIInstance*, CMPIStatus* rc) {
    setRc(rc, okStatus());
    return 1;
}
CMPIString* seGetString(const CMPISelectExp* s, CMPIStatus* rc) {
    setRc(rc, okStatus());
    return &seSelf(s)->h.broker->make<StringObj>(seSelf(s)->query)->cmpi;
}
// Serves both condition getters of the table, which holds this function twice.
CMPISelectCond* seCond(const CMPISelectExp* s, CMPIStatus* rc) {
    setRc(rc, makeStatus(seSelf(s)->h.broker, CMPI_RC_ERR_NOT_SUPPORTED, "query conditions are not parsed"));
    return nullptr;
}
CMPIBoolean seEvaluateAccessor(const CMPISelectExp*, CMPIAccessor*, void*, CMPIStatus* rc) {
    setRc(rc, okStatus());
    return 1;
}

// -- CMPIError
ErrorObj* errSelf(const CMPIError* e) { return self<ErrorObj>(e); }

// The field comes in as a member pointer, so one body serves each string field of ErrorObj;
// errArray below does the same for array fields.
CMPIString* errString(const CMPIError* e, const std::string ErrorObj::*field, CMPIStatus* rc) {
    setRc(rc, okStatus());
    return &errSelf(e)->h.broker->make<StringObj>(errSelf(e)->*field)->cmpi;
}
CMPIArray* errArray(const CMPIError* e, const std::vector<Slot> ErrorObj::*field, CMPIStatus* rc) {
    auto* o = errSelf(e);
    // The array is tagged CMPI_string whatever the stored slots hold.
    auto* arr = o->h.broker->make<ArrayObj>(CMPI_string, 0);
    arr->elements = o->*field;
    setRc(rc, okStatus());
    return &arr->cmpi;
}
CMPIStatus errSetString(CMPIError* e, std::string ErrorObj::*field, const char* text) {
    // A null text clears the field to an empty string.
    errSelf(e)->*field = text ? text : "";
    return okStatus();
}
CMPIStatus errSetArray(CMPIError* e, std::vector<Slot> ErrorObj::*field, const CMPIArray* a) {
    if (!a) return CMPIStatus{CMPI_RC_ERR_INVALID_PARAMETER, nullptr};
    // Takes the array's element slots, unset flags included; a null array is refused.
    errSelf(e)->*field = arrSelf(a)->elements;
    return okStatus();
}

CMPIStatus errRelease(CMPIError* e) { return errSelf(e)->h.broker->release(errSelf(e)); }
CMPIError* errClone(const CMPIError* e, CMPIStatus* rc) {
    auto* o = errSelf(e);
    auto* copy = o->h.broker->makeOwned<ErrorObj>();
    copy->type = o->type;
    copy->severity = o->severity;
    copy->cause = o->cause;
    copy->sourceFormat = o->sourceFormat;
    copy->statusCode = o->statusCode;
    copy->otherType = o->otherType;
    copy->owner = o->owner;
    copy->messageId = o->messageId;
    copy->message = o->message;
    copy->causeDescription = o->causeDescription;
    copy->source = o->source;
    copy->otherSourceFormat = o->otherSourceFormat;
    copy->statusDescription = o->statusDescription;
    copy->recommendedActions = o->recommendedActions;
    copy->messageArguments = o->messageArguments;
    setRc(rc, okStatus());
    return &copy->cmpi;
}
// These templates fix a member pointer at compile time, turning the shared helpers into plain
// functions that fit the table's slots.
template <class T, T ErrorObj::*Field>
T errGet(const CMPIError* e, CMPIStatus* rc) {
    setRc(rc, okStatus());
    return errSelf(e)->*Field;
}
template <std::string ErrorObj::*Field>
CMPIString* errGetString(const CMPIError* e, CMPIStatus* rc) {
    return errString(e, Field, rc);
}
template <std::vector<Slot> ErrorObj::*Field>
CMPIArray* errGetArray(const CMPIError* e, CMPIStatus* rc) {
    return errArray(e, Field, rc);
}
template <std::string ErrorObj::*Field>
CMPIStatus errSet(CMPIError* e, const char* text) {
    return errSetString(e, Field, text);
}
template <class T, T ErrorObj::*Field>
CMPIStatus errSetValue(CMPIError* e, const T value) {
    errSelf(e)->*Field = value;
    return okStatus();
}
template <std::vector<Slot> ErrorObj::*Field>
CMPIStatus errSetArr(CMPIError* e, const CMPIArray* a) {
    return errSetArray(e, Field, a);
}
CMPIStatus errSetMessageArguments(CMPIError* e, CMPIArray* a) {
    return errSetArray(e, &ErrorObj::messageArguments, a);
}

// Builds one set of function tables; with sparse, each table reports version 1 instead of
// CMPIVersion200 and the slots cleared below are null.
ObjectTables makeTables(bool sparse) {
    const int version = sparse ? 1 : CMPIVersion200;
    // Entries follow the field order of each CMPI function table, so each function must sit in the
    // slot of the call it serves; the context table is wrapped with one more member, left null.
    ObjectTables t{
        {version, strRelease, strClone, strChars},
        {version, dtRelease, dtClone, dtBinary, dtString, dtInterval},
        {version, opRelease, opClone, opSetNameSpace, opGetNameSpace, opSetHostname, opGetHostname,
         opSetClassName, opGetClassName, opAddKey, opGetKey, opGetKeyAt, opGetKeyCount, opSetNsFrom,
         opSetHostNsFrom, opClassQualifier, opPropertyQualifier, opMethodQualifier,
         opParameterQualifier, opToString},
        {version, instRelease, instClone, instGetProperty, instGetPropertyAt, instGetPropertyCount,
         instSetProperty, instGetObjectPath, instSetPropertyFilter, instSetObjectPath,
         instSetPropertyWithOrigin},
        {version, argsRelease, argsClone, argsAdd, argsGet, argsGetAt, argsCount},
        {version, arrRelease, arrClone, arrSize, arrType, arrGet, arrSet},
        {version, enumRelease, enumClone, enumNext, enumHasNext, enumToArray},
        {{version, ctxRelease, ctxClone, ctxGet, ctxGetAt, ctxCount, ctxAdd}, nullptr},
        {version, resRelease, resClone, resReturnData, resReturnInstance, resReturnObjectPath,
         resReturnDone, resReturnError},
        {version, seRelease, seClone, seEvaluate, seGetString, seCond, seCond, seEvaluateAccessor},
        {version, errRelease, errClone, errGet<CMPIErrorType, &ErrorObj::type>,
         errGetString<&ErrorObj::otherType>, errGetString<&ErrorObj::owner>,
         errGetString<&ErrorObj::messageId>, errGetString<&ErrorObj::message>,
         errGet<CMPIErrorSeverity, &ErrorObj::severity>,
         errGet<CMPIErrorProbableCause, &ErrorObj::cause>,
         errGetString<&ErrorObj::causeDescription>, errGetArray<&ErrorObj::recommendedActions>,
         errGetString<&ErrorObj::source>, errGet<CMPIErrorSrcFormat, &ErrorObj::sourceFormat>,
         errGetString<&ErrorObj::otherSourceFormat>, errGet<CMPIrc, &ErrorObj::statusCode>,
         errGetString<&ErrorObj::statusDescription>, errGetArray<&ErrorObj::messageArguments>,
         errSetValue<CMPIErrorType, &ErrorObj::type>, errSet<&ErrorObj::otherType>,
         errSet<&ErrorObj::causeDescription>, errSetArr<&ErrorObj::recommendedActions>,
         errSet<&ErrorObj::source>, errSetValue<CMPIErrorSrcFormat, &ErrorObj::sourceFormat>,
         errSet<&ErrorObj::otherSourceFormat>, errSet<&ErrorObj::statusDescription>,
         errSetMessageArguments},
    };
    if (sparse) {
        // The slots a field broker leaves empty.
        t.result.returnError = nullptr;
        t.instance.setPropertyWithOrigin = nullptr;
        t.path.getClassQualifier = nullptr;
        t.path.getMethodQualifier = nullptr;
        t.path.getParameterQualifier = nullptr;
    }
    return t;
}

}  // namespace

ObjectTables& objectTables(bool sparse) {
    // Both tables are built once, on the first call, as function-local statics; the language makes
    // that initialization thread-safe, and the returned references stay valid for the rest of the
    // program.
    static ObjectTables full = makeTables(false);
    static ObjectTables fieldLike = makeTables(true);
    return sparse ? fieldLike : full;
}

}  // namespace nexa::broker
