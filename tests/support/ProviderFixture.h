#pragma once
// Drives the built provider library the way a CIM object manager does: an
// embedded broker on the built-in schema loads libnexa_providers.so, and the
// test installs a simulated host before its first request. Each test gets a
// broker of its own, so the library (and the host identity it caches) is
// loaded afresh per test.
//
// Every request helper also checks that the request deleted every host object
// it obtained.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "broker/Broker.h"
#include "platform/cmpi/NexaCmpi.h"
#include "platform/faults/Faults.h"
#include "platform/log/Log.h"
#include "platform/registry/Registry.h"
#include "platform/sim/HostBuilder.h"

namespace nexa::test {

namespace nb = nexa::broker;

class ProviderFixture : public ::testing::Test {
protected:
    void SetUp() override { startBroker({}); }

    // A broker of its own with `options`, which loads the library afresh: no
    // provider started, no host identity cached.
    void startBroker(nb::BrokerOptions options) {
        broker_.reset();
        broker_ = std::make_unique<nb::Broker>(nb::Schema::builtIn(), std::move(options));
        broker_->loadProviderLibrary(std::string(NEXA_LIBRARY_DIR) + "/libnexa_providers.so");
    }
    void restartBroker() { startBroker({}); }

    void TearDown() override {
        broker_.reset();
        host_.reset();
    }

    // Makes the builder's host the active one for the rest of the test.
    void install(const nexa::sim::HostBuilder& builder) {
        host_.reset();
        host_ = std::make_unique<nexa::registry::ScopedHost>(builder.build());
    }

    nb::Broker& broker() { return *broker_; }

    static nb::ObjectPath classPath(const std::string& className) {
        nb::ObjectPath path;
        path.nameSpace = "root/cimv2";
        path.className = className;
        return path;
    }

    nb::Result enumerate(const std::string& className) {
        return checked([&] { return broker_->enumerateInstances(classPath(className)); });
    }
    nb::Result enumerateNames(const std::string& className) {
        return checked([&] { return broker_->enumerateInstanceNames(classPath(className)); });
    }
    // The path of the one instance of a class.
    nb::ObjectPath onlyPath(const std::string& className) {
        const nb::Result result = enumerateNames(className);
        EXPECT_TRUE(result.ok()) << result.message;
        EXPECT_EQ(result.paths.size(), 1u);
        if (result.paths.empty()) throw std::runtime_error("no instance");
        return result.paths.front();
    }
    nb::Result get(const nb::ObjectPath& path) {
        return checked([&] { return broker_->getInstance(path); });
    }

    // The one instance of a request that must find exactly one (a copy, so
    // that it may outlive the result).
    static nb::Instance only(const nb::Result& result) {
        EXPECT_TRUE(result.ok()) << result.message;
        EXPECT_EQ(result.instances.size(), 1u);
        if (result.instances.empty()) throw std::runtime_error("no instance");
        return result.instances.front();
    }

    // The instance whose key `key` is the string `value`, or null.
    static const nb::Instance* find(const nb::Result& result, const std::string& key, const std::string& value) {
        for (const auto& instance : result.instances) {
            const nb::Value* v = instance.path.key(key);
            if (v != nullptr && !v->isNull && v->asString() == value) return &instance;
        }
        return nullptr;
    }

    static std::optional<std::string> text(const nb::Instance& instance, const std::string& name) {
        const nb::Value* v = instance.property(name);
        if (v == nullptr || v->isNull) return std::nullopt;
        return v->asString();
    }
    static std::optional<uint64_t> number(const nb::Instance& instance, const std::string& name) {
        const nb::Value* v = instance.property(name);
        if (v == nullptr || v->isNull) return std::nullopt;
        return v->asUnsigned();
    }
    static bool has(const nb::Instance& instance, const std::string& name) {
        const nb::Value* v = instance.property(name);
        return v != nullptr && !v->isNull;
    }
    // Names of the properties the instance carries, in the order they came.
    static std::vector<std::string> propertyNames(const nb::Instance& instance) {
        std::vector<std::string> names;
        for (const auto& [name, value] : instance.properties) {
            if (!value.isNull) names.push_back(name);
        }
        return names;
    }

    // A copy of `path` with `key` set to the string `value` (added if absent).
    static nb::ObjectPath withKey(nb::ObjectPath path, const std::string& key, const std::string& value) {
        for (auto& [name, v] : path.keys) {
            if (nb::equalsNoCase(name, key)) {
                v = nb::Value::string(value);
                return path;
            }
        }
        path.keys.emplace_back(key, nb::Value::string(value));
        return path;
    }

    // Runs a request and checks it deleted every host object it obtained.
    template <class Request>
    nb::Result checked(Request&& request) {
        const long before = nexa::registry::liveObjects();
        nb::Result result = request();
        EXPECT_EQ(nexa::registry::liveObjects(), before) << "host objects left alive by the request";
        return result;
    }

    nexa::LogCapture logs;

private:

    std::unique_ptr<nexa::registry::ScopedHost> host_;
    std::unique_ptr<nb::Broker> broker_;
};

}  // namespace nexa::test
