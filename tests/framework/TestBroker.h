/*
 * Gives each test a broker with the test provider library loaded, on a schema parsed from the
 * embedded MOF texts plus tests/support/test.mof, and a way to call functions that library
 * exports. TestBroker builds the schema before the broker that refers to it. On destruction it
 * drops the broker before closing its own handle on the library.
 */
#pragma once
// A broker loaded with the test provider library, on the built-in schema
// plus the test classes.

#include <dlfcn.h>

#include <memory>
#include <string>

#include "broker/Broker.h"
#include "broker/MofEmbedded.h"
#include "broker/Schema.h"

namespace nexa::test {

// For example, "nexa_test_provider" becomes NEXA_LIBRARY_DIR + "/libnexa_test_provider.so".
inline std::string libraryPath(const std::string& name) { return std::string(NEXA_LIBRARY_DIR) + "/lib" + name + ".so"; }

inline std::unique_ptr<broker::Schema> schemaWithTestClasses() {
    auto schema = std::make_unique<broker::Schema>();
    for (const auto& mof : broker::detail::embeddedMof()) schema->parse(mof.text, std::string(mof.file));
    schema->parseFile(std::string(NEXA_SOURCE_DIR) + "/tests/support/test.mof");
    return schema;
}

inline broker::ObjectPath path(const std::string& text) { return broker::ObjectPath::parse(text); }

class TestBroker {
public:
    explicit TestBroker(broker::BrokerOptions options = {})
        : schema_(schemaWithTestClasses()), broker_(std::make_unique<broker::Broker>(*schema_, options)) {
        broker_->loadProviderLibrary(libraryPath("nexa_test_provider"));
        // RTLD_NOLOAD only returns a handle if the broker has already loaded the library, so no
        // second copy is loaded. That handle is the one symbol() looks names up in and the
        // destructor closes.
        handle_ = dlopen(libraryPath("nexa_test_provider").c_str(), RTLD_NOW | RTLD_NOLOAD);
    }
    ~TestBroker() {
        // The broker goes first, so the provider is released while the library is still open.
        broker_.reset();
        if (handle_ != nullptr) dlclose(handle_);
    }

    broker::Broker& operator*() { return *broker_; }
    broker::Broker* operator->() { return broker_.get(); }

    // A function the test library exports.
    template <class Fn>
    Fn* symbol(const char* name) {
        // dlsym gives null for a name the library does not export. Fn must match the exported
        // function's signature, or the call through the pointer is undefined.
        return reinterpret_cast<Fn*>(dlsym(handle_, name));
    }

private:
    std::unique_ptr<broker::Schema> schema_;
    std::unique_ptr<broker::Broker> broker_;
    void* handle_ = nullptr;
};

}  // namespace nexa::test
