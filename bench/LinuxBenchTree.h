/*
 * Generates, as text, the manifest of a fake Linux host that writeSystemTree turns into folders,
 * files and links, so the Linux host reader and outside tools can be timed on the same tree. hex
 * formats identifiers and counters; linuxTreeManifest emits the four FC port folders first, then
 * one device-mapper map and four SCSI path devices per LUN, and last /proc/self/mountinfo and
 * /proc/diskstats as blocks collected along the way. Lines are `path = value` files, `path ->
 * target` links or `@ folder` lines, and the relative paths after an `@` line are taken within
 * that folder. The text depends only on `luns`, so a count always yields the same tree.
 */
#pragma once
// The generated Linux tree the Linux host benchmarks read: N LUNs with four
// paths each through four FC ports, every LUN a multipath map, a datastore
// on every eighth, written as a manifest for writeSystemTree; with what
// lsscsi, lsblk and node_exporter look for on the same machine (the FC
// transport's target folders, /sys/bus/scsi, dev files, /proc/diskstats).

#include <cstdint>
#include <cstdio>
#include <string>

namespace nexa::bench {

// Zero-padded lowercase hex of at least `width` digits and never cut: hex(5, 12) is "000000000005"
// and hex(1000, 1) is "3e8". 32 bytes hold any 64-bit value.
inline std::string hex(uint64_t value, int width) {
    char text[32];
    std::snprintf(text, sizeof text, "%0*llx", width, static_cast<unsigned long long>(value));
    return text;
}

// The tree as a manifest; four FC ports on two PCI functions each of two HBAs.
inline std::string linuxTreeManifest(std::size_t luns) {
    std::string m = "/proc/sys/kernel/hostname = benchhost\n";
    const std::string pci[4] = {"0000:04:00.0", "0000:04:00.1", "0000:05:00.0", "0000:05:00.1"};
    for (int a = 0; a < 4; ++a) {
        // Port a is host a + 1, so hosts run from 1 to 4, each under its PCI function.
        const std::string host = "/sys/devices/pci0000:00/0000:00:02.0/" + pci[a] + "/host" + std::to_string(a + 1);
        const std::string n = std::to_string(a + 1);
        m += "@ " + host + "\n";
        m += "/sys/class/scsi_host/host" + n + " -> scsi_host/host" + n + "\n";
        m += "scsi_host/host" + n + "/device -> " + host + "\n";
        m += "scsi_host/host" + n + "/proc_name = qla2xxx\n";
        m += "/sys/class/fc_host/host" + n + " -> fc_host/host" + n + "\n";
        // Four fixed digits plus twelve from hex give 16-digit names that differ per port; host1
        // gets node 0x2000000000000000.
        m += "fc_host/host" + n + "/node_name = 0x2000" + hex(a, 12) + "\n";
        m += "fc_host/host" + n + "/port_name = 0x2100" + hex(a, 12) + "\n";
        m += "fc_host/host" + n + "/speed = 16 Gbit\n";
        // What every FC port shows; node_exporter's collector needs each of them.
        m += "fc_host/host" + n + "/port_state = Online\n";
        m += "fc_host/host" + n + "/port_type = NPort (fabric via point-to-point)\n";
        // n is one digit here, so host1's id is 0x010100.
        m += "fc_host/host" + n + "/port_id = 0x0" + n + "0100\n";
        // a % 2 puts hosts 1 and 3 on one fabric and hosts 2 and 4 on the other.
        m += "fc_host/host" + n + "/fabric_name = 0x1000" + hex(a % 2, 12) + "\n";
        m += "fc_host/host" + n + "/symbolic_name = QLE2692 FW:v9.08.02 DVR:v10.02.09.100-k\n";
        m += "fc_host/host" + n + "/supported_speeds = 4 Gbit, 8 Gbit, 16 Gbit\n";
        m += "fc_host/host" + n + "/supported_classes = Class 3\n";
        m += "fc_host/host" + n + "/dev_loss_tmo = 30\n";
        for (const char* counter : {"rx_frames", "rx_words", "tx_words", "dumped_frames", "error_frames",
                                    "invalid_crc_count", "invalid_tx_word_count", "link_failure_count",
                                    "loss_of_sync_count", "loss_of_signal_count", "nos_count", "fcp_packet_aborts",
                                    "seconds_since_last_reset"}) {
            // Each counter holds the port index, 0x0 to 0x3, so the ports' values differ.
            m += "fc_host/host" + n + "/statistics/" + counter + " = 0x" + hex(a, 1) + "\n";
        }
        // tx_frames stands apart: host1 shows 0x3e8, that is 1000.
        m += "fc_host/host" + n + "/statistics/tx_frames = 0x" + hex(1000 + a, 1) + "\n";
        m += "/sys/bus/scsi/devices/host" + n + " -> " + host + "\n";
        // One remote port per host, written relative to the host folder.
        const std::string rport = "rport-" + n + ":0-0/fc_remote_ports/rport-" + n + ":0-0";
        m += rport + "/port_name = 0x5006" + hex(a, 12) + "\n";
        m += rport + "/node_name = 0x5005" + hex(a, 12) + "\n";
        m += "/sys/class/fc_remote_ports/rport-" + n + ":0-0 -> " + rport + "\n";
        // The target's FC transport view, where lsscsi -t finds the remote port.
        const std::string target = "rport-" + n + ":0-0/target" + n + ":0:0/fc_transport/target" + n + ":0:0";
        m += target + "/port_name = 0x5006" + hex(a, 12) + "\n";
        m += target + "/node_name = 0x5005" + hex(a, 12) + "\n";
        m += target + "/port_id = 0x0" + std::to_string(a + 1) + "0000\n";
        m += "/sys/class/fc_transport/target" + n + ":0:0 -> " + target + "\n";
    }
    // Both are collected across the LUN loop and emitted once at the end, after every device
    // entry.
    std::string mountinfo, diskstats;
    // /proc/diskstats: major minor name, then the block stat's fields.
    auto diskLine = [&](const std::string& devNumber, const std::string& name, const std::string& stat) {
        // Splits "major:minor" into two fields and appends six zero fields to the eleven-field
        // stat: "253:3" and "dm-3" give "253 3 dm-3 3 0 8 1 2 0 16 1 0 2 2 0 0 0 0 0 0".
        diskstats += devNumber.substr(0, devNumber.find(':')) + " " + devNumber.substr(devNumber.find(':') + 1) + " " +
                     name + " " + stat + " 0 0 0 0 0 0\n";
    };
    for (std::size_t l = 0; l < luns; ++l) {
        // The LUN index in 16 hex digits keeps each WWID distinct; the map's uuid carries the same
        // digits after "mpath-3".
        const std::string wwid = "naa.6006016012a04200" + hex(l, 16);
        const std::string dm = "dm-" + std::to_string(l);
        m += "@ /sys/devices/virtual/block/" + dm + "\n";
        m += "dm/name = mpath" + std::to_string(l) + "\n";
        m += "dm/uuid = mpath-36006016012a04200" + hex(l, 16) + "\n";
        // The first stat field is the LUN index, so every map's counters differ; diskstats gets
        // the same figures.
        m += "stat = " + std::to_string(l) + " 0 8 1 2 0 16 1 0 2 2\n";
        m += "dev = 253:" + std::to_string(l) + "\n";
        diskLine("253:" + std::to_string(l), dm, std::to_string(l) + " 0 8 1 2 0 16 1 0 2 2");
        m += "/sys/block/" + dm + " -> /sys/devices/virtual/block/" + dm + "\n";
        m += "/sys/dev/block/253:" + std::to_string(l) + " -> /sys/devices/virtual/block/" + dm + "\n";
        // Path p of each LUN goes through host p + 1, so every LUN is seen on all four ports;
        // index l * 4 + p numbers the sd devices 0 to 4 * luns - 1 without gaps.
        for (int p = 0; p < 4; ++p) {
            const std::size_t index = l * 4 + p;
            const std::string h = std::to_string(p + 1);
            const std::string lun = std::to_string(l);
            const std::string block = "sd" + std::to_string(index);
            const std::string dev = "/sys/devices/pci0000:00/0000:00:02.0/" + pci[p] + "/host" + h + "/rport-" + h +
                                    ":0-0/target" + h + ":0:0/" + h + ":0:0:" + lun;
            const std::string hctl = h + ":0:0:" + lun;
            m += "@ " + dev + "\n";
            m += "/sys/class/scsi_device/" + hctl + " -> scsi_device/" + hctl + "\n";
            m += "scsi_device/" + hctl + "/device -> " + dev + "\n";
            // Vendor and model are blank-padded to 8 and 16 characters, so readers of these files
            // must trim them.
            m += "vendor = DGC     \nmodel = VRAID           \nrev = 0533\ntype = 0\nstate = running\nqueue_depth = 64\n";
            m += "wwid = " + wwid + "\n";
            m += "block/" + block + "/size = 2097152\n";
            m += "block/" + block + "/stat = " + std::to_string(index) + " 0 8 1 2 0 16 1 0 2 2\n";
            m += "block/" + block + "/queue/rotational = 1\n";
            // Major 8 and minor 16 times the index: sd5 is 8:80.
            const std::string devNumber = "8:" + std::to_string(16 * index);
            m += "block/" + block + "/dev = " + devNumber + "\n";
            m += "/sys/dev/block/" + devNumber + " -> block/" + block + "\n";
            m += "/sys/bus/scsi/devices/" + hctl + " -> " + dev + "\n";
            diskLine(devNumber, block, std::to_string(index) + " 0 8 1 2 0 16 1 0 2 2");
            m += "/sys/block/" + block + " -> block/" + block + "\n";
            // The slaves link ties each sd device to its map; readers find a path's multipath map
            // through it.
            m += "/sys/devices/virtual/block/" + dm + "/slaves/" + block + " -> block/" + block + "\n";
        }
        // LUNs 0, 8, 16 and so on get a mountinfo line with mount id 100 + l and device 253:l
        // mounted at /data<l>.
        if (l % 8 == 0) {
            mountinfo += std::to_string(100 + l) + " 1 253:" + std::to_string(l) + " / /data" + std::to_string(l) +
                         " rw - xfs /dev/mapper/mpath" + std::to_string(l) + " rw\n";
        }
    }
    // Each block runs to its END line; with zero LUNs both blocks are empty.
    m += "/proc/self/mountinfo <<END\n" + mountinfo + "END\n";
    m += "/proc/diskstats <<END\n" + diskstats + "END\n";
    return m;
}

}  // namespace nexa::bench
