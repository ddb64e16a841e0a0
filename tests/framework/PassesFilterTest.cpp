// The key predicates every producer and association provider filters with.

#include <gtest/gtest.h>

#include "InProcess.h"
#include "framework/SimpleInstanceMI.h"

namespace {

using kelInt::CmpiData;
using kelInt::CmpiObjectPath;

// Builds a NEXA_TestElement path in root/cimv2 with a CreationClassName key and, when name is
// non-null, a Name key. element(nullptr) yields a filter that lacks Name.
CmpiObjectPath element(const char* name) {
    CmpiObjectPath path("root/cimv2", "NEXA_TestElement");
    path.setKey("CreationClassName", CmpiData("NEXA_TestElement"));
    if (name != nullptr) path.setKey("Name", CmpiData(name));
    return path;
}

// The three-argument form matches a value against one named key of the filter, ignoring letter
// case. "element1x" and "element" fail against "Element1", so the whole text must match. A missing
// filter passes anything, and a filter without the key or a null value fails.
TEST(PassesFilter, ValueAgainstOneKeyOfTheFilter) {
    nexa::test::InProcess request;
    request.run([](const kelInt::CmpiBroker&, const kelInt::CmpiContext&) {
        const CmpiObjectPath filter = element("Element1");
        const CmpiObjectPath noName = element(nullptr);
        struct Case {
            const char* value;
            // Null stands for "no filter".
            const CmpiObjectPath* filter;
            bool passes;
        } cases[] = {
            {"element1", &filter, true},    // letter case does not matter
            {"ELEMENT1", &filter, true},
            {"element1x", &filter, false},  // one character more
            {"element", &filter, false},
            {"anything", nullptr, true},    // no filter
            {"element1", &noName, false},   // the filter lacks the key
            {nullptr, &filter, false},
        };
        for (const Case& c : cases) {
            EXPECT_EQ(SimpleInstanceMI::passesFilter(c.value, c.filter, "Name"), c.passes)
                << (c.value ? c.value : "(null)");
        }
        // The value may also be a std::string, a CmpiString, an object path or an instance. For
        // the last two the Name key is what is compared: element2 fails against Element1.
        EXPECT_TRUE(SimpleInstanceMI::passesFilter(std::string("element1"), &filter, "Name"));
        EXPECT_TRUE(SimpleInstanceMI::passesFilter(kelInt::CmpiString("ELEMENT1"), &filter, "Name"));
        EXPECT_TRUE(SimpleInstanceMI::passesFilter(element("element1"), &filter, "Name"));
        EXPECT_TRUE(SimpleInstanceMI::passesFilter(element("element1"), nullptr, "Name"));
        EXPECT_FALSE(SimpleInstanceMI::passesFilter(element("element2"), &filter, "Name"));
        EXPECT_TRUE(SimpleInstanceMI::passesFilter(kelInt::CmpiInstance(element("element1")), &filter, "Name"));
    });
}

// The two-argument form requires each key of the path to be present in the filter and equal to it
// there. Keys only the filter has are ignored, so a keyless path always passes.
TEST(PassesFilter, AllKeysOfAPath) {
    nexa::test::InProcess request;
    request.run([](const kelInt::CmpiBroker&, const kelInt::CmpiContext&) {
        const CmpiObjectPath filter = element("element1");
        const CmpiObjectPath keyless("root/cimv2", "NEXA_TestElement");
        CmpiObjectPath onlyName("root/cimv2", "NEXA_TestElement");
        onlyName.setKey("Name", CmpiData("element1"));

        EXPECT_TRUE(SimpleInstanceMI::passesFilter(keyless, &filter));          // no keys: passes
        EXPECT_TRUE(SimpleInstanceMI::passesFilter(onlyName, &filter));         // the filter has more keys
        EXPECT_TRUE(SimpleInstanceMI::passesFilter(element("element1"), &filter));
        EXPECT_FALSE(SimpleInstanceMI::passesFilter(element("element2"), &filter));
        // Compared as CMPI data, so letter case counts here.
        EXPECT_FALSE(SimpleInstanceMI::passesFilter(element("ELEMENT1"), &filter));
        // With onlyName as the filter, the path's CreationClassName has nothing to match, so it
        // fails.
        EXPECT_FALSE(SimpleInstanceMI::passesFilter(element("element1"), &onlyName));  // the filter lacks a key
        EXPECT_TRUE(SimpleInstanceMI::passesFilter(element("element1"), nullptr));
        EXPECT_TRUE(SimpleInstanceMI::passesFilter(kelInt::CmpiInstance(element("element1")), &filter));
    });
}

TEST(CmpiData, ComparesAsCimValues) {
    nexa::test::InProcess request;
    request.run([](const kelInt::CmpiBroker&, const kelInt::CmpiContext&) {
        // Numbers by value whatever their width, as clients send keys as uint64.
        EXPECT_EQ(CmpiData(static_cast<CMPIUint16>(5)), CmpiData(static_cast<CMPIUint64>(5)));
        // Values compare, not bit patterns: -1 differs from 18446744073709551615, the all-ones
        // uint64.
        EXPECT_NE(CmpiData(static_cast<CMPISint32>(-1)), CmpiData(~static_cast<CMPIUint64>(0)));
        // A number and its text never compare equal.
        EXPECT_NE(CmpiData(static_cast<CMPIUint32>(5)), CmpiData("5"));
        // Text built here and text the broker holds.
        EXPECT_EQ(CmpiData("abc"), CmpiData(kelInt::CmpiString("abc")));
        EXPECT_NE(CmpiData("abc"), CmpiData("ABC"));
        // References: class and keys; namespace and key order do not matter.
        CmpiObjectPath reordered("root/other", "nexa_testelement");
        reordered.setKey("Name", CmpiData("element1"));
        reordered.setKey("CreationClassName", CmpiData("NEXA_TestElement"));
        EXPECT_EQ(CmpiData(element("element1")), CmpiData(reordered));
        EXPECT_NE(CmpiData(element("element1")), CmpiData(element("element2")));
        // An absent key equals nothing but another absent key.
        const CmpiData absent = element("element1").getKey("Missing");
        EXPECT_TRUE(absent.isNotFound());
        EXPECT_NE(absent, CmpiData(""));
        EXPECT_EQ(absent, element("element2").getKey("Missing"));
    });
}

// OpenPegasus, and so the embedded broker, hands an empty string key as a
// null string with the key bit.
TEST(CmpiData, AnEmptyStringKeyThatArrivesNullIsTheEmptyString) {
    nexa::test::InProcess request;
    request.run([](const kelInt::CmpiBroker&, const kelInt::CmpiContext&) {
        const CmpiObjectPath empty = element("");
        CMPIStatus rc{CMPI_RC_OK, nullptr};
        // Reads the key through the raw CMPI function table to confirm that the broker really
        // reports null plus the key bit, so the checks below exercise the wrapper's conversion.
        const CMPIData raw = empty.getEnc()->ft->getKey(empty.getEnc(), "Name", &rc);
        EXPECT_EQ(raw.type, CMPI_string);
        EXPECT_EQ(raw.state, CMPI_keyValue | CMPI_nullValue);

        // Through CmpiData that key reads as non-null, found, empty text, both as a std::string
        // and as a CmpiString.
        const CmpiData key = empty.getKey("Name");
        EXPECT_FALSE(key.isNullValue());
        EXPECT_FALSE(key.isNotFound());
        EXPECT_EQ(key.str(), "");
        EXPECT_STREQ(static_cast<kelInt::CmpiString>(key).charPtr(), "");
        EXPECT_EQ(key, CmpiData(""));
        EXPECT_NE(key, CmpiData("x"));

        // Only a string or chars key, flagged key and null but not not-found, counts as empty
        // text. A null without the key bit, an absent key or a null number key stay null.
        struct Case {
            const char* what;
            CMPIType type;
            CMPIValueState state;
            bool isEmptyText;
        } cases[] = {
            {"string key", CMPI_string, CMPI_keyValue | CMPI_nullValue, true},
            {"chars key", CMPI_chars, CMPI_keyValue | CMPI_nullValue, true},
            {"null string, no key bit", CMPI_string, CMPI_nullValue, false},
            {"absent key", CMPI_string, CMPI_keyValue | CMPI_nullValue | CMPI_notFound, false},
            {"null number key", CMPI_uint32, CMPI_keyValue | CMPI_nullValue, false},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            // Zero-initialised, so only type and state vary between cases.
            CMPIData data{};
            data.type = c.type;
            data.state = c.state;
            EXPECT_EQ(CmpiData(data) == CmpiData(""), c.isEmptyText);
            EXPECT_EQ(CmpiData(data).isNullValue(), !c.isEmptyText);
        }

        // At the top of a path and inside a reference alike.
        EXPECT_TRUE(SimpleInstanceMI::passesFilter("", &empty, "Name"));
        EXPECT_FALSE(SimpleInstanceMI::passesFilter("x", &empty, "Name"));
        EXPECT_TRUE(SimpleInstanceMI::passesFilter(element(""), &empty));
        EXPECT_FALSE(SimpleInstanceMI::passesFilter(element("x"), &empty));
        // The empty path is stored as a reference key. Its empty Name inside the reference must
        // also read as "", so it equals element("") and not element("x").
        CmpiObjectPath holder("root/cimv2", "NEXA_TestAssociation");
        holder.setKey("Element", CmpiData(empty));
        EXPECT_EQ(holder.getKey("Element"), CmpiData(element("")));
        EXPECT_NE(holder.getKey("Element"), CmpiData(element("x")));
        CmpiObjectPath sameHolder("root/cimv2", "NEXA_TestAssociation");
        sameHolder.setKey("Element", CmpiData(element("")));
        // The two-argument filter compares such reference keys the same way.
        EXPECT_TRUE(SimpleInstanceMI::passesFilter(holder, &sameHolder));
    });
}

}  // namespace
