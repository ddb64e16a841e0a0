// Key properties of an instance made from a path that keeps its keys on the
// provider's side, against one that reads them back through the broker.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "InProcess.h"

namespace {

using kelInt::CmpiData;
using kelInt::CmpiInstance;
using kelInt::CmpiObjectPath;
using kelInt::CmpiString;

using Properties = std::vector<std::pair<std::string, std::string>>;

Properties propertiesOf(const CmpiInstance& instance) {
    Properties out;
    for (CMPICount i = 0; i < instance.getPropertyCount(); ++i) {
        CmpiString name;
        const CmpiData value = instance.getProperty(i, &name);
        out.emplace_back(name.charPtr() != nullptr ? name.charPtr() : "(null)", value.str());
    }
    return out;
}

TEST(KeptKeys, InstanceTakesTheKeysAsTheBrokerKeepsThem) {
    nexa::test::InProcess request;
    request.run([](const kelInt::CmpiBroker&, const kelInt::CmpiContext&) {
        auto fill = [](CmpiObjectPath& path) {
            path.setKey("CreationClassName", CmpiData("NEXA_TestElement"));
            // The kept copy must not point at a broker string given back.
            CmpiString first("first");
            path.setKey("Name", CmpiData(first));
            first.release();
            // Another letter case names the same key: its value, in the first place.
            path.setKey("NAME", CmpiData("second"));
        };
        CmpiObjectPath readBack("root/cimv2", "NEXA_TestElement");
        fill(readBack);
        CmpiObjectPath kept = CmpiObjectPath::keepingKeys(CmpiString("root/cimv2"), "NEXA_TestElement");
        fill(kept);
        ASSERT_NE(kept.keptKeys(), nullptr);
        EXPECT_EQ(readBack.keptKeys(), nullptr);

        const Properties expected{{"CreationClassName", "NEXA_TestElement"}, {"Name", "second"}};
        EXPECT_EQ(propertiesOf(CmpiInstance(readBack)), expected);
        // A copy of the path shares what it keeps.
        const CmpiObjectPath copy = kept;
        EXPECT_EQ(propertiesOf(CmpiInstance(copy)), expected);
        kept.release();
        EXPECT_EQ(kept.keptKeys(), nullptr);
    });
}

TEST(KeptKeys, ANullKeyIsReadBackInstead) {
    nexa::test::InProcess request;
    request.run([](const kelInt::CmpiBroker&, const kelInt::CmpiContext&) {
        auto fill = [](CmpiObjectPath& path) {
            path.setKey("CreationClassName", CmpiData("NEXA_TestElement"));
            path.setKey("Name", CmpiData(static_cast<const char*>(nullptr)));
        };
        CmpiObjectPath readBack("root/cimv2", "NEXA_TestElement");
        fill(readBack);
        CmpiObjectPath kept = CmpiObjectPath::keepingKeys(CmpiString("root/cimv2"), "NEXA_TestElement");
        fill(kept);
        EXPECT_EQ(kept.keptKeys(), nullptr);
        // As the broker hands the key back: the empty text, not a null property.
        const CmpiInstance instance(kept);
        EXPECT_FALSE(instance.getProperty("Name").isNullValue());
        EXPECT_EQ(propertiesOf(instance), propertiesOf(CmpiInstance(readBack)));
    });
}

TEST(KeptKeys, AReferenceKeyIsReadBackInstead) {
    nexa::test::InProcess request;
    request.run([](const kelInt::CmpiBroker&, const kelInt::CmpiContext&) {
        CmpiObjectPath element("root/cimv2", "NEXA_TestElement");
        element.setKey("CreationClassName", CmpiData("NEXA_TestElement"));
        element.setKey("Name", CmpiData("e1"));
        CmpiObjectPath pair = CmpiObjectPath::keepingKeys(CmpiString("root/cimv2"), "NEXA_TestAssoc");
        pair.setKey("Antecedent", CmpiData(element));
        EXPECT_EQ(pair.keptKeys(), nullptr);
        pair.setKey("Dependent", CmpiData(element));

        const CmpiInstance instance(pair);
        for (const char* end : {"Antecedent", "Dependent"}) {
            const CmpiData value = instance.getProperty(end);
            ASSERT_FALSE(value.isNullValue()) << end;
            EXPECT_EQ(static_cast<CmpiObjectPath>(value).getKeyText("Name"), "e1") << end;
        }
    });
}

}  // namespace
