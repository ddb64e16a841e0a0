#pragma once
// Requests to "NEXA_Service" through the embedded broker, on a host the test
// builds, with an access value file in place.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/AccessFile.h"
#include "tests/support/ProviderFixture.h"

namespace nexa::test {

class ServiceFixture : public ProviderFixture {
protected:
    static constexpr uint64_t accessValue = 0x5eed5eed0badf00dULL;
    static constexpr const char* hostName = "svc01.example.com";
    static constexpr const char* systemClass = "NEXA_HostComputerSystem";

    // The service object as a client writes its path.
    static nb::ObjectPath servicePath() {
        nb::ObjectPath path = classPath("NEXA_Service");
        path.keys = {{"SystemCreationClassName", nb::Value::string(systemClass)},
                     {"SystemName", nb::Value::string(hostName)},
                     {"Name", nb::Value::string("NEXA_Service")},
                     {"CreationClassName", nb::Value::string("NEXA_Service")}};
        return path;
    }

    static nb::Value signature(uint64_t value = accessValue) {
        return nb::Value::unsignedInt(nb::CimType::Uint64, value);
    }

    // Invokes `method` and checks that no host object outlives the call.
    nb::Result call(const std::string& method, const nb::NamedValues& in, const nb::ObjectPath& path = servicePath()) {
        const long before = nexa::registry::liveObjects();
        nb::Result result = broker().invokeMethod(path, method, in);
        EXPECT_EQ(nexa::registry::liveObjects(), before) << "host objects left alive by " << method;
        return result;
    }

    // The string array of out argument `name`; fails the test when absent.
    static std::vector<std::string> outTexts(const nb::Result& result, const std::string& name) {
        const nb::Value* value = nb::findValue(result.outArgs, name);
        EXPECT_NE(value, nullptr) << "no out argument " << name;
        std::vector<std::string> texts;
        if (value == nullptr || value->isNull) return texts;
        for (const auto& element : value->elements()) texts.push_back(element.isNull ? "<null>" : element.asString());
        return texts;
    }

    // The host name every test host shares, so that servicePath() names it.
    static nexa::sim::HostBuilder newHost() {
        nexa::sim::HostBuilder builder;
        builder.hostName(hostName);
        return builder;
    }

    AccessFile access{accessValue};
};

// Return value 0 or 2 as the single uint8 the method sent.
MATCHER_P(ReturnsUint8, expected, "") {
    return arg.data.size() == 1u && arg.data[0] == nexa::broker::Value::unsignedInt(nexa::broker::CimType::Uint8, expected);
}

}  // namespace nexa::test
