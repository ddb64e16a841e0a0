#pragma once
// Runs test code as if it were a provider operation: inside a broker request,
// with the kelInt wrapper bound to that broker.

#include <gtest/gtest.h>

#include <functional>

#include "TestBroker.h"
#include "platform/kelint/kelInt.h"

namespace nexa::test {

class InProcess {
public:
    InProcess() : schema_(schemaWithTestClasses()), broker_(*schema_) {}

    // The body's objects live until the request ends.
    void run(const std::function<void(const kelInt::CmpiBroker&, const kelInt::CmpiContext&)>& body) {
        const broker::Result result =
            broker_.runAsProvider([&](const CMPIBroker* b, const CMPIContext* ctx, const CMPIResult* rslt) {
                const kelInt::BrokerScope scope(b);
                body(kelInt::CmpiBroker(b), kelInt::CmpiContext(ctx));
                rslt->ft->returnDone(rslt);
            });
        EXPECT_TRUE(result.ok()) << result.message;
    }

private:
    std::unique_ptr<broker::Schema> schema_;
    broker::Broker broker_;
};

}  // namespace nexa::test
