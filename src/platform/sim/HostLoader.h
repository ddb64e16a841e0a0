#pragma once
// Host descriptions in JSON. Every field but the names is optional; unknown
// fields are refused, so a misspelt one does not go unnoticed, and a field
// may be given once. Numbers may be written as JSON integers or as "0x..."
// texts; records are hex texts. The names of adapters, LUNs, paths (runtime
// names) and datastores (ids) become instance keys: they may not hold control
// characters, and two of one kind may not be equal but for trailing blanks.
// Letter case counts.
//
// {
//   "hostName": "hykhost01.lab.local",
//   "adapters": [{
//     "name": "hyhba1", "kind": "fc" | "fcoe" | "other", "typeCode": 2,
//     "uid": "fc.20000000c9a1b2c3:10000000c9a1b2c3",
//     "driver": {"name": "qlnativefc", "version": "4.1.9.0"},
//     "pci": {"vendor": "QLogic Corp", "model": "ISP2532", "bus": 4, "slot": 0, "function": 0},
//     "fc": {"manufacturer": "...", "serialNumber": "...", "model": "...", "modelDescription": "...",
//            "nodeSymbolicName": "...", "hardwareVersion": "...", "driverVersion": "...",
//            "optionRomVersion": "...", "firmwareVersion": "...", "nodeName": "...",
//            "vendorSpecificId": 4660, "portFcId": "...", "portName": "...", "portSymbolicName": "...",
//            "portSpeed": 8, "portType": "...", "portState": "...", "fabricName": "10:00:...",
//            "maxFrameSize": 2048, "supportedSpeeds": [0, 4, 0, 8, 16, 0, 0, 0],
//            "fcfMacAddress": "...", "enodeMacAddress": "...", "vnPortMacAddress": "...",
//            "vlanId": 100, "hynicName": "hynic2"},
//     "portStats": {"TxFrames": 1, "LipCount": 18446744073709551615, ...},
//     "scsiStats": {"SuccessfulCommands": 1, ...},
//     "events": [{"time": 1700000000, "eventId": 18, "severity": 2, "message": "link down"}]
//   }],
//   "luns": [{
//     "name": "naa.600...", "displayName": "...", "hasDisplayName": true, "local": false,
//     "ssd": false, "deviceKind": 0, "deviceConfig": "nmp" | "other" | "none", "satp": "KEL_SATP_ALUA",
//     "owningPlugin": "NMP", "devfsPath": "...", "vendor": "...", "model": "...", "revision": "...",
//     "deviceType": "...", "partitionTableType": 2, "scsiLevel": 6, "availability": 3,
//     "accessible": true, "state": 1, "status": "on", "numberOfBlocks": 0, "blockSize": 512,
//     "size": 0, "thinProvisioningStatus": 0, "pseudo": false, "reserved": false,
//     "removable": false, "protocolEndpoint": false, "offline": false,
//     "perenniallyReserved": false, "settableDisplayName": true, "hwAccelState": 0,
//     "hwAccelAts": 0, "hwAccelClone": 0, "hwAccelZero": 0, "hwAccelDelete": 0,
//     "queueFullSampleSize": 0, "queueFullThreshold": 0, "uids": ["..."], "scsiStats": {...},
//     "smart": [{"index": 0, "value": 100, "worst": 100, "threshold": 10, "flags": 7}]
//   }],
//   "paths": [{
//     "runtimeName": "hyhba1:C0:T0:L0", "adapter": "hyhba1", "device": "naa.600...", "name": "...",
//     "adapterIdentifier": "...", "targetIdentifier": "...",
//     "transport": {"type": 0, "adapterDetails": "...", "targetDetails": "..."} | null,
//     "channel": 0, "target": 0, "lun": 0, "plugin": "NMP", "state": "active",
//     "maxIoSize": 33553920, "scsiStats": {...}
//   }],
//   "datastores": [{"id": "...", "volumeName": "...", "type": "VMFS", "blockSize": 1048576,
//                   "totalBlocks": 0, "blocksUsed": 0, "majorVersion": 6, "minorVersion": 82,
//                   "extents": ["naa.600..."]}],
//   "vms": [{"displayName": "...", "uuid": "...", "configFile": "...", "worldListId": 1,
//            "deviceListId": 1, "worlds": [{"id": 1001, "type": 8}], "devices": ["naa.600..."]}],
//   "deviceWorlds": [{"device": "naa.600...", "world": 1001, "readCommands": 5, "writeCommands": 0}],
//   "ipInterfaces": [{"name": "vmk0", "portGroup": "Management Network", "connectionKind": 1,
//                     "ipv4None": false, "ipv4Address": "10.0.1.5"}],
//   "caskLoaded": true,
//   "cask": {
//     "containers": [{"id": "...", "endpoints": ["..."], "volumes": ["..."], "stats": [16 counters]}],
//     "endpoints": [{"id": "...", "instanceName": "...", "backend": "0x0DEADEB0", "containers": ["..."],
//                    "volumes": ["..."], "stats": [...]}],
//     "volumes": [{"id": "...", "type": 1, "container": "...", "backend": "0x0DEADEB0", "openCount": 1,
//                  "idle": 0, "unbindReady": 0, "bindState": "0x0BEDBAE1", "boundEndpoint": "...",
//                  "secondaryId": "...", "stats": [...]}]
//   },
//   "sysinfo": [{"node": 5023, "module": "cask", "path": ["..."], "list": ["..."]},
//               {"node": 5024, "module": "cask", "path": ["c1"], "record": "00ff..."}],
//   "faults": {
//     "queries": [{"query": "GetUid", "object": "hyhba1", "fromCall": 2, "message": "uid unavailable"}],
//     "sysinfo": [{"node": 2115, "path": ["qlnativefc"], "message": "driver record unreadable"}]
//   }
// }
//
// Path "channel", "target" and "lun" default to the numbers in a runtime name
// of the form "<adapter>:C<c>:T<t>:L<l>"; "transport" defaults to the
// adapter's kind (absent for "other"); a FC adapter's typeCode defaults to 2,
// an FCoE adapter's to 11, and "other" needs one. The "cask" objects become
// the sysinfo nodes of module "cask" (lists, records, statistics, bind
// records); with "caskLoaded" false the module is not loaded and none of
// those nodes exist. Entries of "sysinfo" replace any node made from the
// model, and exist whether the module is loaded or not.
//
// "faults" are armed whenever the host becomes the active one. A query fault
// makes a HostCtl method (by its name, e.g. "GetUid", "GetFcAttrs",
// "GetFibreChannelAdapters") throw HostCtl::Lib::HostCtlException with the
// message: for every object, or only the one named by "object" (the names a
// query is matched against are listed with Faults in faults/Faults.h); with
// "fromCall" n, the calls the fault matches succeed until the n-th, which
// and every later one throw. A sysinfo fault fails the reads of a node, or
// only those whose instance path starts with "path". An unknown query name
// is refused.

#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/model/Model.h"

#pragma GCC visibility push(default)

namespace nexa::sim {

// The message names the source, the place (a JSON pointer such as
// /adapters/2/uid, or the line and column of a syntax error) and the fault.
class HostDescriptionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    ~HostDescriptionError() override;
};

// Both return the model indexed, or throw HostDescriptionError.
model::HostModel loadHostFile(const std::string& path);
model::HostModel loadHostJson(std::string_view text, const std::string& sourceName);

// The built-in demo host.
model::HostModel demoHost();
std::string_view demoHostJson();

}  // namespace nexa::sim

#pragma GCC visibility pop
