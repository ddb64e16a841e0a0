/*
 * Makes NVMe controllers into adapters and their namespaces into local-disk LUNs, with one path
 * per controller that reaches each namespace. readNvme first reads every controller under
 * /sys/class/nvme: its adapter, then its own nvmeXnY namespaces, each with a single path. It then
 * reads the subsystems, whose shared namespaces are reached through nvmeXcYnZ path devices; this
 * order matters because a subsystem only counts controllers already in adapterIndex. Namespaces
 * already in lunOfBlock are skipped, and a LUN name already taken is left out with a warning. A
 * controller or subsystem whose read throws is logged and left out without stopping the rest.
 */
#include "platform/linux/Nvme.h"

#include <algorithm>
#include <exception>

#include "platform/log/Log.h"

namespace nexa::linuxhost {

namespace {

using namespace nexa::model;
namespace S = HostCtl::Storage;

// One way to a namespace: the controller, its state ("running" or
// "offline") and the block device whose counters are that way's.
struct NvmeRoute {
    std::string controller;
    std::string state;
    std::string statFolder;
};

// A namespace becomes a local disk with one path per controller that
// reaches it; `place` says what read it.
void addNamespace(Reading& reading, const std::string& ns, const SystemRoot::Folder& blockFolder, uint32_t nsid,
                  const std::string& fallbackName, const std::vector<NvmeRoute>& routes, const std::string& model,
                  const std::string& firmware, const PathPlace& place) {
    Found& found = reading.found;
    // Named from the wwid, else from the caller's fallback, e.g. "nvme.nvme0n1".
    std::string name = lunNameFromWwid(reading.attr(blockFolder, "wwid").value_or(""));
    if (name.empty()) name = fallbackName;
    if (found.lunIndex.count(name)) {
        nexa::log(LOG_WARNING, "Linux host: NVMe namespace %s left out: %s", ns.c_str(), "its name is taken");
        return;
    }
    // The LUN is running when at least one route is.
    const bool running = std::any_of(routes.begin(), routes.end(), [](const NvmeRoute& r) { return r.state == "running"; });
    LunModel l = reading.makeLun(name, blockFolder, blockFolder, ns, running ? "running" : "offline", true, nullptr);
    l.vendor = "NVMe";
    l.model = model;
    l.revision = firmware;
    l.displayName = "NVMe " + model + " (" + name + ")";
    l.deviceKind = S::Lun::directAccessKind;
    l.deviceType = deviceTypeText(0);
    // A namespace reached through several path devices has counters of its
    // own; one read through its controller's is its one path.
    if (routes.size() != 1 || routes.front().statFolder != blockFolder.path())
        found.lunStat[name] = blockFolder.path() + "/stat";
    for (const NvmeRoute& route : routes) {
        PathModel p;
        // For example "nvme0:C0:T0:L1" for namespace 1 through nvme0.
        p.runtimeName = route.controller + ":C0:T0:L" + std::to_string(nsid);
        p.adapterName = route.controller;
        p.deviceName = name;
        p.lun = nsid;
        p.plugin = "";
        p.state = route.state == "running" ? "active" : "dead";
        PathPlace routePlace = place;
        // Each path counts through its own device.
        routePlace.stat = route.statFolder + "/stat";
        found.addPath(std::move(p), std::move(routePlace));
    }
    found.addLun(std::move(l), ns);
    // Recorded so that later passes skip this block device.
    found.lunOfBlock[ns] = name;
}

// The subsystem's namespaces; `only` set: that one alone.
void readSubsystem(Reading& reading, const std::string& folder, const std::string* only) {
    const SystemRoot& root = reading.root();
    const auto names = root.list(folder);
    std::vector<std::string> controllers;
    for (const auto& name : names) {
        // Entries named nvme followed by digits that were read as adapters; the length check turns
        // away a bare "nvme".
        if (name.size() > 4 && name.rfind("nvme", 0) == 0 && parseUnsigned(name.substr(4)) &&
            reading.found.adapterIndex.count(name)) {
            controllers.push_back(name);
        }
    }
    for (const auto& ns : names) {
        // nvme<subsystem>n<namespace>: the subsystem's instance, then the namespace's.
        const auto n = ns.find('n', 4);
        if ((only && ns != *only) || ns.rfind("nvme", 0) != 0 || n == std::string::npos || !parseUnsigned(ns.substr(4, n - 4)) ||
            !parseUnsigned(ns.substr(n + 1)) || reading.found.lunOfBlock.count(ns)) {
            continue;
        }
        const auto blockFolder = root.folder(folder + "/" + ns);
        const auto nsid =
            parseUnsigned(reading.attr(blockFolder, "nsid").value_or("")).value_or(*parseUnsigned(ns.substr(n + 1)));
        // A namespace id above 32 bits is left out.
        if (nsid > UINT32_MAX) continue;
        std::vector<NvmeRoute> routes;
        for (const auto& controller : controllers) {
            const auto where = root.resolve("/sys/class/nvme/" + controller);
            // The namespace's path device through this controller: "nvme0n1" and controller
            // "nvme2" give "nvme0c2n1".
            const std::string pathDevice = ns.substr(0, n) + "c" + controller.substr(4) + ns.substr(n);
            if (!where || !root.exists(*where + "/" + pathDevice)) continue;
            const std::string state = reading.attr(*where + "/state").value_or("") == "live" ? "running" : "offline";
            routes.push_back({controller, state, *where + "/" + pathDevice});
        }
        if (routes.empty()) {
            nexa::log(LOG_WARNING, "Linux host: NVMe namespace %s left out: %s", ns.c_str(), "no known controller reaches it");
            continue;
        }
        const std::string controllerFolder = "/sys/class/nvme/" + routes.front().controller;
        // Model and firmware come from the subsystem, else from the first route's controller.
        const std::string model =
            reading.attr(folder + "/model").value_or(reading.attr(controllerFolder + "/model").value_or(""));
        const std::string firmware =
            reading.attr(folder + "/firmware_rev").value_or(reading.attr(controllerFolder + "/firmware_rev").value_or(""));
        PathPlace place;
        place.nvmeSubsystem = folder;
        place.nvmeNamespace = ns;
        addNamespace(reading, ns, blockFolder, static_cast<uint32_t>(nsid), "nvme." + ns, routes, model, firmware, place);
    }
}

}  // namespace

void readNvme(Reading& reading) {
    for (const auto& controller : reading.root().list("/sys/class/nvme")) {
        try {
            readNvmeController(reading, controller);
        } catch (const std::exception& e) {
            nexa::log(LOG_WARNING, "Linux host: NVMe controller %s left out: %s", controller.c_str(), e.what());
        }
    }
    readNvmeSubsystems(reading);
}

void readNvmeController(Reading& reading, const std::string& controller) {
    // Only nvme followed by digits is a controller; a name like "nvme-fabrics" fails parseUnsigned
    // on "-fabrics".
    if (controller.substr(0, 4) != "nvme" || !parseUnsigned(controller.substr(4))) return;
    const SystemRoot& root = reading.root();
    const Reading::Object lost(reading, "NVMe controller", controller);
    const std::string folder = "/sys/class/nvme/" + controller;
    const auto where = root.resolve(folder);
    // A controller whose folder no longer resolves has gone while being read.
    if (!where) {
        nexa::log(LOG_WARNING, "Linux host: NVMe controller %s left out: %s", controller.c_str(), "it is gone");
        return;
    }
    AdapterModel a;
    a.name = controller;
    a.kind = AdapterKind::other;
    a.typeCode = S::AdapterType::pcie;
    a.driverName = "nvme";
    a.driverVersion = reading.attr("/sys/module/nvme/version").value_or("");
    // Every component of the resolved path that parses as a PCI address is handed to readPci.
    for (auto part : pathParts(*where)) {
        if (auto address = parsePciAddress(part)) reading.readPci(a, std::string(part), *address);
    }
    const auto controllerFolder = root.folder(folder);
    const std::string model = reading.attr(controllerFolder, "model").value_or("");
    const std::string firmware = reading.attr(controllerFolder, "firmware_rev").value_or("");
    const std::string state = reading.attr(controllerFolder, "state").value_or("") == "live" ? "running" : "offline";
    // Added before its namespaces; the subsystem pass finds controllers through adapterIndex.
    reading.found.addAdapter(std::move(a));
    for (const auto& ns : root.list(*where)) {
        // Namespaces are the controller's block devices: nvme0n1, not nvme0n1p1.
        if (ns.rfind(controller + "n", 0) != 0 || !parseUnsigned(ns.substr(controller.size() + 1))) continue;
        const auto blockFolder = root.folder(*where + "/" + ns);
        const auto nsid = parseUnsigned(reading.attr(blockFolder, "nsid").value_or(""))
                              .value_or(*parseUnsigned(ns.substr(controller.size() + 1)));
        if (nsid > UINT32_MAX) continue;
        PathPlace place;
        place.nvmeController = controller;
        // The fallback name uses nsid, so an nsid attribute of 2 on nvme0n1 gives "nvme.nvme0n2".
        addNamespace(reading, ns, blockFolder, static_cast<uint32_t>(nsid), "nvme." + controller + "n" + std::to_string(nsid),
                     {{controller, state, blockFolder.path()}}, model, firmware, place);
    }
}

void readNvmeSubsystems(Reading& reading) {
    const std::string top = "/sys/devices/virtual/nvme-subsystem";
    for (const auto& subsystem : reading.root().list(top)) {
        // Only plain names starting "nvme-subsys" are read.
        if (subsystem.rfind("nvme-subsys", 0) != 0 || !plainName(subsystem)) continue;
        try {
            readSubsystem(reading, top + "/" + subsystem, nullptr);
        } catch (const std::exception& e) {
            nexa::log(LOG_WARNING, "Linux host: NVMe subsystem %s left out: %s", subsystem.c_str(), e.what());
        }
    }
}

void readNvmeSubsystemNamespace(Reading& reading, const std::string& folder, const std::string& ns) {
    // The one namespace is passed as only, so every other entry in the subsystem is skipped.
    readSubsystem(reading, folder, &ns);
}

}  // namespace nexa::linuxhost
