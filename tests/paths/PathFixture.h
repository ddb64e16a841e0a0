#pragma once
// A host for the path tests and the requests they make of both path classes.

#include <string>
#include <vector>

#include "tests/support/ProviderFixture.h"

namespace nexa::test {

class PathFixture : public ProviderFixture {
protected:
    static constexpr const char* hostName = "esx1.example.com";
    // Padded as hosts pad device names: path keys carry the blanks.
    static inline const std::string sanLun = "naa.600a0b80001  ";

    // FC adapters hyhba1 and hyhba2, FCoE adapter hyhba3, SAS adapter
    // hyhba0; the SAN LUN has a path through each, the SAS one second.
    static nexa::sim::HostBuilder host() {
        nexa::sim::HostBuilder b;
        b.hostName(hostName);
        b.fcAdapter("hyhba1").uid("fc.20000000c9a1b2c3:10000000c9a1b2c3").driver("qlnativefc", "1.0");
        b.fcAdapter("hyhba2").uid("fc.20000000c9a1b2c4:10000000c9a1b2c4").driver("qlnativefc", "1.0");
        b.fcoeAdapter("hyhba3").uid("fcoe.1000d4ae52a1b2c4:2000d4ae52a1b2c4").driver("qfle3f", "1.0");
        b.adapter("hyhba0", HostCtl::Storage::AdapterType::sas).uid("sas.0").driver("lsi", "1.0");
        b.lun(sanLun).displayName("NETAPP Fibre Channel Disk  ").vendor("NETAPP  ").product("LUN C-Mode      ");
        b.path("hyhba1:C0:T0:L3", "hyhba1", sanLun);
        b.path("hyhba0:C0:T5:L3", "hyhba0", sanLun);
        b.path("hyhba3:C0:T1:L3", "hyhba3", sanLun);
        return b;
    }

    static std::string keyName(const std::string& className) {
        return className == "NEXA_SCSIPath" ? "DeviceID" : "InstanceID";
    }

    static nb::ObjectPath pathOf(const std::string& className, const std::string& key) {
        nb::ObjectPath path = classPath(className);
        path.keys = {{"CreationClassName", nb::Value::string(className)},
                     {"SystemCreationClassName", nb::Value::string("NEXA_HostComputerSystem")},
                     {"SystemName", nb::Value::string(hostName)},
                     {keyName(className), nb::Value::string(key)}};
        return path;
    }

    // The own keys of the instances of a result, in order.
    static std::vector<std::string> ownKeys(const nb::Result& result, const std::string& className) {
        std::vector<std::string> keys;
        for (const auto& instance : result.instances) {
            const nb::Value* key = instance.path.key(keyName(className));
            keys.push_back(key == nullptr ? "<none>" : key->asString());
        }
        return keys;
    }

    static std::vector<std::string> keyNames(const nb::Instance& instance) {
        std::vector<std::string> names;
        for (const auto& [name, value] : instance.path.keys) names.push_back(name);
        return names;
    }

    // The properties after the keys, in the order they came.
    static std::vector<std::string> ownProperties(const nb::Instance& instance) {
        std::vector<std::string> names;
        for (const auto& [name, value] : instance.properties) {
            if (!value.isNull && instance.path.key(name) == nullptr) names.push_back(name);
        }
        return names;
    }

    // Every line but the traces, as "<priority>: <text>".
    std::vector<std::string> reported() const {
        std::vector<std::string> lines;
        for (const auto& line : logs.lines()) {
            if (line.priority != LOG_DEBUG)
                lines.push_back(std::string(nexa::priorityName(line.priority)) + ": " + line.text);
        }
        return lines;
    }
};

}  // namespace nexa::test
