// NEXA_SCSILocalDeviceSMARTData on a host with two local drives that have
// SMART readings (each its own temperature), besides a local drive and a SAN
// LUN without: each association ties one drive's device to that drive's
// readings, and from either end the operations lead to the other end of the
// same drive, with that drive's values.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sim/HostBuilder.h"
#include "tests/support/ProviderFixture.h"

namespace {

namespace nb = nexa::broker;
namespace S = HostCtl::Storage;

constexpr const char* kAssociation = "NEXA_SCSILocalDeviceSMARTData";

// name serves as the LUN id, the device's DeviceID and the readings' InstanceID; temperature is
// the first driveTemperature value given and the one read back from DriveTemperature.Value.
struct Drive {
    std::string name;
    int64_t temperature;
};
// Two drives with different temperatures, 31 and 47, so readings attached to the wrong drive would
// show.
const std::vector<Drive> kDrives{{"t10.ATA_____first_SSD_SERIAL1", 31}, {"t10.ATA_____second_SSD_SERIAL2", 47}};

class SmartDataAssociation : public nexa::test::ProviderFixture {
protected:
    void SetUp() override {
        ProviderFixture::SetUp();
        nexa::sim::HostBuilder b;
        b.hostName("smart.example.com");
        b.fcAdapter("hyhba1").uid("fc.1:1").driver("qlnativefc", "1.0");
        // Local drives are attached through this SAS adapter, the SAN LUN through the FC adapter.
        b.adapter("hyhba0", S::AdapterType::sas).uid("sas.0").driver("lsi", "1.0");
        b.lun("naa.san1");
        b.path("hyhba1:C0:T0:L0", "hyhba1", "naa.san1");
        // Each drive gets its own target: the first T0, the second T1; the drive without readings
        // uses T9, apart from both.
        int target = 0;
        for (const Drive& drive : kDrives) {
            // The other three values are the same for both drives, so only the temperature tells
            // their readings apart.
            b.lun(drive.name).local().ssd().smartParameter(S::SmartRecord::driveTemperature, drive.temperature, 60, 70, 7);
            b.path("hyhba0:C0:T" + std::to_string(target++) + ":L0", "hyhba0", drive.name);
        }
        // A local drive without readings, which no association may include.
        b.lun("naa.local-no-smart").local();
        b.path("hyhba0:C0:T9:L0", "hyhba0", "naa.local-no-smart");
        install(b);
    }

    // The drive a device (DeviceID) or a SMART instance (InstanceID) is of.
    static std::string driveOf(const nb::ObjectPath& path) {
        for (const char* key : {"DeviceID", "InstanceID"}) {
            const nb::Value* id = path.key(key);
            if (id != nullptr && !id->isNull) return id->asString();
        }
        return "<none>";
    }

    // Gives -1 when the property is missing or null, a value neither drive has as its temperature.
    static int64_t temperature(const nb::Instance& smart) {
        const nb::Value* v = smart.property("DriveTemperature.Value");
        return v != nullptr && !v->isNull ? v->asSigned() : -1;
    }
};

TEST_F(SmartDataAssociation, EachDrivesDeviceIsTiedToItsOwnReadings) {
    const nb::Result associations = enumerateNames(kAssociation);
    ASSERT_TRUE(associations.ok()) << associations.message;
    std::vector<std::string> pairs;
    for (const nb::ObjectPath& association : associations.paths) {
        const nb::Value* element = association.key("ManagedElement");
        const nb::Value* stats = association.key("Stats");
        ASSERT_TRUE(element != nullptr && stats != nullptr) << association.toString();
        EXPECT_EQ(element->asReference().className, "NEXA_SCSILocalDevice");
        EXPECT_EQ(stats->asReference().className, "NEXA_SCSILocalDeviceSMART");
        // Each pair is written element/stats, so a device tied to the other drive's readings would
        // show two different names.
        pairs.push_back(driveOf(element->asReference()) + "/" + driveOf(stats->asReference()));
    }
    // Comparing whole vectors also checks order and count: exactly two pairs in kDrives order,
    // none for the drive without readings or the SAN LUN.
    EXPECT_EQ(pairs, (std::vector<std::string>{kDrives[0].name + "/" + kDrives[0].name,
                                               kDrives[1].name + "/" + kDrives[1].name}));
}

TEST_F(SmartDataAssociation, FromEitherEndTheOtherEndIsOfTheSameDrive) {
    const nb::Result devices = enumerate("NEXA_SCSILocalDevice");
    const nb::Result readings = enumerate("NEXA_SCSILocalDeviceSMART");
    ASSERT_TRUE(devices.ok() && readings.ok());
    // Only the association class is set on the filter; associators and associatorNames below both
    // use it.
    nb::Broker::AssociationFilter filter;
    filter.assocClass = kAssociation;
    for (const Drive& drive : kDrives) {
        SCOPED_TRACE(drive.name);
        const nb::Instance* device = find(devices, "DeviceID", drive.name);
        const nb::Instance* smart = find(readings, "InstanceID", drive.name);
        ASSERT_TRUE(device != nullptr && smart != nullptr);
        // The readings are checked before the associations, so a wrong temperature later points at
        // the association rather than the set-up.
        EXPECT_EQ(temperature(*smart), drive.temperature);

        const nb::Result fromDevice = checked([&] { return broker().associators(device->path, filter); });
        ASSERT_TRUE(fromDevice.ok()) << fromDevice.message;
        ASSERT_EQ(fromDevice.instances.size(), 1u);
        EXPECT_TRUE(fromDevice.instances[0].path.sameAs(smart->path)) << fromDevice.instances[0].path.toString();
        // The associated instance must carry this drive's temperature, not just its path.
        EXPECT_EQ(temperature(fromDevice.instances[0]), drive.temperature);

        const nb::Result fromSmart = checked([&] { return broker().associatorNames(smart->path, filter); });
        ASSERT_TRUE(fromSmart.ok()) << fromSmart.message;
        ASSERT_EQ(fromSmart.paths.size(), 1u);
        EXPECT_TRUE(fromSmart.paths[0].sameAs(device->path)) << fromSmart.paths[0].toString();

        // referenceNames from each end must give one association whose two ends are both this
        // drive.
        for (const nb::ObjectPath* end : {&device->path, &smart->path}) {
            const nb::Result references = checked([&] { return broker().referenceNames(*end, kAssociation); });
            ASSERT_TRUE(references.ok()) << references.message;
            ASSERT_EQ(references.paths.size(), 1u);
            EXPECT_EQ(driveOf(references.paths[0].key("ManagedElement")->asReference()), drive.name);
            EXPECT_EQ(driveOf(references.paths[0].key("Stats")->asReference()), drive.name);
        }
    }
}

}  // namespace
