/*
 * Answers the host identity that instances carry and decides which adapters, paths and LUNs are
 * exposed, by walking from a LUN to its first path and from a path to its adapter. Each walk takes
 * ownership of the host objects it looks up, so they are deleted on every exit, exceptions
 * included. The two identity lookups each keep a function-local cache, and both caches share one
 * mutex.
 */
#include "framework/NEXA_Util.h"

#include <mutex>

#include "framework/Owned.h"
#include "platform/hostctl/Nmp.h"
#include "platform/kelint/CmpiStatus.h"
#include "platform/log/Log.h"
#include "platform/omc/OMC.h"

using nexa::framework::own;
using nexa::framework::ownAll;

namespace {

// The two caches are filled under a lock: two first requests on two broker
// threads would otherwise race on the string.
std::mutex cacheMutex;

}  // namespace

// One mutex serves both caches, so a first call here also waits for a first getSystemName in
// progress; if the host query throws, the guard releases the lock and the cache stays empty for
// the next call.
std::string NEXA_Util::getSystemCreationClassName() {
    static std::string cache;
    std::lock_guard lock(cacheMutex);
    if (cache.empty()) {
        cache = OMC::getComputerSystemClassName();
        nexa::log(LOG_DEBUG, "NEXA_Util::getSystemCreationClassName - %s", cache.c_str());
    }
    return cache;
}

std::string NEXA_Util::getSystemName() {
    static std::string cache;
    std::lock_guard lock(cacheMutex);
    if (cache.empty()) {
        // The system info object is owned here and deleted when this block ends, after the host
        // name has been copied into the cache.
        auto systemInfo = own(HostCtl::HostFactory::GetHost()->GetSystemInfo());
        cache = systemInfo->GetHostName(true);
        nexa::log(LOG_DEBUG, "NEXA_Util::getSystemName - %s", cache.c_str());
    }
    return cache;
}

bool NEXA_Util::isAdapterSupported(HostCtl::Storage::ScsiInterface* adapter) {
    if (adapter == nullptr) return false;
    const int type = adapter->GetAdapterType();
    return type == HostCtl::Storage::AdapterType::fibreChannel || type == HostCtl::Storage::AdapterType::fcoe;
}

bool NEXA_Util::isAdapterSupported(std::string& adapterName) {
    if (adapterName.empty()) return false;
    // The StorageInfo temporary is released at the end of this statement; the adapter it handed
    // out is owned separately and outlives it.
    auto adapter = own(storageInfo()->GetAdapter(adapterName));
    return isAdapterSupported(adapter.get());
}

bool NEXA_Util::isPathSupported(HostCtl::Storage::ScsiPath* path) {
    if (path == nullptr) return false;
    auto adapter = own(path->GetAdapter());
    return isAdapterSupported(adapter.get());
}

bool NEXA_Util::isPathSupported(std::string& pathName) {
    if (pathName.empty()) return false;
    auto path = own(storageInfo()->GetPath(pathName));
    return isPathSupported(path.get());
}

bool NEXA_Util::isLunSupported(HostCtl::Storage::Lun* lun) {
    if (lun == nullptr || lun->IsLocal()) return false;
    if (lun->GetDeviceKind() != HostCtl::Storage::Lun::directAccessKind) return false;
    // Only the first path decides; the others are not examined.
    auto paths = ownAll(lun->GetPaths());
    return !paths.empty() && isPathSupported(paths.front().get());
}

bool NEXA_Util::isLunSupported(std::string& lunName) {
    if (lunName.empty()) return false;
    auto lun = own(storageInfo()->GetLun(lunName, true));
    return isLunSupported(lun.get());
}

bool NEXA_Util::isLunLocal(HostCtl::Storage::Lun* lun) {
    if (lun == nullptr || lun->GetDeviceKind() != HostCtl::Storage::Lun::directAccessKind) return false;
    // Local and SSD LUNs answer true before the device configuration is fetched; otherwise only an
    // NMP configuration whose storage array type is a local one counts, and any other
    // configuration type answers false.
    if (lun->IsLocal() || lun->IsSsd()) return true;
    auto config = own(lun->GetDeviceConfig());
    auto* nmp = dynamic_cast<HykCtl::Storage::Nmp::NmpDeviceConfigImpl*>(config.get());
    if (nmp == nullptr) return false;
    auto satp = own(nmp->GetStorageArrayType());
    if (satp == nullptr) return false;
    return HykCtl::Storage::Nmp::isLocalArrayType(satp->GetName());
}

std::string NEXA_Util::getPathKey(HostCtl::Storage::ScsiPath* path) {
    std::string key;
    try {
        auto device = own(path->GetDevice());
        key = device != nullptr ? device->GetName() : std::string();
        key += "-";
        key += path->GetRuntimeName();
    } catch (const HostCtl::Lib::HostCtlException& e) {
        nexa::log(LOG_ERR, "Exception in NEXA_Util::getKey()) : %s", e.what());
        // Clearing the partly built key sends a failure to the single not-found throw below.
        key.clear();
    }
    if (key.empty()) throw kelInt::CmpiStatus(CMPI_RC_ERR_NOT_FOUND, "Path key not found");
    return key;
}

nexa::framework::Owned<HostCtl::Storage::StorageInfo> NEXA_Util::storageInfo() {
    return own(HostCtl::HostFactory::GetHost()->GetStorageInfo());
}

std::string NEXA_Util::trimTrailingChars(const std::string& text, char c) {
    // For "abc  " and ' ', the last non-space is at index 2, so "abc" is returned; an empty text,
    // or one made only of c, finds npos and gives an empty string.
    const std::size_t end = text.find_last_not_of(c);
    return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}
