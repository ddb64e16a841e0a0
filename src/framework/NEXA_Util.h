#pragma once
// Host identity, the support predicates that decide which storage objects
// the library exposes, and two text helpers. All static.

#include <string>

#include "framework/Owned.h"
#include "platform/hostctl/Host.h"

class NEXA_Util {
public:
    // The "SystemCreationClassName" and "SystemName" of every instance,
    // cached for the life of the library once known (an empty answer is asked
    // again next time). Host-library errors reach the caller.
    static std::string getSystemCreationClassName();
    static std::string getSystemName();

    // Fibre Channel (type code 2) and FCoE (11) adapters only. Null or empty
    // arguments, and lookups that find nothing, answer false. Objects passed
    // in stay the caller's; objects looked up here are deleted here.
    static bool isAdapterSupported(HostCtl::Storage::ScsiInterface* adapter);
    static bool isAdapterSupported(std::string& adapterName);
    static bool isPathSupported(HostCtl::Storage::ScsiPath* path);
    static bool isPathSupported(std::string& pathName);
    // A non-local LUN of device kind 0 whose first path is supported.
    static bool isLunSupported(HostCtl::Storage::Lun* lun);
    static bool isLunSupported(std::string& lunName);
    // A direct-access LUN that is local, an SSD or claimed by a local
    // plug-in: each one StorageInfo::GetLocalLuns lists.
    static bool isLunLocal(HostCtl::Storage::Lun* lun);

    // Device name, "-", path runtime name. A path that leads to no device
    // gets "-" and its runtime name, so it stays addressable by the path
    // lookup; a host-library failure is logged and raises
    // CmpiStatus(CMPI_RC_ERR_NOT_FOUND, "Path key not found").
    static std::string getPathKey(HostCtl::Storage::ScsiPath* path);

    static std::string trimTrailingChars(const std::string& text, char c);

    // The host's storage information, owned: released as soon as the list or
    // lookup it serves has been taken.
    static nexa::framework::Owned<HostCtl::Storage::StorageInfo> storageInfo();
};
