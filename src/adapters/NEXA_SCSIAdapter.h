#pragma once
// Common base of the Fibre Channel and FCoE adapter providers: the PCI and
// driver properties every SCSI adapter has. The leaves add their transport's
// properties in populateObjectSpecificProperties.

#include <string>

#include "framework/NEXA_InstanceMI.h"

class NEXA_SCSIAdapter : public NEXA_InstanceMI {
public:
    NEXA_SCSIAdapter(const kelInt::CmpiBroker& broker, const kelInt::CmpiContext& ctx);
    ~NEXA_SCSIAdapter() override;

    // "DeviceID", the trimmed adapter name; both adapter kinds key their
    // instances the same way.
    void populateObjectSpecificKeys(const void* object, const kelInt::CmpiContext& ctx,
                                    kelInt::CmpiObjectPath& path) override;
    void populateObjectProperties(const void* object, const kelInt::CmpiContext& ctx,
                                  kelInt::CmpiInstance& instance) override;
    virtual void populateObjectSpecificProperties(const void* object, const kelInt::CmpiContext& ctx,
                                                  kelInt::CmpiInstance& instance) = 0;

    // The version text of a driver's information record. Throws
    // HostCtl::Lib::HostCtlException when the record cannot be read.
    static std::string driverVersion(const std::string& driverName);

protected:
    // "Name", the UID properties, "Adapter" and "InstanceID" of an FC-family
    // adapter whose UID names its transport as `transport` ("fc", "fcoe").
    // A UID too short to hold a node name after the transport throws
    // std::out_of_range, leaving "Adapter" and "InstanceID" unset.
    static void setIdentity(kelInt::CmpiInstance& instance, const HostCtl::Storage::ScsiInterface& adapter,
                            const char* transport);
    // The Fibre Channel port attributes both adapter kinds report, from
    // "SerialNumber" to "PortState".
    static void setPortAttributes(kelInt::CmpiInstance& instance, const HostCtl::Storage::FcAttrs& attrs);
};
