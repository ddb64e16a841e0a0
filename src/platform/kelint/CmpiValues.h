#pragma once
// Value classes of the kelInt wrapper. Each wraps one encapsulated CMPI
// object; copies share that object. The broker owns what it creates during a
// call and releases it when the call returns, so a wrapper never outlives the
// request (or the attached thread) that made it. A wrapper releases nothing
// on its own, except what it reads and copies inside one call of its own;
// release() gives an object back early when the caller knows that no copy
// of the handle is used again.
// Every broker function-table slot is tested before it is called: a slot the
// broker leaves empty raises CmpiStatus(CMPI_RC_ERR_NOT_SUPPORTED) instead of
// crashing.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/cmpi/NexaCmpi.h"
#include "platform/kelint/CmpiStatus.h"

#pragma GCC visibility push(default)

namespace kelInt {

class CmpiArray;
class CmpiDateTime;
class CmpiObjectPath;

// The broker a wrapper call creates objects with: the broker of the provider
// whose operation runs on this thread, else the last broker a factory saw.
const CMPIBroker* currentBroker();

// Makes `broker` the current broker of this thread for its lifetime.
class BrokerScope {
public:
    explicit BrokerScope(const CMPIBroker* broker);
    ~BrokerScope();
    BrokerScope(const BrokerScope&) = delete;
    BrokerScope& operator=(const BrokerScope&) = delete;

private:
    const CMPIBroker* previous_;
};

class CmpiString {
public:
    CmpiString() = default;
    explicit CmpiString(CMPIString* enc) : enc_(enc) {}
    // A new broker string holding a copy of `text`.
    explicit CmpiString(const char* text);

    // Null for a null string, and when the broker keeps no characters.
    const char* charPtr() const;
    bool isNull() const { return enc_ == nullptr; }
    bool equals(const char* text) const;
    bool equalsIgnoreCase(const char* text) const;
    bool equalsIgnoreCase(const CmpiString& other) const { return equalsIgnoreCase(other.charPtr()); }
    CMPIString* getEnc() const { return enc_; }
    // Gives the string back to the broker now; as CmpiObjectPath::release.
    void release();

private:
    CMPIString* enc_ = nullptr;
};

// One CMPI value with its type and state. Text built on the C++ side is kept
// inside the data and handed to the broker as CMPI_chars, which the broker
// copies: the value argument of a setter is then the character pointer
// itself, not a CMPIValue holding it. Array elements go as broker strings.
// Data read from the broker carries CMPI_string.
class CmpiData {
public:
    CmpiData();
    // Data as a broker hands it. A string key that arrives null (with the
    // key bit) is the empty string: OpenPegasus hands "" keys so.
    explicit CmpiData(const CMPIData& raw);
    CmpiData(const char* text);
    CmpiData(const std::string& text);
    CmpiData(const CmpiString& text);
    CmpiData(CMPISint32 value);
    CmpiData(CMPISint64 value);
    CmpiData(long value);
    CmpiData(CMPIUint8 value);
    CmpiData(CMPIUint16 value);
    CmpiData(CMPIUint32 value);
    CmpiData(CMPIUint64 value);
    CmpiData(unsigned long value);
    CmpiData(const CmpiArray& array);
    CmpiData(const CmpiDateTime& dateTime);
    // A reference to the object `path` names.
    CmpiData(const CmpiObjectPath& path);

    CmpiData(const CmpiData& other);
    CmpiData& operator=(const CmpiData& other);
    CmpiData(CmpiData&& other) noexcept;
    CmpiData& operator=(CmpiData&& other) noexcept;

    static CmpiData boolean(bool value);

    CMPIType type() const { return data_.type; }
    // Null covers a key or property that is absent as well as a null value.
    bool isNullValue() const { return (data_.state & CMPI_nullValue) != 0; }
    bool isNotFound() const { return (data_.state & CMPI_notFound) != 0; }

    // Conversions raise CmpiStatus(CMPI_RC_ERR_TYPE_MISMATCH) for a value of
    // another type. A null or absent value converts to the empty text, to a
    // null CmpiString, to 0 and to a null array or path. Numbers convert to
    // their decimal text, so a key a client sent as a number still compares.
    operator std::string() const;
    operator CmpiString() const;
    operator CMPIUint64() const;
    operator CmpiArray() const;
    operator CmpiObjectPath() const;
    std::string str() const { return static_cast<std::string>(*this); }
    CMPIUint64 uint64() const { return static_cast<CMPIUint64>(*this); }

    // Same type (text given as CMPI_chars counts as CMPI_string) and same value.
    bool operator==(const CmpiData& other) const;
    bool operator!=(const CmpiData& other) const { return !(*this == other); }

    // The data as a broker call takes it; text it points at lives as long as
    // this object. Built anew on each call, so a shared const data is safe.
    CMPIData raw() const;

private:
    friend class CmpiObjectPath;
    CMPIData data_;
    std::string text_;  // characters of a CMPI_chars value made here
    bool ownsText_ = false;
};

class CmpiArray {
public:
    class Element {
    public:
        Element(CmpiArray& array, CMPICount index) : array_(array), index_(index) {}
        operator CmpiData() const { return array_.getElementAt(index_); }
        Element& operator=(const CmpiData& value) {
            array_.setElementAt(index_, value);
            return *this;
        }

    private:
        CmpiArray& array_;
        CMPICount index_;
    };

    CmpiArray() = default;
    explicit CmpiArray(CMPIArray* enc) : enc_(enc) {}
    // `elementType` may be given with the array bit set (CMPI_stringA): the
    // broker takes the element type, so the bit is dropped.
    CmpiArray(CMPICount count, CMPIType elementType);

    CMPICount size() const;
    CMPIType elementType() const;
    CmpiData getElementAt(CMPICount index) const;
    void setElementAt(CMPICount index, const CmpiData& value);
    CmpiData operator[](CMPICount index) const { return getElementAt(index); }
    Element operator[](CMPICount index) { return Element(*this, index); }
    bool isNull() const { return enc_ == nullptr; }
    CMPIArray* getEnc() const { return enc_; }
    // Gives the array back to the broker now, with the strings this wrapper
    // made for its elements; as CmpiObjectPath::release.
    void release();

private:
    CMPIArray* enc_ = nullptr;
    CMPIType elementType_ = CMPI_null;
    // Element strings made here. A broker may keep just the pointer (one in
    // the field does), so they live as long as the array; copies share them.
    std::shared_ptr<std::vector<CMPIString*>> madeStrings_;
};

class CmpiDateTime {
public:
    CmpiDateTime() = default;
    explicit CmpiDateTime(CMPIDateTime* enc) : enc_(enc) {}
    // Microseconds since 1970-01-01 UTC for a point in time, or the length of
    // an interval when `interval` is set.
    CmpiDateTime(CMPIUint64 microseconds, bool interval);

    CMPIUint64 getBinaryFormat() const;
    bool isInterval() const;
    CMPIDateTime* getEnc() const { return enc_; }
    // Gives the date-time back to the broker now; as CmpiObjectPath::release.
    void release();

private:
    CMPIDateTime* enc_ = nullptr;
};

class CmpiObjectPath {
public:
    CmpiObjectPath() = default;
    explicit CmpiObjectPath(CMPIObjectPath* enc) : enc_(enc) {}
    explicit CmpiObjectPath(const CMPIObjectPath* enc) : enc_(const_cast<CMPIObjectPath*>(enc)) {}
    CmpiObjectPath(const char* nameSpace, const char* className);
    CmpiObjectPath(const CmpiString& nameSpace, const char* className);
    // A new path that also keeps, on this side, the text and number keys set
    // through it (and its copies), so that an instance made from it takes
    // them as properties without reading each one back through the broker.
    // Its keys are then to be set through setKey only.
    static CmpiObjectPath keepingKeys(const CmpiString& nameSpace, const char* className);

    CmpiString getNameSpace() const;
    CmpiString getClassName() const;
    CmpiString getHostname() const;
    // An absent key is not an error: the data answered has isNotFound() and
    // isNullValue() set, converts to a null CmpiString (charPtr() is null) and
    // to the empty std::string, and matches no key filter (passesFilter fails),
    // so a filter lacking a key selects nothing.
    CmpiData getKey(const char* name) const;
    // The key as text (as CmpiData::str converts it), or none when it is
    // absent or null; what the broker made to hand it over is given back.
    std::optional<std::string> getKeyText(const char* name) const;
    CmpiData getKey(CMPICount index, CmpiString* name) const;
    CMPICount getKeyCount() const;
    void setKey(const char* name, const CmpiData& value);
    void setKey(const char* name, CmpiData&& value);
    void setNameSpace(const char* nameSpace);
    bool classPathIsA(const char* className) const;
    // Gives the path back to the broker now; this handle becomes null, and
    // any other copy of it must not be used again. Never for a path the
    // broker passed in.
    void release();
    // The path in its text form; "" when the broker cannot render it.
    std::string toString() const;
    bool isNull() const { return enc_ == nullptr; }
    CMPIObjectPath* getEnc() const { return enc_; }

    // Keys in the order the broker first saw each name, a later value in
    // the earlier place, as it keeps them.
    using KeptKeys = std::vector<std::pair<std::string, CmpiData>>;
    // Null unless the path keeps its keys and every key it was given could
    // be kept (a null, array, reference or date-time key is read back instead).
    const KeptKeys* keptKeys() const;

private:
    CMPIObjectPath* enc_ = nullptr;
    struct Kept {
        KeptKeys keys;
        bool complete = true;
    };
    std::shared_ptr<Kept> kept_;
    // Hands the key to the broker; true when the record is to keep it too.
    bool addKey(const char* name, const CmpiData& value);
    // The record stays complete only once the key is in it: a value that
    // points into the broker is read back instead.
    void keep(const char* name, CmpiData&& value);
};

class CmpiInstance {
public:
    CmpiInstance() = default;
    explicit CmpiInstance(CMPIInstance* enc) : enc_(enc) {}
    // A new instance of the path's class; the path's keys become properties.
    explicit CmpiInstance(const CmpiObjectPath& path);
    // A new instance of the path's class with no property set, for a caller
    // that sets the key properties from the values it gave the path instead
    // of reading each one back.
    static CmpiInstance withoutKeyProperties(const CmpiObjectPath& path);

    void setProperty(const char* name, const CmpiData& value);
    // An array made for this property alone: set, then given back with its
    // element strings, since the instance keeps a copy of the values.
    void setProperty(const char* name, CmpiArray&& array);
    // The same for a date-time made for this property alone.
    void setProperty(const char* name, CmpiDateTime&& dateTime);
    // An absent property answers a data with isNotFound() set.
    CmpiData getProperty(const char* name) const;
    // The property as CmpiData::str converts it; what the broker made to hand
    // it over is given back at once.
    std::string getPropertyText(const char* name) const;
    CmpiData getProperty(CMPICount index, CmpiString* name) const;
    CMPICount getPropertyCount() const;
    CmpiObjectPath getObjectPath() const;
    // Limits the properties the broker hands back to those named in
    // `properties` or `keys` (null-terminated lists; a null `properties`
    // keeps all). Brokers drop key properties the lists do not name, and the
    // instance's path loses them too: pass the key names as `keys`.
    void setPropertyFilter(const char** properties, const char** keys);
    // The same with the instance's own keys as the key list, so that a
    // property list never costs the instance its keys.
    void setPropertyFilter(const char** properties);
    std::string toString() const;
    // Gives the instance back to the broker now, once it has been returned
    // or is no longer needed; as CmpiObjectPath::release.
    void release();
    bool isNull() const { return enc_ == nullptr; }
    CMPIInstance* getEnc() const { return enc_; }

private:
    CMPIInstance* enc_ = nullptr;
};

class CmpiArgs {
public:
    CmpiArgs();  // new, empty
    explicit CmpiArgs(CMPIArgs* enc) : enc_(enc) {}
    explicit CmpiArgs(const CMPIArgs* enc) : enc_(const_cast<CMPIArgs*>(enc)) {}

    // An absent argument answers a data with isNotFound() set.
    CmpiData getArg(const char* name) const;
    void setArg(const char* name, const CmpiData& value);
    CMPICount getArgCount() const;
    CMPIArgs* getEnc() const { return enc_; }

private:
    CMPIArgs* enc_ = nullptr;
};

class CmpiResult {
public:
    explicit CmpiResult(const CMPIResult* enc) : enc_(enc) {}

    void returnData(const CmpiInstance& instance);
    void returnData(const CmpiObjectPath& path);
    // A reference or an instance goes out through its own return function.
    void returnData(const CmpiData& data);
    void returnDone();
    const CMPIResult* getEnc() const { return enc_; }

private:
    const CMPIResult* enc_;
};

class CmpiContext {
public:
    explicit CmpiContext(const CMPIContext* enc) : enc_(const_cast<CMPIContext*>(enc)) {}
    CMPIContext* getEnc() const { return enc_; }

private:
    CMPIContext* enc_;
};

class CmpiBroker {
public:
    explicit CmpiBroker(const CMPIBroker* enc);
    const CMPIBroker* getEnc() const { return enc_; }

    void deliverIndication(const CmpiContext& ctx, const char* nameSpace, const CmpiInstance& instance) const;
    // A context another thread can attach to with attachThread.
    CmpiContext prepareAttachThread(const CmpiContext& ctx) const;
    // Also makes this broker the current one of the calling thread.
    void attachThread(const CmpiContext& ctx) const;
    void detachThread(const CmpiContext& ctx) const;
    // Up-call: the instance `path` names, fetched through the broker from the
    // provider of its class, with the property list applied.
    CmpiInstance getInstance(const CmpiContext& ctx, const CmpiObjectPath& path, const char** properties) const;
    bool classPathIsA(const CmpiObjectPath& path, const char* className) const;
    // The name the broker's function table gives it; "" when it gives none.
    std::string name() const;
    // OpenPegasus ("Pegasus") drops every property a class does not declare
    // and logs a warning for each one it drops; sfcb keeps them.
    bool dropsUndeclaredProperties() const;

private:
    const CMPIBroker* enc_;
};

}  // namespace kelInt

#pragma GCC visibility pop
