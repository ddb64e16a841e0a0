/*
 * Tests the broker's schema model in two ways: against the built-in schema returned by
 * Schema::builtIn(), and against small MOF texts parsed into a fresh Schema through parse and
 * parseFile. The helpers at the top turn property lists into name vectors, read files under
 * NEXA_SOURCE_DIR, and fetch a built-in class or throw. Each MofReader test starts from
 * baseSchema(), so its texts can derive from T_Base and T_Link, and its errors can point back to
 * "base.mof". Errors are checked by exact message, file and line of SchemaError, so any change of
 * wording in the reader must be mirrored here.
 */
#include "broker/Schema.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>

namespace nexa::broker {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAreArray;

// Keeps the names in the order the schema returned them, so ElementsAre checks order and
// UnorderedElementsAreArray ignores it; every pointer is dereferenced, so none may be null.
std::vector<std::string> names(const std::vector<const PropertyDecl*>& props) {
    std::vector<std::string> out;
    for (const PropertyDecl* p : props) out.push_back(p->name);
    return out;
}

std::string readSourceFile(const std::string& relative) {
    // NEXA_SOURCE_DIR must be defined when this file is compiled, and the relative path is joined
    // to it with a single '/'.
    std::ifstream in(std::string(NEXA_SOURCE_DIR) + "/" + relative);
    // EXPECT rather than ASSERT: a missing file records a failure, but the function still returns
    // the empty text, so callers' regex loops find nothing and the registration test also fails
    // its non-empty check.
    EXPECT_TRUE(in) << relative;
    std::ostringstream text;
    // Streaming rdbuf copies the whole file in one step, newlines included, so multi-line regex
    // matches across lines work.
    text << in.rdbuf();
    return text.str();
}

const ClassDecl& builtInClass(std::string_view name) {
    const ClassDecl* cls = Schema::builtIn().findClass(name);
    // A throw instead of ASSERT_*, because those macros only work in functions returning void;
    // gtest reports the uncaught exception as a failure of the test, with the class name in the
    // message.
    if (!cls) throw std::runtime_error("missing class " + std::string(name));
    return *cls;
}

// The adapter keys are compared without order, so only membership matters. The FC and FCoE classes
// share one key set, and the statistics classes swap DeviceID for InstanceID plus AdapterUid.
TEST(BuiltInSchema, AdapterClassesHaveTheirKeys) {
    const std::vector<std::string> deviceKeys = {"CreationClassName", "SystemCreationClassName", "SystemName",
                                                 "DeviceID"};
    const std::vector<std::string> statsKeys = {"CreationClassName", "SystemCreationClassName", "SystemName",
                                                "InstanceID", "AdapterUid"};
    const Schema& schema = Schema::builtIn();
    for (const char* cls : {"NEXA_FCAdapter", "NEXA_FCoEAdapter"})
        EXPECT_THAT(names(schema.keys(builtInClass(cls))), UnorderedElementsAreArray(deviceKeys)) << cls;
    for (const char* cls : {"NEXA_FCAdapterStats", "NEXA_FCoEAdapterStats"})
        EXPECT_THAT(names(schema.keys(builtInClass(cls))), UnorderedElementsAreArray(statsKeys)) << cls;
    EXPECT_THAT(names(schema.keys(builtInClass("NEXA_HostComputerSystem"))),
                UnorderedElementsAreArray({"CreationClassName", "Name"}));
}

// One expectation row: the property must exist on the class with this CIM type and array flag.
struct PropertyCase {
    const char* cls;
    const char* property;
    CimType type;
    bool isArray;
};

TEST(BuiltInSchema, PropertiesHaveTheirTypes) {
    const PropertyCase cases[] = {
        {"NEXA_FCAdapter", "PciBus", CimType::Uint8, false},
        {"NEXA_FCAdapter", "PciFunction", CimType::Uint8, false},
        {"NEXA_FCAdapter", "DriverVersion", CimType::String, false},
        {"NEXA_FCAdapter", "PortSpeed", CimType::Uint32, false},
        {"NEXA_FCAdapter", "SupportedPortSpeeds", CimType::Uint32, true},
        {"NEXA_FCAdapter", "MaxFrameSize", CimType::Uint32, false},
        {"NEXA_FCAdapter", "VendorSpecificId", CimType::String, false},
        {"NEXA_FCAdapter", "InstanceID", CimType::String, false},
        {"NEXA_FCoEAdapter", "VLANID", CimType::Uint16, false},
        {"NEXA_FCoEAdapter", "HynicName", CimType::String, false},
        {"NEXA_FCoEAdapter", "SupportedPortSpeeds", CimType::Uint32, true},
        {"NEXA_FCAdapterStats", "StatisticTime", CimType::DateTime, false},
        {"NEXA_FCAdapterStats", "SuccessfulCommands", CimType::Uint64, false},
        {"NEXA_FCAdapterStats", "BusResets", CimType::Uint64, false},
        {"NEXA_FCAdapterStats", "LipCount", CimType::Uint64, false},
        {"NEXA_FCAdapterStats", "PrimSeqProtocolErrCount", CimType::Uint64, false},
        {"NEXA_FCoEAdapterStats", "VlinkFailureCount", CimType::Uint64, false},
        {"NEXA_FCoEAdapterStats", "MissDiscAdvCount", CimType::Uint64, false},
        {"NEXA_FCoEAdapterStats", "ControlRequests", CimType::Uint64, false},
        {"NEXA_FCAdapterStatisticalData", "ManagedElement", CimType::Reference, false},
    };
    const Schema& schema = Schema::builtIn();
    for (const PropertyCase& c : cases) {
        const PropertyDecl* p = schema.findProperty(builtInClass(c.cls), c.property);
        // ASSERT stops the test at the first missing property, since the checks below dereference
        // p.
        ASSERT_NE(p, nullptr) << c.cls << "." << c.property;
        // Types are compared through cimTypeName, so a mismatch prints readable type names rather
        // than raw enum values.
        EXPECT_EQ(cimTypeName(p->type), cimTypeName(c.type)) << c.cls << "." << c.property;
        EXPECT_EQ(p->isArray, c.isArray) << c.cls << "." << c.property;
        // Fails only for a key that is not a reference. For example, PortSpeed is Uint32: if isKey
        // were true, the expression would be true and the check would fail. The ManagedElement
        // reference row may be a key either way.
        EXPECT_FALSE(p->isKey && c.type != CimType::Reference) << c.cls << "." << c.property;
    }
}

// Unlike the adapter test, these key lists use ElementsAreArray and ElementsAre, so keys must come
// back in exactly this order.
TEST(BuiltInSchema, DeviceClassesHaveTheirKeysAndTypes) {
    const Schema& schema = Schema::builtIn();
    const std::vector<std::string> lunKeys = {"SystemCreationClassName", "SystemName", "CreationClassName",
                                              "DeviceID", "InstanceID", "Name"};
    const std::vector<std::string> statsKeys = {"SystemCreationClassName", "SystemName", "CreationClassName",
                                                "InstanceID"};
    for (const char* cls : {"NEXA_SCSIDevice", "NEXA_SCSILocalDevice"})
        EXPECT_THAT(names(schema.keys(builtInClass(cls))), ElementsAreArray(lunKeys)) << cls;
    for (const char* cls : {"NEXA_SCSIDeviceStats", "NEXA_SCSILocalDeviceSMART"})
        EXPECT_THAT(names(schema.keys(builtInClass(cls))), ElementsAreArray(statsKeys)) << cls;
    EXPECT_THAT(names(schema.keys(builtInClass("NEXA_Datastore"))),
                ElementsAre("SystemCreationClassName", "SystemName", "CreationClassName", "DeviceID"));

    const PropertyCase cases[] = {
        {"NEXA_SCSIDevice", "AdapterDeviceID", CimType::String, true},
        {"NEXA_SCSIDevice", "SCSIVersion", CimType::Uint8, false},
        {"NEXA_SCSIDevice", "Size", CimType::Uint64, false},
        {"NEXA_SCSIDevice", "QueueFullThreshold", CimType::Uint32, false},
        {"NEXA_SCSIDevice", "OtherUIDs", CimType::String, false},
        {"NEXA_SCSILocalDevice", "HWACDeleteStatus", CimType::Uint8, false},
        {"NEXA_SCSIDeviceStats", "AdapterDeviceID", CimType::String, true},
        {"NEXA_SCSIDeviceStats", "FailedBlocksWritten", CimType::Uint64, false},
        {"NEXA_SCSILocalDeviceSMART", "StartStatisticTime", CimType::Sint32, false},
        {"NEXA_SCSILocalDeviceSMART", "DriveTemperature.Value", CimType::Sint64, false},
        {"NEXA_SCSILocalDeviceSMART", "InvalidParameter.Worst", CimType::Sint64, false},
        {"NEXA_Datastore", "ExtentDisks", CimType::String, true},
        {"NEXA_Datastore", "MinorVersion", CimType::Uint32, false},
    };
    // Same loop as above, except that every listed property here must be a non-key, with no
    // exception for references.
    for (const PropertyCase& c : cases) {
        const PropertyDecl* p = schema.findProperty(builtInClass(c.cls), c.property);
        ASSERT_NE(p, nullptr) << c.cls << "." << c.property;
        EXPECT_EQ(cimTypeName(p->type), cimTypeName(c.type)) << c.cls << "." << c.property;
        EXPECT_EQ(p->isArray, c.isArray) << c.cls << "." << c.property;
        EXPECT_FALSE(p->isKey) << c.cls << "." << c.property;
    }
    // The device statistics do not report the failed-blocks-read counter, and
    // only the SMART class takes dotted names.
    const std::pair<const char*, const char*> absent[] = {
        {"NEXA_SCSIDeviceStats", "FailedBlocksRead"},
        {"NEXA_SCSIDeviceStats", "DriveTemperature.Value"},
        {"NEXA_SCSILocalDevice", "DriveTemperature.Value"},
        {"NEXA_SCSILocalDeviceSMART", "DriveTemperature"},
    };
    // Each name must fail to resolve. DriveTemperature.Value resolves only on the SMART class, and
    // the bare DriveTemperature does not resolve even there.
    for (const auto& [cls, property] : absent)
        EXPECT_EQ(schema.findProperty(builtInClass(cls), property), nullptr) << cls << "." << property;
    // The local and SMART classes are not subclasses of the generic SCSI classes, so code that
    // picks a provider by isA must treat them separately.
    EXPECT_FALSE(schema.isA("NEXA_SCSILocalDevice", "NEXA_SCSIDevice"));
    EXPECT_FALSE(schema.isA("NEXA_SCSILocalDeviceSMART", "NEXA_SCSIDeviceStats"));
}

TEST(BuiltInSchema, TransportSpecificPropertiesStayOnTheirClass) {
    // Counters and fields of one transport, or of the device side versus the statistics side, must
    // not show up on the other class.
    const std::pair<const char*, const char*> absent[] = {
        {"NEXA_FCoEAdapterStats", "LipCount"},        {"NEXA_FCoEAdapterStats", "PrimSeqProtocolErrCount"},
        {"NEXA_FCAdapterStats", "VlinkFailureCount"}, {"NEXA_FCAdapterStats", "MissDiscAdvCount"},
        {"NEXA_FCAdapter", "HynicName"},              {"NEXA_FCAdapter", "VLANID"},
        {"NEXA_FCAdapter", "StatisticTime"},          {"NEXA_FCAdapterStats", "DeviceID"},
    };
    for (const auto& [cls, property] : absent)
        EXPECT_EQ(Schema::builtIn().findProperty(builtInClass(cls), property), nullptr) << cls << "." << property;
}

TEST(BuiltInSchema, HierarchyFollowsTheProviders) {
    const Schema& schema = Schema::builtIn();
    // isA is reflexive: a class is its own kind. An unknown subclass name gives false rather than
    // an error, and FCoE is a sibling of FC rather than a child of it.
    EXPECT_TRUE(schema.isA("NEXA_FCAdapter", "NEXA_SCSIAdapter"));
    EXPECT_TRUE(schema.isA("NEXA_FCoEAdapter", "NEXA_SCSIAdapter"));
    EXPECT_FALSE(schema.isA("NEXA_FCoEAdapter", "NEXA_FCAdapter"));
    EXPECT_TRUE(schema.isA("NEXA_FCoEAdapterStats", "NEXA_SCSIAdapterStats"));
    EXPECT_TRUE(schema.isA("NEXA_FCAdapterStats", "NEXA_StatisticalData"));
    EXPECT_TRUE(schema.isA("NEXA_FCAdapter", "NEXA_FCAdapter"));
    EXPECT_FALSE(schema.isA("NEXA_NoSuchClass", "NEXA_ManagedElement"));
    // The abstract parents cannot be registered as providers; the registration test below checks
    // that every registered class is concrete.
    EXPECT_TRUE(builtInClass("NEXA_SCSIAdapter").isAbstract);
    EXPECT_TRUE(builtInClass("NEXA_SCSIAdapterStats").isAbstract);
    EXPECT_FALSE(builtInClass("NEXA_FCAdapter").isAbstract);
    EXPECT_TRUE(builtInClass("NEXA_FCoEAdapterStatisticalData").isAssociation);
    // Inherited properties come first, in declaration order.
    const auto all = names(schema.properties(builtInClass("NEXA_FCAdapter")));
    // ASSERT_GE guards the iterator arithmetic: all.begin() + 5 past the end would be undefined
    // behavior.
    ASSERT_GE(all.size(), 5u);
    EXPECT_THAT(std::vector<std::string>(all.begin(), all.begin() + 5),
                ElementsAre("SystemCreationClassName", "SystemName", "CreationClassName", "DeviceID", "Vendor"));
}

TEST(BuiltInSchema, TheAdapterIndicationDerivesFromTheBrokersProcessIndication) {
    const Schema& schema = Schema::builtIn();
    // The indication class is concrete, lives in the indication MOF, and reaches CIM_Indication
    // through CIM_ProcessIndication, so isA follows more than one level.
    const ClassDecl& cls = builtInClass("NEXA_AdapterIndication");
    EXPECT_TRUE(cls.isIndication);
    EXPECT_FALSE(cls.isAbstract);
    EXPECT_EQ(cls.file, "mof/NEXA_Indication.mof");
    EXPECT_TRUE(schema.isA(cls.name, "CIM_ProcessIndication"));
    EXPECT_TRUE(schema.isA(cls.name, "CIM_Indication"));
    // Exact order here: the three system and class keys, with no instance key.
    EXPECT_THAT(names(schema.keys(cls)), ElementsAre("SystemCreationClassName", "SystemName", "CreationClassName"));
    const PropertyCase cases[] = {
        {"NEXA_AdapterIndication", "IpAddress", CimType::String, false},
        {"NEXA_AdapterIndication", "AdapterName", CimType::String, false},
        {"NEXA_AdapterIndication", "EventID", CimType::Uint32, false},
        {"NEXA_AdapterIndication", "IndicationTime", CimType::DateTime, false},
    };
    for (const PropertyCase& c : cases) {
        const PropertyDecl* p = schema.findProperty(cls, c.property);
        ASSERT_NE(p, nullptr) << c.property;
        // Compares the enum values directly, since the cases above already print names for type
        // mismatches.
        EXPECT_EQ(p->type, c.type) << c.property;
    }
    // The DMTF classes are every broker's own: only the embedded broker reads
    // its stand-ins, which are not among the schema files of mof/.
    for (const char* dmtf : {"CIM_Indication", "CIM_ProcessIndication"}) {
        EXPECT_TRUE(builtInClass(dmtf).isAbstract) << dmtf;
        // rfind(prefix, 0) can only match at position 0, so it returns 0 exactly when the file
        // path starts with "broker/dmtf/", and npos otherwise.
        EXPECT_EQ(builtInClass(dmtf).file.rfind("broker/dmtf/", 0), 0u) << dmtf;
    }
}

TEST(BuiltInSchema, LookupsIgnoreLetterCase) {
    const Schema& schema = Schema::builtIn();
    // Lookups ignore letter case but return the declared spelling, for classes, for properties and
    // inside isA.
    const ClassDecl* cls = schema.findClass("nexa_fcadapter");
    ASSERT_NE(cls, nullptr);
    EXPECT_EQ(cls->name, "NEXA_FCAdapter");
    EXPECT_EQ(cls->file, "mof/NEXA_Adapters.mof");
    const PropertyDecl* p = schema.findProperty(*cls, "PORTSPEED");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->name, "PortSpeed");
    EXPECT_NE(schema.findProperty(*cls, "deviceid"), nullptr);
    EXPECT_TRUE(schema.isA("nexa_fcadapter", "Nexa_ScsiAdapter"));
}

TEST(BuiltInSchema, EveryRegisteredClassIsAConcreteSchemaClass) {
    // Cross-checks two source files against the schema: each provider registration block and each
    // capability ClassName must name the same set of concrete classes.
    const std::string reg = readSourceFile("mof/nexa_providers.reg");
    // Matches "[Cls] provider: Name location: Lib" with any whitespace between the parts. Group 1
    // is the class, 2 the provider and 3 the location. A block not in this shape is skipped
    // without a failure.
    const std::regex block(R"(\[(\w+)\]\s*provider:\s*(\w+)\s*location:\s*(\w+))");
    std::set<std::string> registered;
    for (auto it = std::sregex_iterator(reg.begin(), reg.end(), block); it != std::sregex_iterator(); ++it) {
        const std::string cls = (*it)[1];
        registered.insert(cls);
        // For example, "[NEXA_FCAdapter] provider: NEXA_FCAdapter location: nexa_providers" passes
        // both checks, because groups 1 and 2 are equal and group 3 is the library name.
        EXPECT_EQ((*it)[2], cls) << "the provider name must be the class name";
        EXPECT_EQ((*it)[3], "nexa_providers");
        const ClassDecl* decl = Schema::builtIn().findClass(cls);
        // ASSERT inside the loop ends the test at the first registered name that the schema lacks,
        // since decl is dereferenced next.
        ASSERT_NE(decl, nullptr) << cls;
        EXPECT_FALSE(decl->isAbstract) << cls;
    }
    // Guards against a pattern that matches nothing, which would let every check in the loop pass
    // without running.
    EXPECT_FALSE(registered.empty());

    const std::string mof = readSourceFile("mof/registration/NEXA_Registration.mof");
    // The re delimiter is needed because the pattern contains `)"`, which would end a plain R"(
    // literal early.
    const std::regex capability(R"re(ClassName\s*=\s*"(\w+)")re");
    std::set<std::string> capabilities;
    for (auto it = std::sregex_iterator(mof.begin(), mof.end(), capability); it != std::sregex_iterator(); ++it)
        capabilities.insert((*it)[1]);
    // Set comparison: order and repeats do not matter, but every capability must be registered and
    // every registered class must have a capability.
    EXPECT_EQ(capabilities, registered);
}

constexpr const char* kBase = R"(
[Abstract] class T_Base {
    [Key] string Id;
    string Label;
};
[Association] class T_Link {
    [Key] T_Base REF Left;
    [Key] T_Base REF Right;
};
)";

// Returned by value, so each test or case gets its own schema and no parse leaks into another.
Schema baseSchema() {
    Schema schema;
    schema.parse(kBase, "base.mof");
    return schema;
}

TEST(MofReader, ReadsMethodsReferencesAndQualifiers) {
    Schema schema = baseSchema();
    schema.parse(R"(// comment
#pragma namespace("root/cimv2")
Qualifier UnknownFlag : boolean = false, Scope(class);
Qualifier ValueMapLike : string[], Scope(class);
Qualifier Weight : uint32, Scope(class);
/* a block
   comment */
[Description("Line one "
             "line two"), Version("1.0"), UnknownFlag, ValueMapLike{"1", "2"}, Weight(3)]
class T_Derived : t_base {
    [Override("Label")] string label;
    char16 Letter;
    real64 Ratio;
    datetime Stamp;
    sint8 Small[];
    uint8 GetAdapterEvents([IN] uint64 Signature, [IN, Required] string AdapterName,
                           [IN(false), OUT] string Events[]);
};
[Indication] class T_Event { string What; };
class T_DerivedLink : T_Link {
    [Override("Left")] T_Derived REF Left;
};
)",
                 "more.mof");
    const ClassDecl* derived = schema.findClass("T_DERIVED");
    ASSERT_NE(derived, nullptr);
    // The superclass is stored with its declared spelling, T_Base, even though the text writes
    // t_base.
    EXPECT_EQ(derived->superclass, "T_Base");
    EXPECT_EQ(derived->line, 10);
    EXPECT_FALSE(derived->isAbstract);
    // The override takes the inherited Label's place after Id but keeps its own spelling, label,
    // and the new properties follow in declaration order.
    EXPECT_THAT(names(schema.properties(*derived)), ElementsAre("Id", "label", "Letter", "Ratio", "Stamp", "Small"));
    EXPECT_THAT(names(schema.keys(*derived)), ElementsAre("Id"));
    EXPECT_TRUE(schema.findProperty(*derived, "small")->isArray);

    // Methods are looked up without regard to case, like classes and properties.
    const MethodDecl* m = schema.findMethod(*derived, "getadapterevents");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->returnType, CimType::Uint8);
    ASSERT_EQ(m->parameters.size(), 3u);
    EXPECT_EQ(m->parameters[0].type, CimType::Uint64);
    EXPECT_TRUE(m->parameters[0].in);
    EXPECT_FALSE(m->parameters[0].out);
    // A parameter without Required reads false, and IN(false) together with OUT gives an
    // output-only parameter.
    EXPECT_FALSE(m->parameters[0].required);
    EXPECT_TRUE(m->parameters[1].required);
    EXPECT_FALSE(m->parameters[2].in);
    EXPECT_TRUE(m->parameters[2].out);
    EXPECT_TRUE(m->parameters[2].isArray);

    EXPECT_TRUE(schema.findClass("T_Event")->isIndication);
    const ClassDecl* link = schema.findClass("T_DerivedLink");
    EXPECT_TRUE(link->isAssociation);
    const PropertyDecl* left = schema.findProperty(*link, "Left");
    // The overriding reference narrows the target to T_Derived and stays a key although its own
    // declaration has no Key qualifier.
    EXPECT_EQ(left->referenceClass, "T_Derived");
    EXPECT_TRUE(left->isKey);
    // Key order still follows the base association, with the override keeping Left's place.
    EXPECT_THAT(names(schema.keys(*link)), ElementsAre("Left", "Right"));
}

// What describe shows: each Description, and the qualifiers the model has no
// field for as they are written; an override without its own Description
// keeps the one it overrides.
TEST(MofReader, KeepsDescriptionsAndTheOtherQualifiersAsWritten) {
    Schema schema = baseSchema();
    schema.parse(R"(class T_DocBase : T_Base { [Description("Shown to people.")] string Shown; };
[Description("A \"quoted\" class."), Version("1.0")]
class T_Doc : T_DocBase {
    [Override("Shown")] string Shown;
    [Description("Size of the disk."), Units("bytes")] uint64 Size;
    [ValueMap{"0", "1"}, Values{"passed", "failed"}, MaxLen(16)] uint8 Health;
    [Description("Reads the log.")]
    uint8 Read([IN, Required, Description("From when.")] string StartTime, [IN, Required(false)] string Other);
};
)",
                 "doc.mof");
    const ClassDecl* cls = schema.findClass("T_Doc");
    ASSERT_NE(cls, nullptr);
    // Escaped quotes inside the literal come back unescaped in the description.
    EXPECT_EQ(cls->doc.description, "A \"quoted\" class.");
    // Version does not appear in the kept qualifiers, so the class keeps none.
    EXPECT_THAT(cls->doc.qualifiers, ElementsAre());
    // The override of Shown has no Description of its own, so it keeps the text of the property it
    // overrides.
    EXPECT_EQ(schema.findProperty(*cls, "Shown")->doc.description, "Shown to people.");
    EXPECT_EQ(schema.findProperty(*cls, "Size")->doc.description, "Size of the disk.");
    // Qualifiers are kept as written text, quotes and parentheses included.
    EXPECT_THAT(schema.findProperty(*cls, "Size")->doc.qualifiers, ElementsAre("Units(\"bytes\")"));
    EXPECT_EQ(schema.findProperty(*cls, "Health")->doc.description, "");
    EXPECT_THAT(schema.findProperty(*cls, "Health")->doc.qualifiers,
                ElementsAre("ValueMap{\"0\", \"1\"}", "Values{\"passed\", \"failed\"}", "MaxLen(16)"));
    const MethodDecl* read = schema.findMethod(*cls, "Read");
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->doc.description, "Reads the log.");
    EXPECT_EQ(read->parameters[0].doc.description, "From when.");
    // IN is not kept here while Required is, written bare, and Required(false) below is kept as
    // written too.
    EXPECT_THAT(read->parameters[0].doc.qualifiers, ElementsAre("Required"));
    EXPECT_THAT(read->parameters[1].doc.qualifiers, ElementsAre("Required(false)"));
}

TEST(MofReader, DottedNamesArePropertiesOnlyWhereTheClassQualifierSaysSo) {
    Schema schema = baseSchema();
    // DottedProperties names the type that dotted names take. Notes shows that a qualifier with an
    // array default is accepted.
    schema.parse(R"(
Qualifier DottedProperties : string = null, Scope(class), Flavor(EnableOverride, ToSubclass);
Qualifier Notes : string[] = {"a", "b"}, Scope(class, property);
[DottedProperties("sint64"), Notes{"x"}] class T_Readings : T_Base {
    datetime Taken;
};
class T_MoreReadings : T_Readings {};
class T_Plain : T_Base {};
)",
                 "dotted.mof");
    struct Case {
        const char* cls;
        const char* property;
        bool found;
    };
    const Case cases[] = {
        {"T_Readings", "DriveTemperature.Value", true},
        {"T_Readings", "health_status.worst", true},
        {"T_MoreReadings", "DriveTemperature.Threshold", true},
        {"T_Plain", "DriveTemperature.Value", false},
        {"T_Readings", "DriveTemperature", false},
        {"T_Readings", "DriveTemperature.Value.Raw", false},
        {"T_Readings", ".Value", false},
        {"T_Readings", "DriveTemperature.", false},
        {"T_Readings", "2nd.Value", false},
        {"T_Readings", "Drive Temperature.Value", false},
    };
    for (const Case& c : cases) {
        // Each case class is declared above, so the dereference of findClass is never on null.
        const PropertyDecl* p = schema.findProperty(*schema.findClass(c.cls), c.property);
        EXPECT_EQ(p != nullptr, c.found) << c.cls << "." << c.property;
        if (p == nullptr) continue;
        // A resolved dotted name takes the type named by the qualifier, here sint64, and is never
        // a key or an array.
        EXPECT_EQ(p->type, CimType::Sint64) << c.cls << "." << c.property;
        EXPECT_FALSE(p->isKey);
        EXPECT_FALSE(p->isArray);
    }
    // Declared names keep their own declarations.
    EXPECT_EQ(schema.findProperty(*schema.findClass("T_Readings"), "Taken")->type, CimType::DateTime);
    EXPECT_EQ(schema.findProperty(*schema.findClass("T_Readings"), "Id")->type, CimType::String);
    // Dotted names are accepted, not declared: the class's property list has none.
    EXPECT_THAT(names(schema.properties(*schema.findClass("T_MoreReadings"))), ElementsAre("Id", "Label", "Taken"));
}

// One refused text, with the line and message expected in the error.
struct MalformedCase {
    const char* mof;
    int line;
    const char* message;
};

TEST(MofReader, RefusesTextOutsideTheSubset) {
    const MalformedCase cases[] = {
        {"class T_A {\n  uint32 Foo\n  string Bar;\n};", 2, "expected ';' after property Foo, found 'string'"},
        {"class T_A : T_Nothing {\n};", 1, "unknown superclass T_Nothing of class T_A"},
        {"class T_A {\n};\nclass t_a {\n};", 3, "duplicate class t_a (first declared at bad.mof:1)"},
        {"class T_A : T_Base {\n};\n\nclass T_Base {};", 4, "duplicate class T_Base (first declared at base.mof:2)"},
        {"class T_A {\n  string Foo;\n  uint8 FOO;\n};", 3, "duplicate declaration of FOO in class T_A"},
        {"class T_A {\n  uint128 Foo;\n};", 2, "unknown type uint128"},
        {"class T_A {\n  uint32 Foo = 5;\n};", 2, "default values are not supported (property Foo)"},
        {"class T_A {\n  uint32 Foo[4];\n};", 2, "fixed-size arrays are not supported (property Foo)"},
        {"class T_A {\n  T_Base REF Other;\n};", 2, "reference Other is only allowed in an association class"},
        {"[Association] class T_A {\n  T_Gone REF Other;\n};", 2, "unknown class T_Gone in reference"},
        {"class T_A : T_Base {\n  [Override(\"Label\")] uint32 Label;\n};", 2,
         "property Label redeclares an inherited property with a different type"},
        {"[Association] class T_A : T_Link {\n  [Override(\"Left\")] T_Link REF Left;\n};", 2,
         "reference Left must refer to T_Base or a subclass of it"},
        // What real MOF compilers refuse too.
        {"class T_A : T_Base {\n  string Label;\n};", 2,
         "property Label redeclares an inherited property without Override(\"Label\")"},
        {"class T_A : T_Base {\n  [Override(\"Label\")] string Name;\n};", 2,
         "property Name overrides nothing: no superclass declares it"},
        {"class T_A : T_Base {\n  [Override(\"Id\")] string Label;\n};", 2,
         "property Label names Id in its Override qualifier"},
        {"class T_A : T_Base {\n  [Key] string Serial;\n};", 2,
         "class T_A adds key Serial below T_Base, which has keys already"},
        {"[Hidden] class T_A {};", 1, "qualifier Hidden is used before a qualifier declaration of it"},
        {"class T_A {\n  [Key] string Ids[];\n};", 2, "array property Ids cannot be a key"},
        {"[Key] class T_A {\n};", 1, "qualifier Key is not allowed on a class"},
        {"class T_A {\n  [In] string Foo;\n};", 2, "qualifier In is not allowed on a property"},
        {"[Description(42)] class T_A {};", 1, "qualifier Description expects a string value"},
        {"[Abstract(\"yes\")] class T_A {};", 1, "qualifier Abstract expects a boolean value"},
        {"[Abstract, abstract] class T_A {};", 1, "duplicate qualifier abstract"},
        {"[Key : ToSubclass] class T_A {};", 1, "qualifier flavors are not supported (qualifier Key)"},
        {"class T_A {\n  uint8 Do([IN] string A,\n     [IN] string a);\n};", 3, "duplicate parameter a in method Do"},
        {"class T_A {\n  uint8 Do(string A;\n};", 2, "expected ')' after the parameters of method Do, found ';'"},
        {"class T_A {\n  uint8 Do([IN(false)] string A);\n};", 2, "parameter A is neither input nor output"},
        {"class T_A {\n  string Foo;\n", 2, "unexpected end of file in class T_A: expected '}'"},
        {"class T_A {\n  string Foo;\nclass T_B {};", 3, "expected '}' to close class T_A before the next class"},
        {"class T_A {\n}", 2, "expected ';' after the body of class T_A, found end of file"},
        {"instance of T_Base {\n  Id = \"x\";\n};", 1, "instance declarations are not supported"},
        {"\n#include \"other.mof\"\n", 2, "unsupported directive '#include'"},
        {"/* open\n\nclass T_A {};", 1, "unterminated comment"},
        {"[Description(\"open\n)] class T_A {};", 1, "unterminated string literal"},
        {"class T_A {\n  string @Foo;\n};", 2, "unexpected character '@'"},
        {"class {\n};", 1, "expected a class name after 'class', found '{'"},
        {"Qualifier DottedProperties : string = null, Scope(class);\n[DottedProperties] class T_A {};", 2, "qualifier DottedProperties expects a string value"},
        {"Qualifier DottedProperties : string = null, Scope(class);\n[DottedProperties(\"sint65\")] class T_A {};", 2,
         "qualifier DottedProperties names unknown type sint65"},
        {"Qualifier DottedProperties : string = null, Scope(class);\nclass T_A {\n  [DottedProperties(\"sint64\")] string Foo;\n};", 3,
         "qualifier DottedProperties is not allowed on a property"},
        {"Qualifier Q : sint65;", 1, "unknown type sint65"},
        {"Qualifier Q string;", 1, "expected ':' after qualifier Q, found 'string'"},
        {"Qualifier Q : string, Reach(class);", 1, "expected Scope or Flavor in qualifier Q, found 'Reach'"},
        {"Qualifier Q : string, Scope(class)\nclass T_A {};", 1, "expected ';' after qualifier Q, found 'class'"},
        {"[Abstract] Qualifier Q : string;", 1, "a qualifier declaration takes no qualifiers"},
    };
    for (const MalformedCase& c : cases) {
        // A fresh schema for each case, so a text that is wrongly accepted cannot make a later
        // duplicate check fail.
        Schema schema = baseSchema();
        try {
            schema.parse(c.mof, "bad.mof");
            // ADD_FAILURE records the failure and lets the loop go on. An exception other than
            // SchemaError escapes and fails the test.
            ADD_FAILURE() << "accepted: " << c.mof;
        } catch (const SchemaError& e) {
            // e.what() is a const char*, and comparing it with a std::string uses operator==, so
            // the contents are compared, not the pointers.
            EXPECT_EQ(e.what(), "bad.mof:" + std::to_string(c.line) + ": " + c.message) << c.mof;
            EXPECT_EQ(e.file(), "bad.mof");
            EXPECT_EQ(e.line(), c.line);
        }
    }
}

TEST(MofReader, FailedParseLeavesTheSchemaUnchanged) {
    Schema schema = baseSchema();
    // T_Good comes before the error in the same text, yet is not kept: parse is all or nothing.
    EXPECT_THROW(schema.parse("class T_Good : T_Base {};\nclass T_Bad : T_Missing {};", "bad.mof"), SchemaError);
    EXPECT_EQ(schema.findClass("T_Good"), nullptr);
    // Parsing T_Good again succeeds, so the failed parse left no duplicate behind.
    EXPECT_NO_THROW(schema.parse("class T_Good : T_Base {};", "good.mof"));
}

TEST(MofReader, ParseFileNamesTheMissingFile) {
    Schema schema;
    // The inner catch checks that the message names the path, then rethrows so that EXPECT_THROW
    // still sees a SchemaError.
    EXPECT_THROW(
        {
            try {
                schema.parseFile("no-such-dir/none.mof");
            } catch (const SchemaError& e) {
                EXPECT_THAT(e.what(), HasSubstr("no-such-dir/none.mof"));
                throw;
            }
        },
        SchemaError);
    // The same schema still works after the failed parseFile, and the core MOF must parse on its
    // own into an otherwise empty schema.
    schema.parseFile(std::string(NEXA_SOURCE_DIR) + "/mof/NEXA_Core.mof");
    EXPECT_NE(schema.findClass("NEXA_LogicalDevice"), nullptr);
}

}  // namespace
}  // namespace nexa::broker
