/*
 * Wraps the broker's encapsulated objects (strings, arrays, date-times, object paths, instances,
 * arguments and results) in C++ classes whose methods call the object's function table and turn a
 * failed status into a thrown CmpiStatus. Each constructor that makes a new broker object finds
 * its broker through currentBroker, which prefers the broker set for the calling thread by
 * BrokerScope or attachThread and otherwise uses the last broker a CmpiBroker or BrokerScope
 * recorded. CmpiData holds one CMPIData value and converts between it and strings, numbers and the
 * wrapper classes, and ValueArg turns it into the (value, type) pair the setters take. Objects the
 * broker hands back on reads are given back early where they would pile up, and CmpiObjectPath can
 * keep its own copy of the keys it was given, so a new instance takes them without reading the
 * path back.
 */
#include "platform/kelint/CmpiValues.h"

#include <strings.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

namespace kelInt {
namespace {

// Process-wide fallback: the last non-null broker stored by BrokerScope or the CmpiBroker
// constructor, used by threads that have no broker of their own.
std::atomic<const CMPIBroker*> lastBroker{nullptr};
// Per-thread broker, set by BrokerScope and attachThread; when it is null, currentBroker falls
// back to lastBroker.
thread_local const CMPIBroker* threadBroker = nullptr;

// Every broker-made object goes through here, so code that runs before any broker is known fails
// with CMPI_RC_ERR_FAILED instead of dereferencing null.
const CMPIBroker& broker() {
    const CMPIBroker* b = currentBroker();
    if (b == nullptr) throw CmpiStatus(CMPI_RC_ERR_FAILED, "no broker known to the wrapper");
    return *b;
}

// Marked noreturn so that KELINT_SLOT can use it inside a conditional expression without a value
// of its own.
[[noreturn]] void missing(const char* slot) {
    throw CmpiStatus(CMPI_RC_ERR_NOT_SUPPORTED, std::string("broker does not offer ") + slot);
}

// Function-table access with the null test every broker slot needs.
template <typename Table>
const Table& table(const Table* ft, const char* what) {
    // A missing table is reported as CMPI_RC_ERR_NOT_SUPPORTED, with the name passed in `what`,
    // such as "array ft".
    if (ft == nullptr) missing(what);
    return *ft;
}

// Yields the function pointer when the slot is filled and throws NOT_SUPPORTED with the slot's
// name otherwise; `ft` is written out twice, so a call such as pathTable(enc_) runs twice,
// including its null test.
#define KELINT_SLOT(ft, slot) \
    ((ft).slot != nullptr ? (ft).slot : (missing(#slot), (ft).slot))

// Gives an object the broker made for us back before the call ends. A
// broker that leaves the slot empty frees it when the call returns, which is
// all release would have done sooner.
template <typename Enc>
void giveBack(Enc* enc) {
    // Each link is tested because a broker may leave the table or its release slot empty; in that
    // case the object simply stays with the broker.
    if (enc != nullptr && enc->ft != nullptr && enc->ft->release != nullptr) enc->ft->release(enc);
}

// The object a get function handed back inside `data`, if any.
void giveBack(const CMPIData& data) {
    // A null or not-found value holds no object, and its union may contain anything, so nothing is
    // released.
    if ((data.state & CMPI_nullValue) != 0) return;
    if ((data.type & CMPI_ARRAY) != 0) return giveBack(data.value.array);
    switch (data.type) {
    case CMPI_string: return giveBack(data.value.string);
    case CMPI_ref: return giveBack(data.value.ref);
    case CMPI_dateTime: return giveBack(data.value.dateTime);
    // An embedded instance may be handed out as a pointer into its owner.
    default: return;
    }
}

// Runs `run` when the scope ends, by return or by exception.
template <class Run>
struct AtScopeEnd {
    // AtScopeEnd is an aggregate: `AtScopeEnd x{lambda}` stores the lambda, and the deduction
    // guide below lets the type be named without spelling out the lambda's type.
    Run run;
    ~AtScopeEnd() { run(); }
};
template <class Run>
AtScopeEnd(Run) -> AtScopeEnd<Run>;

// Looks up the broker on each call, so it follows a BrokerScope that is currently active.
const CMPIBrokerEncFT& encTable() { return table(broker().eft, "eft"); }
const CMPIBrokerFT& brokerTable(const CMPIBroker* b) {
    // A CmpiBroker may wrap a null broker; calls through it fail here with CMPI_RC_ERR_FAILED.
    if (b == nullptr) throw CmpiStatus(CMPI_RC_ERR_FAILED, "no broker");
    return table(b->bft, "bft");
}

CMPIData notFound() {
    CMPIData d{};
    d.type = CMPI_null;
    // Both flags are set so that isNullValue and isNotFound each hold, which operator== uses to
    // tell an absent value from a present null one.
    d.state = CMPI_nullValue | CMPI_notFound;
    return d;
}

// A data read for a name the object lacks is "not found", whatever the
// broker put in the data itself.
CMPIData readResult(CMPIData data, const CMPIStatus& status) {
    // Either of these two codes means the name is absent and the read yields notFound() without
    // throwing; any other failing code is thrown by throwIfFailed.
    if (status.rc == CMPI_RC_ERR_NO_SUCH_PROPERTY || status.rc == CMPI_RC_ERR_NOT_FOUND) return notFound();
    throwIfFailed(status);
    return data;
}

bool isText(CMPIType type) { return type == CMPI_string || type == CMPI_chars; }

// A value as the broker setters take it, as the pair (value, type): text
// given as CMPI_chars travels as the character pointer itself, every other
// type as the address of a CMPIValue, and a null value as a null pointer.
// Holds the raw data, so the pointer lives as long as this object.
class ValueArg {
public:
    // Copies raw(), so for text the CmpiData owns, the character pointer points into that
    // CmpiData's string, which must outlive the setter call.
    explicit ValueArg(const CmpiData& data) : data_(data.raw()) {}
    const CMPIValue* value() const {
        if ((data_.state & CMPI_nullValue) != 0) return nullptr;
        // A CMPI_chars setter expects the char pointer itself in place of a CMPIValue address,
        // hence the cast.
        if (data_.type == CMPI_chars) return reinterpret_cast<const CMPIValue*>(data_.value.chars);
        return &data_.value;
    }
    CMPIType type() const { return data_.type; }

private:
    CMPIData data_;
};

}  // namespace

const CMPIBroker* currentBroker() {
    // The thread's own broker wins; for example, a thread that never entered a scope or attached
    // sees whichever broker was stored last by any thread.
    return threadBroker != nullptr ? threadBroker : lastBroker.load(std::memory_order_acquire);
}

// Saves the thread's previous broker so nested scopes restore it in reverse order; lastBroker is
// updated but never restored.
BrokerScope::BrokerScope(const CMPIBroker* broker) : previous_(threadBroker) {
    threadBroker = broker;
    if (broker != nullptr) lastBroker.store(broker, std::memory_order_release);
}

// Only the thread slot is restored, so a null broker given to a nested scope hides the outer one
// only while the scope lasts.
BrokerScope::~BrokerScope() { threadBroker = previous_; }

// ---- CmpiString ------------------------------------------------------------

CmpiString::CmpiString(const char* text) {
    CMPIStatus rc{CMPI_RC_OK, nullptr};
    const CMPIBroker& b = broker();
    // The string is the caller's to release; a failing status throws after enc_ may already have
    // been assigned.
    enc_ = KELINT_SLOT(encTable(), newString)(&b, text, &rc);
    throwIfFailed(rc);
}

void CmpiString::release() {
    giveBack(enc_);
    // Nulling enc_ makes a second release a no-op.
    enc_ = nullptr;
}

const char* CmpiString::charPtr() const {
    // A null wrapper, or a broker string whose table lacks getCharPtr, reads as nullptr instead of
    // throwing.
    if (enc_ == nullptr || enc_->ft == nullptr || enc_->ft->getCharPtr == nullptr) return nullptr;
    return enc_->ft->getCharPtr(enc_, nullptr);
}

bool CmpiString::equals(const char* text) const {
    const char* mine = charPtr();
    // A null on either side is unequal, even when both are null.
    return mine != nullptr && text != nullptr && std::strcmp(mine, text) == 0;
}

bool CmpiString::equalsIgnoreCase(const char* text) const {
    const char* mine = charPtr();
    return mine != nullptr && text != nullptr && strcasecmp(mine, text) == 0;
}

// ---- CmpiData --------------------------------------------------------------

CmpiData::CmpiData() : data_(notFound()) { data_.state = CMPI_nullValue; }

CmpiData::CmpiData(const CMPIData& raw) : data_(raw) {
    // A text key the broker marked null yet found is taken as an empty key: it becomes owned
    // CMPI_chars with an empty text_, so raw() hands out "" and the value is no longer null.
    const bool emptyKey = isText(raw.type) && (raw.state & CMPI_keyValue) != 0 &&
                          (raw.state & CMPI_nullValue) != 0 && (raw.state & CMPI_notFound) == 0;
    if (!emptyKey) return;
    // Clearing the union drops the broker's pointer; the key reads as an empty string from now on.
    data_ = CMPIData{};
    data_.type = CMPI_chars;
    data_.state = CMPI_keyValue;
    ownsText_ = true;
}

CmpiData::CmpiData(const char* text) : data_{} {
    // A null pointer gives a null CMPI_chars value instead of an empty string.
    if (text == nullptr) {
        data_.type = CMPI_chars;
        data_.state = CMPI_nullValue;
        return;
    }
    // The text is copied and value.chars stays zero; raw() fills the pointer on each call, so
    // copies and moves of this object never point into another object's string.
    text_ = text;
    ownsText_ = true;
    data_.type = CMPI_chars;
    data_.state = CMPI_goodValue;
}

CmpiData::CmpiData(const std::string& text) : data_{}, text_(text), ownsText_(true) {
    data_.type = CMPI_chars;
    data_.state = CMPI_goodValue;
}

CmpiData::CmpiData(const CmpiString& text) : data_{} {
    data_.type = CMPI_string;
    data_.state = text.isNull() ? CMPI_nullValue : CMPI_goodValue;
    data_.value.string = text.getEnc();
}

// Each generated constructor stores the value unchanged under the matching CMPI type; long and
// unsigned long are widened into sint64 and uint64.
#define KELINT_NUMBER_CTOR(Arg, Member, Type)  \
    CmpiData::CmpiData(Arg value) : data_{} { \
        data_.type = Type;                     \
        data_.state = CMPI_goodValue;          \
        data_.value.Member = value;            \
    }
KELINT_NUMBER_CTOR(CMPISint32, sint32, CMPI_sint32)
KELINT_NUMBER_CTOR(CMPISint64, sint64, CMPI_sint64)
KELINT_NUMBER_CTOR(long, sint64, CMPI_sint64)
KELINT_NUMBER_CTOR(CMPIUint8, uint8, CMPI_uint8)
KELINT_NUMBER_CTOR(CMPIUint16, uint16, CMPI_uint16)
KELINT_NUMBER_CTOR(CMPIUint32, uint32, CMPI_uint32)
KELINT_NUMBER_CTOR(CMPIUint64, uint64, CMPI_uint64)
KELINT_NUMBER_CTOR(unsigned long, uint64, CMPI_uint64)
#undef KELINT_NUMBER_CTOR

CmpiData::CmpiData(const CmpiArray& array) : data_{} {
    // The element type may be read from the broker, and the array flag is added to it; for a
    // string array that gives CMPI_ARRAY | CMPI_string.
    data_.type = static_cast<CMPIType>(CMPI_ARRAY | array.elementType());
    data_.state = array.isNull() ? CMPI_nullValue : CMPI_goodValue;
    data_.value.array = array.getEnc();
}

CmpiData::CmpiData(const CmpiDateTime& dateTime) : data_{} {
    data_.type = CMPI_dateTime;
    data_.state = dateTime.getEnc() == nullptr ? CMPI_nullValue : CMPI_goodValue;
    data_.value.dateTime = dateTime.getEnc();
}

CmpiData::CmpiData(const CmpiObjectPath& path) : data_{} {
    data_.type = CMPI_ref;
    data_.state = path.isNull() ? CMPI_nullValue : CMPI_goodValue;
    data_.value.ref = path.getEnc();
}

CmpiData::CmpiData(const CmpiData& other) = default;
CmpiData& CmpiData::operator=(const CmpiData& other) = default;
CmpiData::CmpiData(CmpiData&& other) noexcept = default;
CmpiData& CmpiData::operator=(CmpiData&& other) noexcept = default;

// Built through the raw constructor; the empty-key rewrite there only applies to text, so a
// boolean passes through unchanged.
CmpiData CmpiData::boolean(bool value) {
    CMPIData d{};
    d.type = CMPI_boolean;
    d.state = CMPI_goodValue;
    d.value.boolean = value ? 1 : 0;
    return CmpiData(d);
}

CMPIData CmpiData::raw() const {
    CMPIData data = data_;
    // Points the copy at this object's own string at the moment of the call; the pointer stays
    // valid only while this CmpiData lives and is unchanged.
    if (ownsText_ && !isNullValue()) data.value.chars = const_cast<char*>(text_.c_str());
    return data;
}

CmpiData::operator std::string() const {
    // A null or not-found value converts to an empty string instead of throwing.
    if (isNullValue()) return {};
    switch (data_.type) {
    case CMPI_chars:
        if (ownsText_) return text_;
        return data_.value.chars != nullptr ? data_.value.chars : "";
    case CMPI_string: {
        // The wrapper here reads the broker's string without releasing it; its characters are
        // copied into the returned string.
        const char* s = CmpiString(data_.value.string).charPtr();
        return s != nullptr ? s : "";
    }
    case CMPI_uint8: return std::to_string(data_.value.uint8);
    case CMPI_uint16: return std::to_string(data_.value.uint16);
    case CMPI_uint32: return std::to_string(data_.value.uint32);
    case CMPI_uint64: return std::to_string(data_.value.uint64);
    // to_string promotes 8-bit values to int, so sint8 -5 gives "-5" and uint8 200 gives "200",
    // never a character.
    case CMPI_sint8: return std::to_string(data_.value.sint8);
    case CMPI_sint16: return std::to_string(data_.value.sint16);
    case CMPI_sint32: return std::to_string(data_.value.sint32);
    case CMPI_sint64: return std::to_string(data_.value.sint64);
    case CMPI_boolean: return data_.value.boolean ? "true" : "false";
    default: throw CmpiStatus(CMPI_RC_ERR_TYPE_MISMATCH, "value is not a string");
    }
}

CmpiData::operator CmpiString() const {
    if (isNullValue()) return CmpiString();
    if (data_.type == CMPI_string) return CmpiString(data_.value.string);
    // Owned or borrowed characters go through the text constructor, which makes a new broker
    // string that the caller must give back; CMPI_string only wraps the existing one.
    if (data_.type == CMPI_chars) return CmpiString(raw().value.chars);
    throw CmpiStatus(CMPI_RC_ERR_TYPE_MISMATCH, "value is not a string");
}

CmpiData::operator CMPIUint64() const {
    // Null gives 0, so a missing number cannot be told apart from zero here.
    if (isNullValue()) return 0;
    switch (data_.type) {
    case CMPI_uint8: return data_.value.uint8;
    case CMPI_uint16: return data_.value.uint16;
    case CMPI_uint32: return data_.value.uint32;
    case CMPI_uint64: return data_.value.uint64;
    case CMPI_sint8:
    case CMPI_sint16:
    case CMPI_sint32:
    case CMPI_sint64: {
        const CMPISint64 v = data_.type == CMPI_sint8    ? data_.value.sint8
                             : data_.type == CMPI_sint16 ? data_.value.sint16
                             : data_.type == CMPI_sint32 ? data_.value.sint32
                                                         : data_.value.sint64;
        // For example, sint32 -1 throws CMPI_RC_ERR_TYPE_MISMATCH while sint8 7 returns 7.
        if (v < 0) throw CmpiStatus(CMPI_RC_ERR_TYPE_MISMATCH, "negative value is not an unsigned number");
        return static_cast<CMPIUint64>(v);
    }
    default: throw CmpiStatus(CMPI_RC_ERR_TYPE_MISMATCH, "value is not a number");
    }
}

CmpiData::operator CmpiArray() const {
    // A null value gives an empty wrapper; the array flag in the type, not the element type,
    // decides whether the value is an array.
    if (isNullValue()) return CmpiArray();
    if ((data_.type & CMPI_ARRAY) == 0) throw CmpiStatus(CMPI_RC_ERR_TYPE_MISMATCH, "value is not an array");
    return CmpiArray(data_.value.array);
}

CmpiData::operator CmpiObjectPath() const {
    if (isNullValue()) return CmpiObjectPath();
    if (data_.type != CMPI_ref) throw CmpiStatus(CMPI_RC_ERR_TYPE_MISMATCH, "value is not a reference");
    return CmpiObjectPath(data_.value.ref);
}

namespace {

bool isUnsigned(CMPIType t) { return t == CMPI_uint8 || t == CMPI_uint16 || t == CMPI_uint32 || t == CMPI_uint64; }
bool isSigned(CMPIType t) { return t == CMPI_sint8 || t == CMPI_sint16 || t == CMPI_sint32 || t == CMPI_sint64; }

// Integers compare by value whatever their width: clients send numeric keys
// as uint64 while providers may set them narrower.
bool sameInteger(const CMPIData& a, const CMPIData& b) {
    // Callers only pass integer types, so the default branch only ever sees the signed ones.
    auto value = [](const CMPIData& d, bool& negative) -> CMPIUint64 {
        negative = false;
        switch (d.type) {
        case CMPI_uint8: return d.value.uint8;
        case CMPI_uint16: return d.value.uint16;
        case CMPI_uint32: return d.value.uint32;
        case CMPI_uint64: return d.value.uint64;
        default: {
            const CMPISint64 v = d.type == CMPI_sint8    ? d.value.sint8
                                 : d.type == CMPI_sint16 ? d.value.sint16
                                 : d.type == CMPI_sint32 ? d.value.sint32
                                                         : d.value.sint64;
            // The sign is kept apart from the bits: uint64 18446744073709551615 and sint64 -1 have
            // equal bits, but their negative flags differ, so they compare unequal.
            negative = v < 0;
            return static_cast<CMPIUint64>(v);
        }
        }
    };
    bool negativeA = false, negativeB = false;
    const CMPIUint64 va = value(a, negativeA), vb = value(b, negativeB);
    return negativeA == negativeB && va == vb;
}

// Same class (ignoring case) and the same keys with equal values; the
// namespace, the host and the key order do not matter.
bool sameReference(const CmpiObjectPath& a, const CmpiObjectPath& b) {
    const char* classA = a.getClassName().charPtr();
    const char* classB = b.getClassName().charPtr();
    // A class name the broker cannot give is treated as a mismatch.
    if (classA == nullptr || classB == nullptr || strcasecmp(classA, classB) != 0) return false;
    const CMPICount count = a.getKeyCount();
    // Equal counts together with every key of `a` being found in `b` means `b` has no extra key
    // names.
    if (count != b.getKeyCount()) return false;
    for (CMPICount i = 0; i < count; ++i) {
        CmpiString name;
        const CmpiData value = a.getKey(i, &name);
        // A key absent from `b` reads as notFound and compares unequal to any value of `a`,
        // including a null one.
        if (value != b.getKey(name.charPtr())) return false;
    }
    return true;
}

}  // namespace

bool CmpiData::operator==(const CmpiData& other) const {
    const bool nullA = isNullValue(), nullB = other.isNullValue();
    // Two nulls are equal only if both or neither are not-found, so a default CmpiData differs
    // from a failed lookup.
    if (nullA || nullB) return nullA && nullB && isNotFound() == other.isNotFound();
    const CMPIType a = data_.type, b = other.data_.type;
    // CMPI_chars and CMPI_string compare by their text, so a broker string and owned characters
    // with equal text are equal.
    if (isText(a) && isText(b)) return str() == other.str();
    // Integers of any width or sign are compared by value before the type test, so uint64 5 equals
    // sint32 5.
    if ((isUnsigned(a) || isSigned(a)) && (isUnsigned(b) || isSigned(b))) return sameInteger(data_, other.data_);
    if (a != b) return false;
    switch (a) {
    case CMPI_boolean: return (data_.value.boolean != 0) == (other.data_.value.boolean != 0);
    case CMPI_char16: return data_.value.char16 == other.data_.value.char16;
    // Reals compare exactly, so for example NaN is never equal to itself.
    case CMPI_real32: return data_.value.real32 == other.data_.value.real32;
    case CMPI_real64: return data_.value.real64 == other.data_.value.real64;
    case CMPI_dateTime:
        // Date-times are equal when both their microsecond values and interval flags match,
        // whichever broker objects hold them.
        return CmpiDateTime(data_.value.dateTime).getBinaryFormat() ==
                   CmpiDateTime(other.data_.value.dateTime).getBinaryFormat() &&
               CmpiDateTime(data_.value.dateTime).isInterval() == CmpiDateTime(other.data_.value.dateTime).isInterval();
    case CMPI_ref: return sameReference(CmpiObjectPath(data_.value.ref), CmpiObjectPath(other.data_.value.ref));
    default:
        // Arrays and instances compare by identity of the broker object.
        return data_.value.array == other.data_.value.array;
    }
}

// ---- CmpiArray -------------------------------------------------------------

CmpiArray::CmpiArray(CMPICount count, CMPIType elementType)
    : elementType_(static_cast<CMPIType>(elementType & ~CMPI_ARRAY)) {
    CMPIStatus rc{CMPI_RC_OK, nullptr};
    const CMPIBroker& b = broker();
    // Arrays are made with the bare element type, so passing CMPI_string or CMPI_ARRAY |
    // CMPI_string both give a string array.
    enc_ = KELINT_SLOT(encTable(), newArray)(&b, count, elementType_, &rc);
    throwIfFailed(rc);
}

CMPICount CmpiArray::size() const {
    if (enc_ == nullptr) return 0;
    CMPIStatus rc{CMPI_RC_OK, nullptr};
    const CMPICount n = KELINT_SLOT(table(enc_->ft, "array ft"), getSize)(enc_, &rc);
    throwIfFailed(rc);
    return n;
}

CMPIType CmpiArray::elementType() const {
    // A wrapper made around a broker array keeps CMPI_null here and asks the broker on each call,
    // since this method is const and caches nothing.
    if (elementType_ != CMPI_null || enc_ == nullptr) return elementType_;
    CMPIStatus rc{CMPI_RC_OK, nullptr};
    const CMPIType t = KELINT_SLOT(table(enc_->ft, "array ft"), getSimpleType)(enc_, &rc);
    throwIfFailed(rc);
    return t;
}

CmpiData CmpiArray::getElementAt(CMPICount index) const {
    // Reading from a null array is an error rather than an empty read, unlike size(), which
    // returns 0.
    if (enc_ == nullptr) throw CmpiStatus(CMPI_RC_ERR_INVALID_PARAMETER, "null array");
    CMPIStatus rc{CMPI_RC_OK, nullptr};
    const CMPIData d = KELINT_SLOT(table(enc_->ft, "array ft"), getElementAt)(enc_, index, &rc);
    throwIfFailed(rc);
    return CmpiData(d);
}

void CmpiArray::setElementAt(CMPICount index, const CmpiData& value) {
    if (enc_ == nullptr) throw CmpiStatus(CMPI_RC_ERR_INVALID_PARAMETER, "null array");
    // Brokers refuse a CMPI_chars element in a string array: hand over a
    // broker string instead.
    if (value.type() == CMPI_chars && !value.isNullValue()) {
        // The conversion makes a new broker string, so it must be given back later.
        const CmpiString text = static_cast<CmpiString>(value);
        // The list is shared: copies of this CmpiArray record into and release the same strings.
        if (!madeStrings_) madeStrings_ = std::make_shared<std::vector<CMPIString*>>();
        madeStrings_->push_back(text.getEnc());
        // The ValueArg carries a CMPI_string pointing at the broker string just made, not the
        // caller's characters.
        const ValueArg arg{CmpiData(text)};
        throwIfFailed(KELINT_SLOT(table(enc_->ft, "array ft"), setElementAt)(enc_, index, arg.value(), arg.type()));
        return;
    }
    const ValueArg arg(value);
    throwIfFailed(KELINT_SLOT(table(enc_->ft, "array ft"), setElementAt)(enc_, index, arg.value(), arg.type()));
}

void CmpiArray::release() {
    // Gives back the array first, then each string setElementAt made for it.
    giveBack(enc_);
    enc_ = nullptr;
    if (madeStrings_) {
        for (CMPIString* text : *madeStrings_) giveBack(text);
        // Clearing the shared list stops any copy of this array from giving the same strings back
        // a second time.
        madeStrings_->clear();
    }
}

// ---- CmpiDateTime ----------------------------------------------------------

CmpiDateTime::CmpiDateTime(CMPIUint64 microseconds, bool interval) {
    CMPIStatus rc{CMPI_RC_OK, nullptr};
    const CMPIBroker& b = broker();
    // The broker's interval flag is an integer, hence the 1 or 0.
    enc_ = KELINT_SLOT(encTable(), newDateTimeFromBinary)(&b, microseconds, interval ? 1 : 0, &rc);
    throwIfFailed(rc);
}

void CmpiDateTime::release() {
    giveBack(enc_);
    enc_ = nullptr;
}

CMPIUint64 CmpiDateTime::getBinaryFormat() const {
    if (enc_ == nullptr) return 0;
    CMPIStatus rc{CMPI_RC_OK, nullptr};
    const CMPIUint64 v = KELINT_SLOT(table(enc_->ft, "datetime ft"), getBinaryFormat)(enc_, &rc);
    throwIfFailed(rc);
    return v;
}

bool CmpiDateTime::isInterval() const {
    if (enc_ == nullptr) return false;
    CMPIStatus rc{CMPI_RC_OK, nullptr};
    const CMPIBoolean v = KELINT_SLOT(table(enc_->ft, "datetime ft"), isInterval)(enc_, &rc);
    throwIfFailed(rc);
    return v != 0;
}

// ---- CmpiObjectPath --------------------------------------------------------

CmpiObjectPath::CmpiObjectPath(const char* nameSpace, const char* className) {
    CMPIStatus rc{CMPI_RC_OK, nullptr};
    const CMPIBroker& b = broker();
    enc_ = KELINT_SLOT(encTable(), newObjectPath)(&b, nameSpace, className, &rc);
    throwIfFailed(rc);
}

CmpiObjectPath::CmpiObjectPath(const CmpiString& nameSpace, const char* className)
    : CmpiObjectPath(nameSpace.charPtr(), className) {}

namespace {
const CMPIObjectPathFT& pathTable(const CMPIObjectPath* op) {
    if (op == nullptr) throw CmpiStatus(CMPI_RC_ERR_INVALID_PARAMETER, "null object path");
    return table(op->ft, "object path ft");
}
}  // namespace

CmpiObjectPath CmpiObjectPath::keepingKeys(const CmpiString& nameSpace, const char* className) {
    CmpiObjectPath path(nameSpace, className);
    // Without this record, setKey only talks to the broker and the instance constructor reads keys
    // back from the path.
    path.kept_ = std::make_shared<Kept>();
    // Reserving only sets capacity; more than six keys still fit.
    path.kept_->keys.reserve(6);
    return path;
}

const CmpiObjectPath::KeptKeys* CmpiObjectPath::keptKeys() const {
    // A record whose last keep did not finish counts as absent, so callers fall back to reading
    // keys from the broker.
    return kept_ != nullptr && kept_->complete ? &kept_->keys : nullptr;
}

void CmpiObjectPath::release() {
    giveBack(enc_);
    enc_ = nullptr;
    // Copies made earlier still share the record; only this object drops it.
    kept_.reset();
}

CmpiString CmpiObjectPath::getNameSpace() const {
    CMPIStatus rc{CMPI_RC_OK, nullptr};
    CMPIString* s = KELINT_SLOT(pathTable(enc_), getNameSpace)(enc_, &rc);
    throwIfFailed(rc);
    // The returned wrapper holds the broker's string as handed out; no release is done here.
    return CmpiString(s);
}

CmpiString CmpiObjectPath::getClassName() const {
    CMPIStatus rc{CMPI_RC_OK, nullptr};
    CMPIString* s = KELINT_SLOT(pathTable(enc_), getClassName)(enc_, &rc);
    throwIfFailed(rc);
    return CmpiString(s);
}

CmpiString CmpiObjectPath::getHostname() const {
    CMPIStatus rc{CMPI_RC_OK, nullptr};
    CMPIString* s = KELINT_SLOT(pathTable(enc_), getHostname)(enc_, &rc);
    throwIfFailed(rc);
    return CmpiString(s);
}

CmpiData CmpiObjectPath::getKey(const char* name) const {
    CMPIStatus rc{CMPI_RC_OK, nullptr};
    const CMPIData d = KELINT_SLOT(pathTable(enc_), getKey)(enc_, name, &rc);
    return CmpiData(readResult(d, rc));
}

std::optional<std::string> CmpiObjectPath::getKeyText(const char* name) const {
    const CmpiData value = getKey(name);
    // The destructor of this guard runs after str() has copied the text into the return value, so
    // the read object is given back only once it is no longer needed.
    const AtScopeEnd giveBackRead{[&] { giveBack(value.raw()); }};
    // Both a null key and a name the path lacks give nullopt.
    if (value.isNullValue()) return std::nullopt;
    return value.str();
}

CmpiData CmpiObjectPath::getKey(CMPICount index, CmpiString* name) const {
    CMPIStatus rc{CMPI_RC_OK, nullptr};
    CMPIString* keyName = nullptr;
    const CMPIData d = KELINT_SLOT(pathTable(enc_), getKeyAt)(enc_, index, &keyName, &rc);
    throwIfFailed(rc);
    // Passing nullptr for `name` skips the key name.
    if (name != nullptr) *name = CmpiString(keyName);
    return CmpiData(d);
}

CMPICount CmpiObjectPath::getKeyCount() const {
    CMPIStatus rc{CMPI_RC_OK, nullptr};
    const CMPICount n = KELINT_SLOT(pathTable(enc_), getKeyCount)(enc_, &rc);
    throwIfFailed(rc);
    return n;
}

void CmpiObjectPath::setKey(const char* name, const CmpiData& value) {
    // The broker is updated first; the value is copied only when a complete record exists to
    // receive it.
    if (addKey(name, value)) keep(name, CmpiData(value));
}

void CmpiObjectPath::setKey(const char* name, CmpiData&& value) {
    // The rvalue overload moves the value into the record, avoiding the copy the const overload
    // makes.
    if (addKey(name, value)) keep(name, std::move(value));
}

bool CmpiObjectPath::addKey(const char* name, const CmpiData& value) {
    const ValueArg arg(value);
    // A broker failure throws before the record is touched, so a key is recorded only after the
    // broker accepted it.
    throwIfFailed(KELINT_SLOT(pathTable(enc_), addKey)(enc_, name, arg.value(), arg.type()));
    return kept_ != nullptr && kept_->complete;
}

void CmpiObjectPath::keep(const char* name, CmpiData&& value) {
    // Incomplete until the copy is made: a throw leaves the broker with a key
    // the record lacks.
    kept_->complete = false;
    const CMPIType type = value.type();
    // A null key reads back as the broker makes it (OpenPegasus: ""); arrays,
    // references and date-times point into the broker: all are read back.
    if (value.isNullValue()) return;
    // Owned text already lives in this CmpiData and moves into the record as it is.
    if (type == CMPI_chars && value.ownsText_) {
        // Held here already.
    } else if (isText(type)) {
        // A broker's characters may go before the instance is made.
        value = CmpiData(value.str());
    } else if ((type & CMPI_ARRAY) != 0 ||
               ((type & (CMPI_SINT | CMPI_UINT | CMPI_REAL)) == 0 && type != CMPI_boolean && type != CMPI_char16)) {
        // Leaving here keeps complete false, so keptKeys yields nullptr and the instance
        // constructor reads the keys from the broker.
        return;
    }
    // Names match ignoring case: setKey("Name", a) then setKey("NAME", b) leaves one entry,
    // spelled "Name", holding b.
    auto same = std::find_if(kept_->keys.begin(), kept_->keys.end(),
                             [&](const auto& key) { return strcasecmp(key.first.c_str(), name) == 0; });
    if (same != kept_->keys.end())
        same->second = std::move(value);
    else
        kept_->keys.emplace_back(name, std::move(value));
    // Set only after the value is stored, so a throw anywhere above leaves the record marked
    // incomplete.
    kept_->complete = true;
}

void CmpiObjectPath::setNameSpace(const char* nameSpace) {
    throwIfFailed(KELINT_SLOT(pathTable(enc_), setNameSpace)(enc_, nameSpace));
}

bool CmpiObjectPath::classPathIsA(const char* className) const {
    CMPIStatus rc{CMPI_RC_OK, nullptr};
    const CMPIBroker& b = broker();
    // Uses the current broker, not one tied to this path; CmpiBroker::classPathIsA sets a scope
    // around this call.
    const CMPIBoolean is = KELINT_SLOT(encTable(), classPathIsA)(&b, enc_, className, &rc);
    throwIfFailed(rc);
    return is != 0;
}

std::string CmpiObjectPath::toString() const {
    CMPIStatus rc{CMPI_RC_OK, nullptr};
    CMPIString* s = KELINT_SLOT(pathTable(enc_), toString)(enc_, &rc);
    throwIfFailed(rc);
    // The broker's string is copied into the result; an empty string stands for text the broker
    // could not give.
    const char* text = CmpiString(s).charPtr();
    return text != nullptr ? text : "";
}

// ---- CmpiInstance ----------------------------------------------------------

namespace {
const CMPIInstanceFT& instanceTable(const CMPIInstance* inst) {
    if (inst == nullptr) throw CmpiStatus(CMPI_RC_ERR_INVALID_PARAMETER, "null instance");
    return table(inst->ft, "instance ft");
}
}  // namespace

CmpiInstance CmpiInstance::withoutKeyProperties(const CmpiObjectPath& path) {
    CMPIStatus rc{CMPI_RC_OK, nullptr};
    const CMPIBroker& b = broker();
    // Only the broker's newInstance is called; key properties are set, if at all, by the
    // constructor that takes a path.
    CMPIInstance* enc = KELINT_SLOT(encTable(), newInstance)(&b, path.getEnc(), &rc);
    throwIfFailed(rc);
    return CmpiInstance(enc);
}

CmpiInstance::CmpiInstance(const CmpiObjectPath& path) : CmpiInstance(withoutKeyProperties(path)) {
    // With a complete record the keys come from it, with no broker reads; owned text in it stays
    // valid for the whole loop.
    if (const CmpiObjectPath::KeptKeys* kept = path.keptKeys()) {
        for (const auto& [name, value] : *kept) setProperty(name.c_str(), value);
        return;
    }
    // Not every broker turns the path's keys into properties of the new
    // instance; without them a client sees the key properties as NULL.
    // The name and value read here are copied by setProperty: given back at
    // once, they do not pile up for every instance of a long enumeration.
    const CMPICount keys = path.getKeyCount();
    for (CMPICount i = 0; i < keys; ++i) {
        CmpiString name;
        const CmpiData value = path.getKey(i, &name);
        const AtScopeEnd giveBackRead{[&] {
            giveBack(value.raw());
            name.release();
        }};
        // A key whose name the broker cannot give is skipped.
        if (name.charPtr() != nullptr) setProperty(name.charPtr(), value);
    }
}

void CmpiInstance::release() {
    giveBack(enc_);
    enc_ = nullptr;
}

void CmpiInstance::setProperty(const char* name, const CmpiData& value) {
    const ValueArg arg(value);
    throwIfFailed(KELINT_SLOT(instanceTable(enc_), setProperty)(enc_, name, arg.value(), arg.type()));
}

void CmpiInstance::setProperty(const char* name, CmpiArray&& array) {
    // Given back whether or not the broker took it: nothing else holds it.
    const AtScopeEnd giveBackArray{[&] { array.release(); }};
    // The CmpiData only borrows the array pointer; the guard gives it back after the broker's
    // setter returns, or after it throws.
    setProperty(name, CmpiData(array));
}

void CmpiInstance::setProperty(const char* name, CmpiDateTime&& dateTime) {
    const AtScopeEnd giveBackDateTime{[&] { dateTime.release(); }};
    setProperty(name, CmpiData(dateTime));
}

CmpiData CmpiInstance::getProperty(const char* name) const {
    CMPIStatus rc{CMPI_RC_OK, nullptr};
    const CMPIData d = KELINT_SLOT(instanceTable(enc_), getProperty)(enc_, name, &rc);
    return CmpiData(readResult(d, rc));
}

std::string CmpiInstance::getPropertyText(const char* name) const {
    const CmpiData value = getProperty(name);
    // Gives back the read value once str() has copied it; a missing property reads as "".
    const AtScopeEnd giveBackRead{[&] { giveBack(value.raw()); }};
    return value.str();
}

CmpiData CmpiInstance::getProperty(CMPICount index, CmpiString* name) const {
    CMPIStatus rc{CMPI_RC_OK, nullptr};
    CMPIString* propertyName = nullptr;
    const CMPIData d = KELINT_SLOT(instanceTable(enc_), getPropertyAt)(enc_, index, &propertyName, &rc);
    throwIfFailed(rc);
    if (name != nullptr) *name = CmpiString(propertyName);
    return CmpiData(d);
}

CMPICount CmpiInstance::getPropertyCount() const {
    CMPIStatus rc{CMPI_RC_OK, nullptr};
    const CMPICount n = KELINT_SLOT(instanceTable(enc_), getPropertyCount)(enc_, &rc);
    throwIfFailed(rc);
    return n;
}

CmpiObjectPath CmpiInstance::getObjectPath() const {
    CMPIStatus rc{CMPI_RC_OK, nullptr};
    CMPIObjectPath* op = KELINT_SLOT(instanceTable(enc_), getObjectPath)(enc_, &rc);
    throwIfFailed(rc);
    return CmpiObjectPath(op);
}

void CmpiInstance::setPropertyFilter(const char** properties, const char** keys) {
    throwIfFailed(KELINT_SLOT(instanceTable(enc_), setPropertyFilter)(enc_, properties, keys));
}

void CmpiInstance::setPropertyFilter(const char** properties) {
    const CmpiObjectPath path = getObjectPath();
    const CMPICount count = path.getKeyCount();
    // The key names are read from the instance's own object path each time this overload runs.
    std::vector<CmpiString> names;  // keeps the key names alive for the call
    names.reserve(count);
    std::vector<const char*> keys;
    // One slot more than the key count leaves room for the null that ends the list.
    keys.reserve(count + 1);
    for (CMPICount i = 0; i < count; ++i) {
        CmpiString name;
        path.getKey(i, &name);
        if (name.charPtr() == nullptr) continue;
        names.push_back(name);
        keys.push_back(name.charPtr());
    }
    // The broker reads the key list up to this null.
    keys.push_back(nullptr);
    setPropertyFilter(properties, keys.data());
}

std::string CmpiInstance::toString() const {
    CMPIStatus rc{CMPI_RC_OK, nullptr};
    const CMPIBroker& b = broker();
    // The instance is turned into text by the broker's encapsulated toString, not by the instance
    // table.
    CMPIString* s = KELINT_SLOT(encTable(), toString)(&b, enc_, &rc);
    throwIfFailed(rc);
    const char* text = CmpiString(s).charPtr();
    return text != nullptr ? text : "";
}

// ---- CmpiArgs --------------------------------------------------------------

CmpiArgs::CmpiArgs() {
    CMPIStatus rc{CMPI_RC_OK, nullptr};
    const CMPIBroker& b = broker();
    enc_ = KELINT_SLOT(encTable(), newArgs)(&b, &rc);
    throwIfFailed(rc);
}

namespace {
const CMPIArgsFT& argsTable(const CMPIArgs* args) {
    if (args == nullptr) throw CmpiStatus(CMPI_RC_ERR_INVALID_PARAMETER, "null arguments");
    return table(args->ft, "args ft");
}
}  // namespace

CmpiData CmpiArgs::getArg(const char* name) const {
    CMPIStatus rc{CMPI_RC_OK, nullptr};
    const CMPIData d = KELINT_SLOT(argsTable(enc_), getArg)(enc_, name, &rc);
    // An argument the object lacks reads as not found instead of throwing.
    return CmpiData(readResult(d, rc));
}

void CmpiArgs::setArg(const char* name, const CmpiData& value) {
    const ValueArg arg(value);
    // Setting an argument that already exists is left to the broker's addArg.
    throwIfFailed(KELINT_SLOT(argsTable(enc_), addArg)(enc_, name, arg.value(), arg.type()));
}

CMPICount CmpiArgs::getArgCount() const {
    CMPIStatus rc{CMPI_RC_OK, nullptr};
    const CMPICount n = KELINT_SLOT(argsTable(enc_), getArgCount)(enc_, &rc);
    throwIfFailed(rc);
    return n;
}

// ---- CmpiResult ------------------------------------------------------------

namespace {
const CMPIResultFT& resultTable(const CMPIResult* result) {
    if (result == nullptr) throw CmpiStatus(CMPI_RC_ERR_INVALID_PARAMETER, "null result");
    return table(result->ft, "result ft");
}
}  // namespace

void CmpiResult::returnData(const CmpiInstance& instance) {
    throwIfFailed(KELINT_SLOT(resultTable(enc_), returnInstance)(enc_, instance.getEnc()));
}

void CmpiResult::returnData(const CmpiObjectPath& path) {
    throwIfFailed(KELINT_SLOT(resultTable(enc_), returnObjectPath)(enc_, path.getEnc()));
}

void CmpiResult::returnData(const CmpiData& data) {
    // References and instances have return functions of their own; a
    // reference through returnData takes some brokers' provider process down.
    if (data.type() == CMPI_ref && !data.isNullValue()) return returnData(static_cast<CmpiObjectPath>(data));
    if (data.type() == CMPI_instance && !data.isNullValue())
        return returnData(CmpiInstance(data.raw().value.inst));
    const ValueArg arg(data);
    // Plain values go to the result as the (value, type) pair ValueArg builds.
    throwIfFailed(KELINT_SLOT(resultTable(enc_), returnData)(enc_, arg.value(), arg.type()));
}

// Ends the result; the broker's status is thrown when it fails.
void CmpiResult::returnDone() { throwIfFailed(KELINT_SLOT(resultTable(enc_), returnDone)(enc_)); }

// ---- CmpiBroker ------------------------------------------------------------

CmpiBroker::CmpiBroker(const CMPIBroker* enc) : enc_(enc) {
    // Wrapping a broker makes it the fallback for every thread that has not set its own broker.
    if (enc != nullptr) lastBroker.store(enc, std::memory_order_release);
}

std::string CmpiBroker::name() const {
    // Any missing link gives an empty name, which dropsUndeclaredProperties then treats as false.
    if (enc_ == nullptr || enc_->bft == nullptr || enc_->bft->brokerName == nullptr) return {};
    return enc_->bft->brokerName;
}

bool CmpiBroker::dropsUndeclaredProperties() const {
    std::string folded = name();
    for (char& c : folded)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    // ASCII letters are folded by hand; a name containing "Pegasus" in any case gives true, and an
    // empty name gives false.
    return folded.find("pegasus") != std::string::npos;
}

void CmpiBroker::deliverIndication(const CmpiContext& ctx, const char* nameSpace, const CmpiInstance& instance) const {
    throwIfFailed(KELINT_SLOT(brokerTable(enc_), deliverIndication)(enc_, ctx.getEnc(), nameSpace, instance.getEnc()));
}

CmpiContext CmpiBroker::prepareAttachThread(const CmpiContext& ctx) const {
    CMPIContext* prepared = KELINT_SLOT(brokerTable(enc_), prepareAttachThread)(enc_, ctx.getEnc());
    // A null context from the broker is turned into CMPI_RC_ERR_FAILED, since this slot returns no
    // status.
    if (prepared == nullptr) throw CmpiStatus(CMPI_RC_ERR_FAILED, "broker could not prepare a thread context");
    return CmpiContext(prepared);
}

void CmpiBroker::attachThread(const CmpiContext& ctx) const {
    throwIfFailed(KELINT_SLOT(brokerTable(enc_), attachThread)(enc_, ctx.getEnc()));
    // Set only after the broker accepted the attach, so later objects made on this thread use this
    // broker.
    threadBroker = enc_;
}

void CmpiBroker::detachThread(const CmpiContext& ctx) const {
    throwIfFailed(KELINT_SLOT(brokerTable(enc_), detachThread)(enc_, ctx.getEnc()));
    // Cleared only if the slot still holds this broker; the previous thread broker is not
    // restored, unlike with BrokerScope.
    if (threadBroker == enc_) threadBroker = nullptr;
}

CmpiInstance CmpiBroker::getInstance(const CmpiContext& ctx, const CmpiObjectPath& path, const char** properties) const {
    CMPIStatus rc{CMPI_RC_OK, nullptr};
    CMPIInstance* inst =
        KELINT_SLOT(brokerTable(enc_), getInstance)(enc_, ctx.getEnc(), path.getEnc(), properties, &rc);
    throwIfFailed(rc);
    // A null instance with an OK status is reported as CMPI_RC_ERR_NOT_FOUND.
    if (inst == nullptr) throw CmpiStatus(CMPI_RC_ERR_NOT_FOUND, "no such instance");
    return CmpiInstance(inst);
}

bool CmpiBroker::classPathIsA(const CmpiObjectPath& path, const char* className) const {
    // The scope makes the path's broker() lookup find this broker on this thread and restores the
    // earlier one on return.
    BrokerScope scope(enc_);
    return path.classPathIsA(className);
}

}  // namespace kelInt
