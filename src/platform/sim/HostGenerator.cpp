/*
 * Produces a synthetic host description in JSON sized by one number: that many adapters, LUNs,
 * datastores and cask containers, endpoints and volumes, plus four paths per LUN. Every value is
 * computed from an object's index, and the counters come from a seeded hash, so the same size
 * always yields the same text. Writer streams tokens into a single string and tracks commas,
 * spaces and line breaks in its own state. Cross references between objects (path to adapter and
 * LUN, datastore to LUN, container to endpoint) are made by calling the same naming functions on
 * both sides. The adapter sets are computed once and passed to the LUN, path and datastore
 * writers.
 */
#include "platform/sim/HostGenerator.h"

#include <algorithm>
#include <charconv>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <vector>

#include "platform/hostctl/Storage.h"

namespace nexa::sim {

namespace {

namespace S = HostCtl::Storage;

// Written straight into the text: a document of a few hundred megabytes
// should not sit in memory twice as a tree.
class Writer {
public:
    // Keeps a reference, so the caller's string must outlive the Writer.
    explicit Writer(std::string& out) : out_(out) {}

    Writer& beginObject() { return open('{'); }
    Writer& endObject() { return close('}'); }
    Writer& beginArray() { return open('['); }
    Writer& endArray() { return close(']'); }
    // afterKey_ makes the value that follows go straight after ": " with no comma.
    Writer& key(std::string_view name) {
        separate();
        quoted(name);
        out_ += ": ";
        afterKey_ = true;
        return *this;
    }
    Writer& value(std::string_view text) {
        separate();
        quoted(text);
        return *this;
    }
    // Without this overload a string literal would pick value(bool), since pointer-to-bool beats
    // the user-defined conversion to string_view.
    Writer& value(const char* text) { return value(std::string_view(text)); }
    // 24 bytes hold the 20 digits of the largest uint64_t.
    Writer& value(uint64_t number) {
        separate();
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
        out_.append(digits, end);
        return *this;
    }
    Writer& value(bool flag) {
        separate();
        out_ += flag ? "true" : "false";
        return *this;
    }
    // T must select exactly one value overload; a plain int would be ambiguous between bool and
    // uint64_t, hence the uint64_t{...} literals in callers.
    template <class T>
    Writer& field(std::string_view name, const T& v) {
        return key(name).value(v);
    }
    // The next element starts a line, so that the long lists read by line.
    Writer& newline() {
        // The flag waits until the next separate() call and is then cleared.
        breakLine_ = true;
        return *this;
    }

private:
    // Resetting first_ keeps the container's first element from getting a comma.
    Writer& open(char bracket) {
        separate();
        out_ += bracket;
        first_ = true;
        return *this;
    }
    // Closing writes no separator; first_ set to false makes the next sibling get a comma.
    Writer& close(char bracket) {
        out_ += bracket;
        first_ = false;
        return *this;
    }
    // Elements are joined as ", " or, after newline(), as ",\n"; the first element of a container
    // gets nothing, or just "\n" if a break was asked for, so [1, 2] or "[\n{...},\n{...}]".
    void separate() {
        if (afterKey_) {
            afterKey_ = false;
        } else {
            if (!first_) out_ += ',';
            if (breakLine_) out_ += '\n';
            else if (!first_) out_ += ' ';
        }
        first_ = false;
        breakLine_ = false;
    }
    void quoted(std::string_view text) {
        out_ += '"';
        for (char c : text) {
            if (c == '"' || c == '\\') {
                out_ += '\\';
                out_ += c;
            } else if (static_cast<unsigned char>(c) < 0x20) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
                out_ += escape;
            } else {
                out_ += c;
            }
        }
        out_ += '"';
    }

    std::string& out_;
    bool first_ = true;
    bool afterKey_ = false;
    bool breakLine_ = false;
};

// Output is limited to 159 characters: vsnprintf reports the full length, so a 200-character
// result is cut to what fits; an encoding error gives an empty string.
__attribute__((format(printf, 1, 2))) std::string format(const char* pattern, ...) {
    char text[160];
    std::va_list args;
    va_start(args, pattern);
    const int n = std::vsnprintf(text, sizeof text, pattern, args);
    va_end(args);
    if (n < 0) return {};
    return std::string(text, std::min(static_cast<std::size_t>(n), sizeof text - 1));
}

// Counters that look measured but repeat from run to run.
uint64_t draw(uint64_t seed, uint64_t limit) {
    // A fixed 64-bit mix spreads nearby seeds apart; the result is reduced modulo limit, which
    // must be nonzero.
    uint64_t z = seed + 0x9e3779b97f4a7c15ULL;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    z ^= z >> 31;
    return z % limit;
}

// The kind sits in the high bits so different counter families for the same index differ, e.g.
// seedOf(1, 2) is (1 << 40) ^ 262.
uint64_t seedOf(uint64_t kind, std::size_t index) { return (kind << 40) ^ static_cast<uint64_t>(index) * 131; }

// The command counters a SCSI layer keeps, consistent with each other.
void scsiStats(Writer& w, uint64_t seed) {
    // Each counter takes its own offset of the seed, and the derived values (totals, blocks,
    // times) are computed from reads and writes so they agree with each other.
    const uint64_t reads = 100000 + draw(seed, 40000000);
    const uint64_t writes = 50000 + draw(seed + 1, 20000000);
    const uint64_t failed = draw(seed + 2, 400);
    w.key("scsiStats").beginObject();
    w.field("SuccessfulCommands", reads + writes);
    w.field("FailedCommands", failed);
    w.field("BlocksRead", reads * 75);
    w.field("BlocksWritten", writes * 65);
    w.field("ReadOperations", reads);
    w.field("WriteOperations", writes);
    w.field("IssueTime", (reads + writes) * 48);
    w.field("LayerTime", reads + writes / 2);
    w.field("QueueTime", draw(seed + 3, 1000000));
    w.field("TotalTime", (reads + writes) * 53);
    w.field("ActiveCommands", draw(seed + 4, 5));
    w.field("CurrentQueueDepth", uint64_t{64});
    w.field("MaxQueueDepth", uint64_t{128});
    w.field("Aborts", draw(seed + 5, 3));
    w.field("LunResets", uint64_t{0});
    w.field("BusResets", uint64_t{0});
    w.endObject();
}

enum class Kind { fc, fcoe, sas };

// The SAS test comes first, so index 15 is SAS even though 15 % 4 is 3; 3, 7, 11 and 19 are FCoE,
// the rest FC.
Kind adapterKind(std::size_t i) {
    if (i % 16 == 15) return Kind::sas;
    return i % 4 == 3 ? Kind::fcoe : Kind::fc;
}

std::string adapterName(std::size_t i) { return "hyhba" + std::to_string(i); }

// 24 bits of the adapter's number in its world-wide names.
unsigned wwnTail(std::size_t i) { return static_cast<unsigned>(i & 0xffffff); }

// Eight bytes: a 16-bit prefix, a 24-bit OUI and the 24-bit tail; prefix 0x2000, OUI 0x0024ff,
// tail 5 gives 20:00:00:24:ff:00:00:05.
std::string colonWwn(unsigned prefix, unsigned oui, unsigned tail) {
    return format("%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x", prefix >> 8, prefix & 0xff, oui >> 16, (oui >> 8) & 0xff,
                  oui & 0xff, tail >> 16, (tail >> 8) & 0xff, tail & 0xff);
}

// The even and odd FC patterns match the two FC models adapter() writes for even and odd indexes,
// so a path's adapterIdentifier agrees with its adapter.
std::string adapterUid(std::size_t i) {
    const unsigned tail = wwnTail(i);
    switch (adapterKind(i)) {
        case Kind::sas: return format("sas.500605b0%08x", tail);
        case Kind::fcoe: return format("fcoe.1000d4ae52%06x:2000d4ae52%06x", tail, tail);
        case Kind::fc: break;
    }
    return i % 2 == 0 ? format("fc.20000024ff%06x:21000024ff%06x", tail, tail)
                      : format("fc.20000090fa%06x:10000090fa%06x", tail, tail);
}

// tx and rx use seed and seed + 1, and rx is never below tx; the other counters draw from seed + 2
// onward.
void portStats(Writer& w, std::size_t i, bool fcoe) {
    const uint64_t seed = seedOf(2, i);
    const uint64_t tx = 1000000 + draw(seed, 90000000);
    const uint64_t rx = tx + draw(seed + 1, 5000000);
    w.key("portStats").beginObject();
    if (fcoe) {
        uint64_t n = 2;
        // n advances only when a counter is drawn.
        for (const auto& f : S::fcoePortStatsFields) {
            const std::string_view name = f.name;
            w.field(name, name == "TxFrames" ? tx : name == "RxFrames" ? rx : draw(seed + n++, 50));
        }
    } else {
        // Every fifth port keeps no LIP count: all ones, as the driver says it.
        uint64_t n = 2;
        // n advances for every field, drawn or not.
        for (const auto& f : S::fcPortStatsFields) {
            const std::string_view name = f.name;
            const uint64_t v = name == "TxFrames"   ? tx
                               : name == "RxFrames" ? rx
                               : name == "LipCount" && i % 5 == 0 ? S::counterNotAvailable
                                                                  : draw(seed + n, 50);
            ++n;
            w.field(name, v);
        }
    }
    w.endObject();
}

void adapter(Writer& w, std::size_t i) {
    const Kind kind = adapterKind(i);
    const unsigned tail = wwnTail(i);
    // Index 300 gives bus 44, slot 1, function 0; the triple repeats after 65536 adapters.
    const auto bus = static_cast<uint64_t>(i % 256), slot = static_cast<uint64_t>(i / 256 % 32),
               function = static_cast<uint64_t>(i / 8192 % 8);
    const std::string name = adapterName(i);
    w.beginObject();
    w.field("name", name);
    if (kind == Kind::sas) {
        // Kind "other" has no default type code, so one is written here.
        w.field("kind", "other").field("typeCode", uint64_t{10});
        w.field("uid", adapterUid(i));
        w.key("driver").beginObject().field("name", "lsi_msgpt3").field("version", "17.00.12.00-1hyk").endObject();
        w.key("pci").beginObject().field("vendor", "Broadcom").field("model", "SAS3008 PCI-Express Fusion-MPT SAS-3");
        w.field("bus", bus).field("slot", slot).field("function", function).endObject();
        scsiStats(w, seedOf(1, i));
        w.endObject();
        // SAS adapters stop here: no fc object, port counters or events.
        return;
    }
    const bool fcoe = kind == Kind::fcoe;
    // True for every FCoE adapter and every even FC adapter, and picks the driver, PCI data, OUI
    // and speed below.
    const bool qlogic = fcoe || i % 2 == 0;
    w.field("kind", fcoe ? "fcoe" : "fc");
    w.field("uid", adapterUid(i));
    w.key("driver").beginObject();
    if (fcoe) w.field("name", "qfle3f").field("version", "2.1.9.0-1hyk");
    else if (qlogic) w.field("name", "qlnativefc").field("version", "4.1.35.0-1hyk");
    else w.field("name", "lpfc").field("version", "14.0.169.25-5hyk");
    w.endObject();
    w.key("pci").beginObject();
    if (fcoe) w.field("vendor", "QLogic Corp").field("model", "QL45212 25GbE FCoE Adapter");
    else if (qlogic) w.field("vendor", "QLogic Corp").field("model", "QLE2692 Dual Port 16Gb Fibre Channel to PCIe Adapter");
    else w.field("vendor", "Emulex Corporation").field("model", "LPe32002-M2 2-Port 32Gb Fibre Channel Adapter");
    w.field("bus", bus).field("slot", slot).field("function", function).endObject();

    const unsigned oui = fcoe ? 0xd4ae52 : qlogic ? 0x0024ff : 0x0090fa;
    // The speed also appears in the link-up event message.
    const uint64_t speed = fcoe ? 25 : qlogic ? 16 : 32;
    w.key("fc").beginObject();
    if (fcoe) {
        w.field("manufacturer", "QLogic Corporation").field("serialNumber", format("REE1830H%05u", tail % 100000));
        w.field("model", "QL45212").field("modelDescription", "QLogic FastLinQ QL45212 25GbE FCoE");
        w.field("nodeSymbolicName", "QL45212 FCoE").field("hardwareVersion", "1.0");
        w.field("driverVersion", "2.1.9.0-1hyk").field("optionRomVersion", "8.37.7.0").field("firmwareVersion", "8.37.7.0");
    } else if (qlogic) {
        w.field("manufacturer", "QLogic Corporation").field("serialNumber", format("RFD1742K%05u", tail % 100000));
        w.field("model", "QLE2692").field("modelDescription", "QLogic 16Gb FC Dual-port HBA");
        w.field("nodeSymbolicName", "QLE2692 FW:v8.08.03 DVR:v4.1.35.0").field("hardwareVersion", "BK3210407-05 06");
        w.field("driverVersion", "4.1.35.0-1hyk").field("optionRomVersion", "3.43").field("firmwareVersion", "8.08.03");
    } else {
        // Emulex pads some texts with blanks, as the real adapters do.
        w.field("manufacturer", "Emulex Corporation").field("serialNumber", format("FC6%07u  ", tail % 10000000));
        w.field("model", "LPe32002-M2");
        w.field("modelDescription", "Emulex LightPulse LPe32002-M2 2-Port 32Gb Fibre Channel Adapter   ");
        w.field("nodeSymbolicName", "Emulex LPe32002-M2 FV12.8.340.8 DV14.0.169.25   ").field("hardwareVersion", "0000000c");
        w.field("driverVersion", "14.0.169.25-5hyk").field("optionRomVersion", "12.8.340.8");
        w.field("firmwareVersion", "12.8.340.8");
    }
    // Node and port names use different prefixes for each model, so the two names of one adapter
    // never match.
    w.field("nodeName", colonWwn(fcoe ? 0x1000 : 0x2000, oui, tail));
    w.field("vendorSpecificId", fcoe ? uint64_t{65535} : qlogic ? uint64_t{4215} : uint64_t{283054336});
    // The first byte cycles 0x0a to 0x0d by index; the other two are the tail's low 16 bits.
    w.field("portFcId", format("0x%02x%02x%02x", static_cast<unsigned>(0x0a + i % 4), (tail >> 8) & 0xff, tail & 0xff));
    w.field("portName", colonWwn(fcoe ? 0x2000 : qlogic ? 0x2100 : 0x1000, oui, tail));
    w.field("portSymbolicName", format("scalehost port %zu", i));
    // Adapters 49, 99, 149 and so on report the link down.
    w.field("portSpeed", speed).field("portType", "NPort").field("portState", i % 50 == 49 ? "Linkdown" : "Online");
    w.field("fabricName", format("10:00:00:05:1e:5c:3a:%02x", static_cast<unsigned>(i % 4)));
    w.field("maxFrameSize", qlogic && !fcoe ? uint64_t{2048} : uint64_t{2112});
    w.key("supportedSpeeds").beginArray();
    // Always eight entries, zeros marking unused slots.
    const std::vector<uint64_t> speeds = fcoe     ? std::vector<uint64_t>{10, 0, 25, 0, 0, 0, 0, 0}
                                         : qlogic ? std::vector<uint64_t>{0, 4, 0, 8, 16, 0, 0, 0}
                                                  : std::vector<uint64_t>{8, 0, 16, 32, 0, 0, 0, 0};
    for (uint64_t s : speeds) w.value(s);
    w.endArray();
    if (fcoe) {
        w.field("fcfMacAddress", "00:05:73:d2:4e:01");
        w.field("enodeMacAddress", format("d4:ae:52:%02x:%02x:%02x", tail >> 16, (tail >> 8) & 0xff, tail & 0xff));
        w.field("vnPortMacAddress", format("0e:fc:00:%02x:%02x:%02x", tail >> 16, (tail >> 8) & 0xff, tail & 0xff));
        w.field("vlanId", uint64_t{1002}).field("hynicName", format("hynic%zu", i % 8));
    }
    w.endObject();
    portStats(w, i, fcoe);
    scsiStats(w, seedOf(1, i));
    w.key("events").beginArray();
    // The event time is a fixed base plus up to 86399 seconds by index.
    w.beginObject().field("time", uint64_t{1717400000} + i % 86400).field("eventId", uint64_t{4});
    w.field("severity", uint64_t{1}).field("message", format("Link up at %u Gbit/s", static_cast<unsigned>(speed)));
    w.endObject().endArray();
    w.endObject();
}

// The adapters a LUN's paths can go through: the SAS ones for local disks,
// the FC and FCoE ones for SAN LUNs.
struct AdapterSets {
    std::vector<std::size_t> san, local;
};

// FC and FCoE adapters go to san, SAS ones to local.
AdapterSets adapterSets(std::size_t size) {
    AdapterSets sets;
    for (std::size_t i = 0; i < size; ++i) (adapterKind(i) == Kind::sas ? sets.local : sets.san).push_back(i);
    return sets;
}

// LUNs 31, 63, 95 and so on are local disks, but only when the host has a SAS adapter (16 adapters
// or more); otherwise they stay SAN LUNs.
bool lunIsLocal(std::size_t i, const AdapterSets& sets) { return i % 32 == 31 && !sets.local.empty(); }

struct Array {
    const char* prefix;  // the first 24 of the name's 32 hex digits
    const char* vendor;  // padded to 8 and 16 bytes, as INQUIRY data is
    const char* model;
    const char* revision;
    const char* satp;
    const char* targetOui;
};

// LUNs cycle through the three entries by index modulo 3.
constexpr Array arrays[] = {
    {"600a098038304b6c2f5d4e7a", "NETAPP  ", "LUN C-Mode      ", "9800", "KEL_SATP_ALUA", "500a0980"},
    {"6006016012a04200b3c1d4e5", "DGC     ", "VRAID           ", "5100", "KEL_SATP_ALUA_CX", "50060160"},
    {"624a9370c1d2e3f4a5b6c7d8", "PURE    ", "FlashArray      ", "8888", "KEL_SATP_ALUA", "524a9370"},
};

// 24 prefix digits plus the index as eight hex digits make the 32; LUN 4 takes the second entry's
// prefix followed by 00000004.
std::string lunName(std::size_t i, const AdapterSets& sets) {
    if (lunIsLocal(i, sets)) return format("naa.5000c500%08x", static_cast<unsigned>(i));
    return format("naa.%s%08x", arrays[i % 3].prefix, static_cast<unsigned>(i));
}

// SMART readings of a local disk: health, temperature and a few error
// counts, some with their worst value and threshold, as drives report them.
void smart(Writer& w, std::size_t i) {
    const uint64_t seed = seedOf(10, i);
    w.key("smart").beginArray();
    w.beginObject().field("index", uint64_t{0}).field("value", uint64_t{0}).field("flags", uint64_t{1}).endObject();
    w.beginObject().field("index", uint64_t{1}).field("value", 90 + draw(seed, 10)).field("worst", uint64_t{88});
    w.field("threshold", uint64_t{10}).field("flags", uint64_t{7}).endObject();
    w.beginObject().field("index", uint64_t{4}).field("value", 1000 + draw(seed + 1, 40000)).field("flags", uint64_t{1});
    w.endObject();
    w.beginObject().field("index", uint64_t{5}).field("value", draw(seed + 2, 8)).field("flags", uint64_t{1}).endObject();
    w.beginObject().field("index", uint64_t{8}).field("value", 28 + draw(seed + 3, 15)).field("worst", uint64_t{55});
    w.field("threshold", uint64_t{70}).field("flags", uint64_t{7}).endObject();
    w.endArray();
}

void lun(Writer& w, std::size_t i, const AdapterSets& sets) {
    const std::string name = lunName(i, sets);
    const bool local = lunIsLocal(i, sets);
    const Array& array = arrays[i % 3];
    // 2^26 to 2^31 blocks of 512 bytes, so from 32 GiB to 1 TiB.
    const uint64_t blocks = (uint64_t{1} << 26) << draw(seedOf(3, i), 6);
    w.beginObject();
    w.field("name", name);
    // %.6s keeps the vendor's first six characters; the local pattern has one %s, so its extra
    // argument is ignored.
    w.field("displayName", format(local ? "Local SEAGATE Disk (%s)" : "%.6s Fibre Channel Disk (%s)",
                                  local ? name.c_str() : array.vendor, name.c_str()));
    w.field("hasDisplayName", true);
    if (local) w.field("local", true).field("ssd", i % 64 == 63);
    w.field("deviceKind", uint64_t{0});
    w.field("satp", local ? "KEL_SATP_LOCAL" : array.satp).field("owningPlugin", "NMP");
    w.field("devfsPath", "/hykfs/devices/disks/" + name);
    if (local) w.field("vendor", "SEAGATE ").field("model", "ST1200MM0009    ").field("revision", "N003");
    else w.field("vendor", array.vendor).field("model", array.model).field("revision", array.revision);
    w.field("deviceType", "Direct-Access");
    w.field("numberOfBlocks", blocks).field("blockSize", uint64_t{512});
    // Odd SAN LUNs are marked thin.
    w.field("thinProvisioningStatus", local ? uint64_t{0} : uint64_t{i % 2});
    if (!local) {
        w.field("hwAccelState", uint64_t{1}).field("hwAccelAts", uint64_t{1}).field("hwAccelClone", uint64_t{1});
        w.field("hwAccelZero", uint64_t{1}).field("hwAccelDelete", uint64_t{1 + i % 2});
        w.field("queueFullSampleSize", uint64_t{32}).field("queueFullThreshold", uint64_t{8});
    }
    // The second identifier skips the name's first four characters ("naa.") and adds the index's
    // low 16 bits as hex.
    w.key("uids").beginArray().value(name).value(format("hyl.0200%04x00%s", static_cast<unsigned>(i % 0x10000),
                                                             name.c_str() + 4));
    w.endArray();
    if (local) smart(w, i);
    scsiStats(w, seedOf(4, i));
    w.endObject();
}

// Path k of LUN i: four distinct adapters of the LUN's set when it has four,
// spread over the set so that every adapter carries about as many paths.
void paths(Writer& w, std::size_t i, const AdapterSets& sets) {
    const bool local = lunIsLocal(i, sets);
    const std::vector<std::size_t>& over = local ? sets.local : sets.san;
    const std::size_t step = over.size() >= 4 ? over.size() / 4 : 1;
    const std::string device = lunName(i, sets);
    const Array& array = arrays[i % 3];
    for (std::size_t k = 0; k < 4; ++k) {
        const std::size_t a = over[(i + k * step) % over.size()];
        const std::string name = adapterName(a);
        // Channel 0; the target carries k so that a LUN reached twice through
        // one adapter (on hosts of fewer than four) keeps distinct names.
        const auto target = static_cast<unsigned>(k + 4 * (i / 256));
        const auto lunNumber = static_cast<unsigned>(i % 256);
        const std::string runtimeName = format("%s:C0:T%u:L%u", name.c_str(), target, lunNumber);
        w.newline().beginObject();
        w.field("runtimeName", runtimeName).field("adapter", name).field("device", device);
        w.field("adapterIdentifier", adapterUid(a));
        if (local) {
            // Local paths get a SAS target of their own (i * 4 + k) and an explicit transport of
            // type 2.
            const std::string targetId = format("sas.5000c500%08x", static_cast<unsigned>(i * 4 + k));
            w.field("targetIdentifier", targetId);
            w.key("transport").beginObject().field("type", uint64_t{2}).field("adapterDetails", adapterUid(a));
            w.field("targetDetails", targetId).endObject();
        } else {
            // The port number combines i % 64 with k, so the four paths of a LUN reach four target
            // ports.
            const std::string port = format("%s%08x", array.targetOui, static_cast<unsigned>((i % 64) * 4 + k));
            w.field("name", name + "-" + port + "-" + device);
            w.field("targetIdentifier", format("fc.%s%08x:%s", array.targetOui, 0u, port.c_str()));
        }
        // Paths 0 and 1 are active, 2 and 3 standby.
        w.field("state", k < 2 ? "active" : "standby");
        // i * 4 + k gives each path its own counters.
        scsiStats(w, seedOf(5, i * 4 + k));
        w.endObject();
    }
}

// The upper and lower 16 bits of the index go into separate groups, so ids stay distinct below
// 2^32 datastores.
std::string datastoreId(std::size_t i) {
    return format("5f3a%04x-%08x-%04x-0025b5a10001", static_cast<unsigned>(i >> 16 & 0xffff),
                  static_cast<unsigned>(0x2b4c0000 + (i & 0xffff)), static_cast<unsigned>(i % 0x10000));
}

void datastore(Writer& w, std::size_t i, std::size_t size, const AdapterSets& sets) {
    // Between 262144 and 1048575 blocks of 1 MiB, about a third of them used.
    const uint64_t total = 262144 + draw(seedOf(6, i), 786432);
    w.beginObject();
    w.field("id", datastoreId(i)).field("volumeName", format("ds%05zu", i)).field("type", "HYKFS");
    w.field("blockSize", uint64_t{1048576}).field("totalBlocks", total).field("blocksUsed", total / 3 + i % 1000);
    w.field("majorVersion", uint64_t{6}).field("minorVersion", uint64_t{82});
    w.key("extents").beginArray().value(lunName(i, sets));
    // Datastores 7, 15, 23 and so on also span the next LUN (wrapping to 0), which is then an
    // extent of two datastores.
    if (i % 8 == 7 && size > 1) w.value(lunName((i + 1) % size, sets));
    w.endArray();
    w.endObject();
}

// Containers, endpoints and volumes refer to one another only through these helpers, so ids
// written on both sides agree.
std::string containerId(std::size_t i) { return format("sc-7a1f0c2e-1d4b-4c5e-9f00-%012zx", i); }
bool endpointIsNfs(std::size_t i) { return i % 8 == 7; }
std::string endpointInstance(std::size_t i) {
    if (endpointIsNfs(i)) return format("nfs.10.20.%zu.%zu:/pe%05zu", i / 256 % 256, i % 256, i);
    return format("naa.600a098038304b6c2f5d%08zx", i);
}
std::string endpointId(std::size_t i) {
    if (endpointIsNfs(i)) return format("pe-nfs.10.20.%zu.%zu.%zu", i / 65536, i / 256 % 256, i % 256);
    return "pe-" + endpointInstance(i);
}
std::string volumeId(std::size_t i) { return format("rfc4122.0b1c2d3e-%08zx", i); }
bool volumeIsBound(std::size_t i) { return i % 4 != 3; }
// Container i also reaches endpoint i + 1 when i is a multiple of four.
bool sharesNext(std::size_t i, std::size_t size) { return i % 4 == 0 && size > 1; }

// Sixteen values, the most the cask counter list takes, all derived from one pair of draws.
void caskStats(Writer& w, uint64_t seed) {
    const uint64_t reads = 1000 + draw(seed, 30000), writes = 500 + draw(seed + 1, 20000);
    w.key("stats").beginArray();
    for (uint64_t v : {reads + writes + 1, reads, writes, reads + writes, reads, writes - 1, (reads + writes) * 180,
                       uint64_t{120}, (reads + writes) * 80, uint64_t{0}, draw(seed + 2, 2), uint64_t{0},
                       draw(seed + 3, 2), uint64_t{0}, uint64_t{0}, uint64_t{0}})
        w.value(v);
    w.endArray();
}

// Container i lists endpoint i, and endpoint i + 1 when sharesNext holds; endpoint j lists
// container j and, mirroring that, container j - 1 when it shares. With size 5, container 4
// reaches endpoint 0 and endpoint 0 lists container 4.
void cask(Writer& w, std::size_t size) {
    w.key("cask").beginObject();
    w.key("containers").beginArray();
    for (std::size_t i = 0; i < size; ++i) {
        w.newline().beginObject().field("id", containerId(i));
        w.key("endpoints").beginArray().value(endpointId(i));
        if (sharesNext(i, size)) w.value(endpointId((i + 1) % size));
        w.endArray();
        w.key("volumes").beginArray().value(volumeId(i)).endArray();
        caskStats(w, seedOf(7, i));
        w.endObject();
    }
    w.endArray();
    w.key("endpoints").beginArray();
    for (std::size_t i = 0; i < size; ++i) {
        w.newline().beginObject().field("id", endpointId(i)).field("instanceName", endpointInstance(i));
        // NFS endpoints and their volumes carry one backend code, block endpoints the other.
        w.field("backend", endpointIsNfs(i) ? "0x0DEADEB1" : "0x0DEADEB0");
        w.key("containers").beginArray().value(containerId(i));
        const std::size_t previous = (i + size - 1) % size;
        // With one container, previous equals i and the same container is not listed twice.
        if (previous != i && sharesNext(previous, size)) w.value(containerId(previous));
        w.endArray();
        w.key("volumes").beginArray();
        if (volumeIsBound(i)) w.value(volumeId(i));
        w.endArray();
        caskStats(w, seedOf(8, i));
        w.endObject();
    }
    w.endArray();
    w.key("volumes").beginArray();
    for (std::size_t i = 0; i < size; ++i) {
        w.newline().beginObject().field("id", volumeId(i)).field("type", uint64_t{1 + i % 4});
        w.field("container", containerId(i)).field("backend", endpointIsNfs(i) ? "0x0DEADEB1" : "0x0DEADEB0");
        // Bound volumes name their endpoint and open count; every fourth volume is unbound and
        // carries idle and unbind data instead.
        if (volumeIsBound(i)) {
            w.field("openCount", uint64_t{1 + i % 3}).field("bindState", "0x0BEDBAE1");
            w.field("boundEndpoint", endpointId(i)).field("secondaryId", format("%s:0x%04zx", endpointInstance(i).c_str(), i % 0x10000));
        } else {
            w.field("idle", uint64_t{3600}).field("unbindReady", uint64_t{1}).field("bindState", "0x0BEDBADF");
        }
        caskStats(w, seedOf(9, i));
        w.endObject();
    }
    w.endArray();
    w.endObject();
}

}  // namespace

// The reserve estimates 12000 bytes per index so large hosts rarely reallocate.
std::string generateHostJson(std::size_t size) {
    std::string out;
    out.reserve(size * 12000 + 256);
    Writer w(out);
    const AdapterSets sets = adapterSets(size);
    w.beginObject().field("hostName", format("scale%zu.lab.local", size));
    w.key("adapters").beginArray();
    // Each adapter, LUN and datastore starts on its own line; paths() asks for its own line
    // breaks.
    for (std::size_t i = 0; i < size; ++i) adapter(w.newline(), i);
    w.endArray();
    w.key("luns").beginArray();
    for (std::size_t i = 0; i < size; ++i) lun(w.newline(), i, sets);
    w.endArray();
    w.key("paths").beginArray();
    // Only size 0 leaves san empty, and then there are no LUNs to route anyway.
    if (!sets.san.empty())
        for (std::size_t i = 0; i < size; ++i) paths(w, i, sets);
    w.endArray();
    w.key("datastores").beginArray();
    for (std::size_t i = 0; i < size; ++i) datastore(w.newline(), i, size, sets);
    w.endArray();
    cask(w, size);
    w.endObject();
    // The document ends with a newline.
    out += '\n';
    return out;
}

}  // namespace nexa::sim
