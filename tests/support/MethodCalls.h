#pragma once
// The method calls of every class with a Method factory, built from the
// schema's declarations: each method on the class's first instance, with its
// input arguments filled from a small table of sample values (the access
// value for "Signature"). Tests that go over the factory table run them.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "broker/Broker.h"
#include "tests/support/FactoryClasses.h"

namespace nexa::test {

struct MethodCall {
    std::string label;
    broker::ObjectPath path;
    std::string method;
    broker::NamedValues in;
};

// Values that make the demo host's methods do real work (the adapter name:
// the host's first FC or FCoE adapter); other string arguments are empty.
inline const std::map<std::string, broker::Value>& sampleArguments() {
    static const std::map<std::string, broker::Value> samples{
        {"AdapterName", broker::Value::string("hyhba1")},
        {"StartTime", broker::Value::string("")},
    };
    return samples;
}

// The first FC or FCoE adapter of the host, which has events to read.
inline std::string firstAdapter(broker::Broker& broker) {
    for (const char* cls : {"NEXA_FCAdapter", "NEXA_FCoEAdapter"}) {
        broker::ObjectPath classPath;
        classPath.nameSpace = "root/cimv2";
        classPath.className = cls;
        for (const broker::ObjectPath& path : broker.enumerateInstanceNames(classPath).paths)
            if (const broker::Value* id = path.key("DeviceID"); id != nullptr && !id->isNull) return id->asString();
    }
    return sampleArguments().at("AdapterName").asString();
}

inline std::vector<MethodCall> methodCalls(broker::Broker& broker, uint64_t accessValue) {
    std::vector<MethodCall> calls;
    const broker::Schema& schema = broker.schema();
    for (const std::string& cls : classesWith("Method")) {
        const broker::ClassDecl* decl = schema.findClass(cls);
        if (decl == nullptr) continue;
        broker::ObjectPath classPath;
        classPath.nameSpace = "root/cimv2";
        classPath.className = cls;
        const broker::Result names = broker.enumerateInstanceNames(classPath);
        if (names.paths.empty()) continue;
        for (const broker::MethodDecl& method : decl->methods) {
            MethodCall call{cls + "." + method.name, names.paths.front(), method.name, {}};
            for (const broker::ParameterDecl& parameter : method.parameters) {
                if (!parameter.in) continue;
                if (parameter.name == "AdapterName") {
                    call.in.emplace_back(parameter.name, broker::Value::string(firstAdapter(broker)));
                } else if (parameter.name == "Signature") {
                    call.in.emplace_back(parameter.name, broker::Value::unsignedInt(parameter.type, accessValue));
                } else if (auto sample = sampleArguments().find(parameter.name); sample != sampleArguments().end()) {
                    call.in.emplace_back(parameter.name, sample->second);
                } else if (parameter.type == broker::CimType::String && !parameter.isArray) {
                    call.in.emplace_back(parameter.name, broker::Value::string(""));
                }
            }
            calls.push_back(std::move(call));
        }
    }
    return calls;
}

}  // namespace nexa::test
