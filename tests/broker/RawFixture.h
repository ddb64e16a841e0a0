#pragma once
// A broker with the raw test provider loaded, over the schema of raw.mof
// (after the DMTF indication classes it derives from).

#include "broker/Broker.h"

#include <gtest/gtest.h>

#include <string>

namespace nexa::broker::testing {

inline const Schema& rawSchema() {
    static const Schema schema = [] {
        Schema s;
        s.parseFile(NEXA_SOURCE_DIR "/broker/dmtf/CIM_Indication.mof");
        s.parseFile(NEXA_SOURCE_DIR "/tests/broker/raw.mof");
        return s;
    }();
    return schema;
}

inline ObjectPath rawElement(const std::string& name, int slot = 7) {
    return ObjectPath::parse("NEXA_RawElement.Name=\"" + name + "\",Slot=" + std::to_string(slot));
}

class RawBrokerTest : public ::testing::Test {
protected:
    explicit RawBrokerTest(BrokerOptions options = {}) : broker(rawSchema(), std::move(options)) {
        broker.loadProviderLibrary(NEXA_LIBRARY_DIR "/libnexa_raw_provider.so");
    }
    Broker broker;
};

}  // namespace nexa::broker::testing
