// The dispatcher releases each instance once it has been returned: one that
// a producer lists twice must survive its first return.

#include <gtest/gtest.h>

#include "TestBroker.h"
#include "framework/SimpleInstanceMI.h"
#include "platform/kelint/kelInt.h"

namespace {

using kelInt::CmpiData;
using kelInt::CmpiInstance;
using kelInt::CmpiObjectPath;
using nexa::broker::Result;

// A producer whose list holds `first` at both ends with `second` between. The tests check that all
// three rows reach the client, with the repeat intact after the first return.
class ListsOneTwice : public SimpleInstanceMI {
public:
    // CmpiBaseMI is named here although it is not a direct base, so it must be a virtual base. The
    // most derived class must then construct it.
    ListsOneTwice(const kelInt::CmpiBroker& broker, const kelInt::CmpiContext& ctx)
        : kelInt::CmpiBaseMI(broker, ctx), SimpleInstanceMI(broker, ctx) {}

    std::list<CmpiInstance> getInstances(const kelInt::CmpiContext&, const kelInt::CmpiString& nameSpace,
                                         const char**, const CmpiObjectPath*) override {
        // The property list and filter arguments are ignored, so every call yields the same three
        // entries.
        const CmpiInstance first = element(nameSpace, "first", 1);
        return {first, element(nameSpace, "second", 2), first};
    }

private:
    static CmpiInstance element(const kelInt::CmpiString& nameSpace, const char* name, CMPIUint32 value) {
        CmpiObjectPath path(nameSpace, "NEXA_TestElement");
        path.setKey("CreationClassName", CmpiData("NEXA_TestElement"));
        path.setKey("Name", CmpiData(name));
        CmpiInstance instance(path);
        // Distinct Value properties let the tests tell the rows apart beyond their Name keys.
        instance.setProperty("Value", CmpiData(value));
        return instance;
    }
};

class ReturnedInstances : public testing::Test {
protected:
    // Members initialise in declaration order, and schema is declared before broker, so *schema
    // exists when the broker is built. Swapping the two fields would dereference a null pointer.
    ReturnedInstances() : schema(nexa::test::schemaWithTestClasses()), broker(*schema) {}

    Result enumerate(bool namesOnly) {
        // The lambda gets the raw CMPI handles of one provider call and wraps them in the kelInt
        // types the dispatcher expects.
        return broker.runAsProvider([&](const CMPIBroker* b, const CMPIContext* c, const CMPIResult* r) {
            const kelInt::BrokerScope scope(b);
            const kelInt::CmpiContext ctx(c);
            ListsOneTwice provider(kelInt::CmpiBroker(b), ctx);
            kelInt::CmpiResult result(r);
            // The reference path carries no keys; this producer ignores it anyway.
            const CmpiObjectPath ref("root/cimv2", "NEXA_TestElement");
            if (namesOnly) provider.enumInstanceNames(ctx, result, ref);
            else provider.enumInstances(ctx, result, ref, nullptr);
        });
    }

    std::unique_ptr<nexa::broker::Schema> schema;
    nexa::broker::Broker broker;
};

TEST_F(ReturnedInstances, OneListedTwiceIsReturnedTwice) {
    const Result result = enumerate(false);
    ASSERT_TRUE(result.ok()) << result.message;
    // Exactly three, in producer order, with the repeated one intact both times.
    ASSERT_EQ(result.instances.size(), 3u);
    const std::vector<std::pair<const char*, uint64_t>> expected{{"first", 1}, {"second", 2}, {"first", 1}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(result.instances[i].path.key("Name")->asString(), expected[i].first);
        EXPECT_EQ(result.instances[i].property("Value")->asUnsigned(), expected[i].second);
    }
}

TEST_F(ReturnedInstances, NamesOfOneListedTwiceAreReturnedTwice) {
    const Result result = enumerate(true);
    ASSERT_TRUE(result.ok()) << result.message;
    ASSERT_EQ(result.paths.size(), 3u);
    EXPECT_EQ(result.paths[0].key("Name")->asString(), "first");
    EXPECT_EQ(result.paths[1].key("Name")->asString(), "second");
    EXPECT_EQ(result.paths[2].key("Name")->asString(), "first");
}

}  // namespace
