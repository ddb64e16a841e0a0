// "GetVMToDeviceMapping" on the captured lab system with its virtual
// machines from libvirt's test driver, chosen as a broker's host is chosen:
// the setting "linux:FOLDER" with the libvirt URI in the environment.

#include <stdlib.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/linux/Libvirt.h"
#include "platform/sim/HostLoader.h"
#include "platform/sim/HostWriter.h"
#include "tests/service/ServiceFixture.h"
#include "tests/support/LinuxRoots.h"

namespace {

namespace nb = nexa::broker;
namespace model = nexa::model;
namespace registry = nexa::registry;
namespace sim = nexa::sim;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

class LinuxVmMapping : public nexa::test::ServiceFixture {
protected:
    // The lab system with the virtual machines of `uri` as the active host.
    void useLab(const std::string& uri) {
        ::setenv(nexa::linuxhost::libvirtUriVariable, uri.c_str(), 1);
        registry::useHost(root.setting());
        ::unsetenv(nexa::linuxhost::libvirtUriVariable);
    }

    static nb::ObjectPath labServicePath() {
        nb::ObjectPath path = servicePath();
        for (auto& [name, value] : path.keys)
            if (name == "SystemName") value = nb::Value::string("labhost.example.com");
        return path;
    }

    std::vector<std::string> mappings() {
        const nb::Result result = call("GetVMToDeviceMapping", {{"Signature", signature()}}, labServicePath());
        EXPECT_TRUE(result.ok()) << result.message;
        EXPECT_THAT(result, nexa::test::ReturnsUint8(0));
        return outTexts(result, "VMToDeviceMappings");
    }

    static std::string line(const std::string& vm, char uuidEnd, const std::string& device) {
        const std::string file = nexa::test::libvirtTestUri("lab").substr(std::string("test://").size());
        return vm + ",6d0c3a1e-1b2c-4d3e-8f4a-5b6c7d8e9f0" + uuidEnd + "," + file + "," + device;
    }

    nexa::test::LinuxRoot root{"lab"};
    registry::ScopedHost restore{model::HostModel{}};
};

// The multipath LUN (web01), the FCoE LUN under an LVM volume (db01), the
// lpfc LUN under an image file (build01); build01's ISO lies on the local
// NVMe disk, which the method does not look at; scratch01's loop device is
// no LUN; idle01 is shut off.
TEST_F(LinuxVmMapping, EachVmWithTheLunsItMadeRequestsOn) {
    useLab(nexa::test::libvirtTestUri("lab"));
    EXPECT_THAT(mappings(), UnorderedElementsAre(line("web01", '1', "naa.6006016012a04200b3c1d4e5f6a7b800"),
                                                 line("db01", '2', "naa.624a9370c1d2e3f4a5b6c7d8e9f0a102"),
                                                 line("build01", '3', "naa.600a098038304b6c2f5d4e7a31323801")));
    EXPECT_EQ(logs.count(LOG_DEBUG, "NEXA_Service: Device eui.0025385b71b1d2e4 not supported."), 1u);
    EXPECT_THAT(logs.texts(LOG_WARNING), IsEmpty());
    EXPECT_THAT(logs.texts(LOG_ERR), IsEmpty());
}

TEST_F(LinuxVmMapping, WithoutLibvirtTheMethodAnswersEmpty) {
    useLab("test:///nonexistent/lab.xml");
    EXPECT_THAT(mappings(), IsEmpty());
    const auto warnings = logs.texts(LOG_WARNING);
    ASSERT_EQ(warnings.size(), 1u) << ::testing::PrintToString(warnings);
    EXPECT_EQ(warnings[0].rfind("Linux host: no virtual machines from test:///nonexistent/lab.xml: ", 0), 0u)
        << warnings[0];
}

// `nexa-cim dump-host` of this host, loaded back, answers the same pairs.
TEST_F(LinuxVmMapping, DumpedHostAnswersTheSamePairs) {
    const model::HostModel lab = root.read(nexa::test::libvirtTestUri("lab"));
    registry::install(sim::loadHostJson(sim::writeHostJson(lab), "dump"));
    EXPECT_THAT(mappings(), UnorderedElementsAre(line("web01", '1', "naa.6006016012a04200b3c1d4e5f6a7b800"),
                                                 line("db01", '2', "naa.624a9370c1d2e3f4a5b6c7d8e9f0a102"),
                                                 line("build01", '3', "naa.600a098038304b6c2f5d4e7a31323801")));
}

}  // namespace
