#pragma once
// The CIM schema the embedded broker checks providers against: classes with
// their keys, properties, references, methods and superclass, read from the
// MOF files under mof/ (and from test MOF files).

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace nexa::broker {

enum class CimType {
    Boolean, Char16,
    Uint8, Sint8, Uint16, Sint16, Uint32, Sint32, Uint64, Sint64,
    Real32, Real64,
    String, DateTime, Reference,
};

std::string_view cimTypeName(CimType type);  // MOF spelling: "uint8", "datetime", "REF" ...

// What the MOF says of a declaration for its readers: the Description, and
// every other qualifier the model does not turn into a field, as written
// (Units("bytes"), ValueMap{"0", "1"}, Required), for `describe`.
struct Documentation {
    std::string description;
    std::vector<std::string> qualifiers;
};

struct PropertyDecl {
    std::string name;
    CimType type = CimType::String;
    bool isArray = false;
    bool isKey = false;
    std::string referenceClass;  // class of a REF property
    Documentation doc;  // an override without a Description keeps the inherited one
};

struct ParameterDecl {
    std::string name;
    CimType type = CimType::String;
    bool isArray = false;
    bool in = true;
    bool out = false;
    bool required = false;  // [Required]: a caller must give it a value
    std::string referenceClass;
    Documentation doc;
};

struct MethodDecl {
    std::string name;
    CimType returnType = CimType::Uint32;
    std::vector<ParameterDecl> parameters;
    Documentation doc;
};

struct ClassDecl {
    std::string name;
    std::string superclass;  // empty for a root class
    bool isAbstract = false;
    bool isAssociation = false;
    bool isIndication = false;
    // Own declarations only; Schema::properties() adds the inherited ones.
    std::vector<PropertyDecl> properties;
    std::vector<MethodDecl> methods;
    Documentation doc;
    // The declaration of every property named "<name>.<name>" (a dotted name
    // no MOF declaration can spell), when the class or an ancestor carries
    // the qualifier DottedProperties("<type>"); such names are then accepted
    // as properties of that type. Absent: they are not properties.
    std::optional<PropertyDecl> dottedProperty;
    std::string file;
    int line = 0;
};

// A MOF text outside the subset we read, or an inconsistent schema (unknown
// superclass, duplicate class). what() reads "FILE:LINE: message".
class SchemaError : public std::runtime_error {
public:
    SchemaError(const std::string& file, int line, const std::string& message);
    const std::string& file() const { return file_; }
    int line() const { return line_; }
private:
    std::string file_;
    int line_;
};

class Schema {
public:
    Schema();
    ~Schema();
    Schema(Schema&&) noexcept;
    Schema& operator=(Schema&&) noexcept;

    // The NEXA_ schema of mof/, compiled into the broker library.
    static const Schema& builtIn();

    // Adds the classes of one MOF text; throws SchemaError.
    void parse(std::string_view text, const std::string& fileName);
    void parseFile(const std::string& path);

    // Class names compare without regard to letter case, as in CIM.
    const ClassDecl* findClass(std::string_view name) const;
    // Own and inherited declarations, superclass first; null when absent. A
    // dotted name gets the class's dottedProperty.
    const PropertyDecl* findProperty(const ClassDecl& cls, std::string_view name) const;
    std::vector<const PropertyDecl*> properties(const ClassDecl& cls) const;
    std::vector<const PropertyDecl*> keys(const ClassDecl& cls) const;
    const MethodDecl* findMethod(const ClassDecl& cls, std::string_view name) const;
    // True when cls is ancestor or derives from it.
    bool isA(std::string_view cls, std::string_view ancestor) const;
    // Every class derived from `cls`, directly or not, in the order read.
    const std::vector<const ClassDecl*>& descendants(const ClassDecl& cls) const;
    std::vector<const ClassDecl*> classes() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace nexa::broker
