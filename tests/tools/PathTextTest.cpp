// Object paths as users type them, and property lists.

#include "tools/nexa-cim/PathText.h"
#include "tools/nexa-cim/PropertyNames.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

namespace nexa::tool {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;

// expected is the broker's toString of the parsed path, so each case also fixes the normalised
// form.
struct PathCase {
    const char* text;
    const char* expected;  // the path as the broker prints it
};

TEST(PathText, ReadsWhatWbemClientsPrint) {
    // Any host part is dropped, whatever scheme, user or port it carries, and only the namespace
    // and the class path are kept. A leading '/' with an empty namespace before ':' gives a path
    // without a namespace. Single-quoted values are printed double-quoted, with inner double
    // quotes escaped and \' reduced to a plain quote. Blanks and a newline around the text are
    // trimmed, and boolean key values print in upper case.
    const PathCase cases[] = {
        {R"(NEXA_FCAdapter.DeviceID="hyhba1")", R"(NEXA_FCAdapter.DeviceID="hyhba1")"},
        {R"(root/cimv2:NEXA_FCAdapter.DeviceID="hyhba1")", R"(root/cimv2:NEXA_FCAdapter.DeviceID="hyhba1")"},
        {R"(127.0.0.1:5988/root/cimv2:NEXA_FCAdapter.DeviceID="hyhba1")", R"(root/cimv2:NEXA_FCAdapter.DeviceID="hyhba1")"},
        {R"(http://host.example.com:5988/root/cimv2:NEXA_FCAdapter.DeviceID="a:b")",
         R"(root/cimv2:NEXA_FCAdapter.DeviceID="a:b")"},
        {R"(https://user@host:5989/root/cimv2:NEXA_Service)", "root/cimv2:NEXA_Service"},
        {R"(//host/root/cimv2:NEXA_Service)", "root/cimv2:NEXA_Service"},
        {R"(localhost.localdomain/root/cimv2:NEXA_Service)", "root/cimv2:NEXA_Service"},
        // Without a host, as pywbem prints a path: the namespace behind one '/', or none.
        {R"(/root/cimv2:NEXA_FCAdapter.DeviceID="a:b")", R"(root/cimv2:NEXA_FCAdapter.DeviceID="a:b")"},
        {"/root/cimv2:NEXA_Service", "root/cimv2:NEXA_Service"},
        {R"(/:NEXA_FCAdapter.DeviceID="hyhba1")", R"(NEXA_FCAdapter.DeviceID="hyhba1")"},
        {"/:NEXA_Service", "NEXA_Service"},
        {"NEXA_FCAdapter.DeviceID='hyhba1',SystemName='h'", R"(NEXA_FCAdapter.DeviceID="hyhba1",SystemName="h")"},
        {R"(NEXA_FCAdapter.DeviceID='say "hi" \'x\'')", R"(NEXA_FCAdapter.DeviceID="say \"hi\" 'x'")"},
        {" NEXA_FCAdapter.DeviceID=\"hyhba1\" \n", R"(NEXA_FCAdapter.DeviceID="hyhba1")"},
        {"NEXA_X.Index=12,Flag=true", "NEXA_X.Index=12,Flag=TRUE"},
    };
    // Every case is compared through toString, so equal paths must print identically.
    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseUserPath(c.text).toString(), c.expected);
    }
}

struct RefusedCase {
    const char* text;
    // A fragment the exception text must contain, not the whole message.
    const char* message;
};

// Each refusal is a std::invalid_argument naming a malformed object path, with a hint on what to
// change: the column of a stray blank, the quoting a shell needs, the quote that closes a value,
// or where the namespace belongs.
TEST(PathText, SaysWhatToChange) {
    const RefusedCase cases[] = {
        {R"(NEXA_FCAdapter.DeviceID = "hyhba1")", "at column 24: a blank outside a quoted value; remove it"},
        {R"(NEXA_FCAdapter.DeviceID=hyhba1)",
         R"(value 'hyhba1' must be quoted: DeviceID="hyhba1" (in a shell, put the whole path in single quotes))"},
        {"NEXA_FCAdapter.DeviceID='hyhba1", "unterminated quoted value of key DeviceID; close it with '"},
        {R"(http://host:5988:NEXA_FCAdapter.DeviceID="x")", "name the namespace after the host"},
        {R"(NEXA FCAdapter)", "a blank in the class name; remove it"},
        {"/root/:NEXA_Service", "empty namespace segment before ':'"},
        {R"(NEXA_FCAdapter.DeviceID="x"SystemName="y")", "expected ',' between keys"},
    };
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            parseUserPath(c.text);
            // Reached only when parseUserPath accepted text it should have refused.
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_THAT(e.what(), HasSubstr("malformed object path"));
            EXPECT_THAT(e.what(), HasSubstr(c.message));
        }
    }
}

// keyProblems returns an empty string when every key is present, matched without case. Otherwise
// the text starts with the class's keys. Then come the names that are not keys, in the order the
// path gives them, and then the keys the path lacks, in the order of the key list.
TEST(PathText, NamesMissingAndUnknownKeys) {
    const broker::Schema& schema = broker::Schema::builtIn();
    const broker::ClassDecl& adapter = *schema.findClass("NEXA_FCAdapter");
    const std::string keys =
        "NEXA_FCAdapter has the keys SystemCreationClassName, SystemName, CreationClassName, DeviceID";
    struct Case {
        const char* path;
        std::string problems;
    };
    const Case cases[] = {
        {R"(NEXA_FCAdapter.SystemCreationClassName="a",SystemName="b",CreationClassName="c",DeviceID="d")", ""},
        {R"(NEXA_FCAdapter.systemcreationclassname="a",SystemName="b",CreationClassName="c",DeviceID="d")", ""},
        {R"(NEXA_FCAdapter.Name="hyhba1")",
         keys + "; Name is none of them; the path lacks SystemCreationClassName, SystemName, CreationClassName, DeviceID"},
        {R"(NEXA_FCAdapter.DeviceID="hyhba1",SystemName="b")",
         keys + "; the path lacks SystemCreationClassName, CreationClassName"},
        {R"(NEXA_FCAdapter.SystemCreationClassName="a",SystemName="b",CreationClassName="c",DeviceID="d",Nme="x",Id="y")",
         keys + "; Nme, Id are none of them"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // The path is parsed as a user would type it, and then checked against the built-in class.
        EXPECT_EQ(keyProblems(parseUserPath(c.path), adapter, schema), c.problems);
    }
}

// propertyNames splits every argument on commas and trims blanks and tabs. It drops empty names
// from all arguments, so input made only of commas and blanks yields an empty list.
TEST(PropertyNames, TrimsBlanksAndSkipsEmptyNames) {
    EXPECT_THAT(propertyNames({"PortSpeed, Model", " Name ,\t,", ""}), ElementsAre("PortSpeed", "Model", "Name"));
    EXPECT_THAT(propertyNames({",", " , "}), testing::IsEmpty());
}

// undeclaredProperties keeps the names that none of the given classes declares. The names are
// compared without case and returned in the caller's order and spelling.
TEST(PropertyNames, UndeclaredNamesInTheOrderGiven) {
    const broker::Schema& schema = broker::Schema::builtIn();
    const broker::ClassDecl* adapter = schema.findClass("NEXA_FCAdapter");
    const broker::ClassDecl* stats = schema.findClass("NEXA_FCAdapterStats");
    // Letter case does not count; a name of either class is declared.
    EXPECT_THAT(undeclaredProperties({"Modle", "portspeed", "TxFrames", "Name"}, {adapter}, schema),
                ElementsAre("Modle", "TxFrames"));
    EXPECT_THAT(undeclaredProperties({"Modle", "TxFrames"}, {adapter, stats}, schema), ElementsAre("Modle"));
}

// A small schema shows which associations count: those that refer to the
// class, an ancestor or a subclass, narrowed to one class and its subclasses.
TEST(PropertyNames, RolesOfTheAssociationsThatReachTheClass) {
    // T_HoldsDisk narrows Held to T_Disk. T_Uses reaches T_Disk and T_Other, and T_Elsewhere
    // reaches T_Other only.
    broker::Schema schema;
    schema.parse(R"(class T_Base { [Key] string Id; };
class T_Disk : T_Base { };
class T_Other { [Key] string Id; };
[Association] class T_Holds { [Key] T_Base REF Holder; [Key] T_Base REF Held; };
[Association] class T_HoldsDisk : T_Holds { [Override("Held")] T_Disk REF Held; };
[Association] class T_Uses { [Key] T_Disk REF User; [Key] T_Other REF Used; };
[Association] class T_Elsewhere { [Key] T_Other REF Left; [Key] T_Other REF Right; };
)",
                 "roles.mof");
    const broker::ClassDecl& base = *schema.findClass("T_Base");
    const broker::ClassDecl& disk = *schema.findClass("T_Disk");
    // Roles come back sorted by name, and the overridden Held appears once. All roles of a
    // reaching association are listed, even the role that points at another class, such as Used.
    EXPECT_THAT(associationRoles(schema, disk, ""), ElementsAre("Held", "Holder", "Used", "User"));
    // T_Uses refers to a subclass of T_Base: a T_Base path may name a disk.
    EXPECT_THAT(associationRoles(schema, base, ""), ElementsAre("Held", "Holder", "Used", "User"));
    // T_Other is reached by T_Uses and T_Elsewhere but not by the T_Base associations, so only
    // their four roles appear.
    EXPECT_THAT(associationRoles(schema, *schema.findClass("T_Other"), ""), ElementsAre("Left", "Right", "Used", "User"));
    // The third argument keeps the named association and its subclasses. T_Holds brings
    // T_HoldsDisk, which adds no new role, and T_Elsewhere does not reach a disk, so it yields no
    // roles.
    EXPECT_THAT(associationRoles(schema, disk, "T_Uses"), ElementsAre("Used", "User"));
    EXPECT_THAT(associationRoles(schema, disk, "T_Holds"), ElementsAre("Held", "Holder"));
    EXPECT_THAT(associationRoles(schema, disk, "T_Elsewhere"), ElementsAre());
}

}  // namespace
}  // namespace nexa::tool
