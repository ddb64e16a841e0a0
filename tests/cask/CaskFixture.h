#pragma once
// The virtual-volume tests drive the provider library through the broker on
// hosts built for each case. The six instance classes with what a test
// needs to know of each: its id key and the nodes it reads.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/ProviderFixture.h"

namespace nexa::test {

struct CaskClass {
    const char* name;
    const char* idKey;
    uint32_t listNode;
    uint32_t infoNode;
    std::size_t recordSize;
};

inline const std::vector<CaskClass>& caskClasses() {
    static const std::vector<CaskClass> classes{
        {"NEXA_CaskContainer", "DeviceID", 5023, 5024, 16},
        {"NEXA_CaskProtocolEndpoint", "DeviceID", 5016, 5017, 149},
        {"NEXA_CaskDevice", "DeviceID", 5005, 5012, 86},
        {"NEXA_CaskContainerStats", "InstanceID", 5023, 5025, 232},
        {"NEXA_CaskProtocolEndpointStats", "InstanceID", 5016, 5018, 232},
        {"NEXA_CaskDeviceStats", "InstanceID", 5005, 5013, 232},
    };
    return classes;
}

class CaskFixture : public ProviderFixture {
protected:
    void SetUp() override {
        ProviderFixture::SetUp();
        testing::internal::CaptureStderr();
    }
    void TearDown() override {
        testing::internal::GetCapturedStderr();
        ProviderFixture::TearDown();
    }

    // The value of key `key` of each path, in order.
    static std::vector<std::string> keyValues(const std::vector<broker::ObjectPath>& paths, const std::string& key) {
        std::vector<std::string> values;
        for (const auto& path : paths) {
            const broker::Value* v = path.key(key);
            values.push_back(v != nullptr && !v->isNull ? v->asString() : "(none)");
        }
        return values;
    }
    static std::vector<std::string> keyValues(const broker::Result& result, const std::string& key) {
        std::vector<broker::ObjectPath> paths = result.paths;
        for (const auto& instance : result.instances) paths.push_back(instance.path);
        return keyValues(paths, key);
    }

    // The elements of a string-array property; absent: "(none)" alone.
    static std::vector<std::string> strings(const broker::Instance& instance, const std::string& name) {
        const broker::Value* v = instance.property(name);
        if (v == nullptr || v->isNull || !v->isArray) return {"(none)"};
        std::vector<std::string> out;
        for (const auto& element : v->elements()) out.push_back(element.asString());
        return out;
    }

    // A path of `cls` with the four keys given.
    static broker::ObjectPath pathOf(const CaskClass& cls, const std::string& id,
                                     const std::string& systemName = "hyk1.example.com",
                                     const std::string& creationClass = "") {
        broker::ObjectPath path = classPath(cls.name);
        path.keys.emplace_back("SystemCreationClassName", broker::Value::string("NEXA_HostComputerSystem"));
        path.keys.emplace_back("SystemName", broker::Value::string(systemName));
        path.keys.emplace_back("CreationClassName",
                               broker::Value::string(creationClass.empty() ? cls.name : creationClass));
        path.keys.emplace_back(cls.idKey, broker::Value::string(id));
        return path;
    }
};

}  // namespace nexa::test
