// The Linux host reader on lsblk's dumps of real machines: every whole disk
// that lsblk lists is one local disk of its size, nothing else is a disk,
// and every mounted partition is a datastore on its disk.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/linux/LinuxHost.h"
#include "tests/support/RealMachines.h"

namespace {

using namespace nexa::model;

// One row of lsblk's tree: its name, size and type, and the mount point.
struct LsblkRow {
    std::string name;
    std::string size;
    std::string type;
    std::string mountPoint;
    std::string disk;  // the whole disk the row lies on
};

// lsblk's expected output with the columns NAME ... SIZE TYPE MOUNTPOINT.
std::vector<LsblkRow> readLsblk(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string line;
    std::vector<std::string> header;
    std::vector<LsblkRow> rows;
    std::string disk;
    auto words = [](const std::string& text) {
        std::vector<std::string> out;
        std::istringstream split(text);
        for (std::string w; split >> w;) out.push_back(w);
        return out;
    };
    while (std::getline(in, line)) {
        auto w = words(line);
        if (header.empty()) {
            header = w;
            continue;
        }
        // Tree marks ("|-", "`-", "| ") stand before the name.
        while (!w.empty() && w.front().find_first_not_of("|`-") == std::string::npos) w.erase(w.begin());
        if (w.empty()) continue;
        w.front().erase(0, w.front().find_first_not_of("|`-"));
        LsblkRow row;
        for (std::size_t i = 0; i < header.size() && i < w.size(); ++i) {
            if (header[i] == "NAME") row.name = w[i];
            if (header[i] == "SIZE") row.size = w[i];
            if (header[i] == "TYPE") row.type = w[i];
            if (header[i] == "MOUNTPOINT") row.mountPoint = w[i];
        }
        if (row.type == "disk") disk = row.name;
        row.disk = disk;
        rows.push_back(row);
    }
    return rows;
}

// lsblk prints sizes in units of 1024 with one decimal: "223.6G".
bool sizeMatches(uint64_t bytes, const std::string& printed) {
    const std::string units = "BKMGTPE";
    if (printed.empty()) return false;
    const auto unit = units.find(printed.back());
    if (unit == std::string::npos) return false;
    const double value = std::stod(printed.substr(0, printed.size() - 1));
    const double inUnits = static_cast<double>(bytes) / std::pow(1024.0, static_cast<double>(unit));
    return std::fabs(inUnits - value) <= 0.0501;
}

class LsblkDump : public ::testing::TestWithParam<std::string> {};

TEST_P(LsblkDump, EveryDiskOnceWithItsSizeAndEveryMountOnItsDisk) {
    const auto folder = nexa::test::realMachinesFolder() / "lsblk";
    const auto archive = folder / (GetParam() + ".tar.xz");
    const auto expected = folder / "expected" / ("lsblk-" + GetParam() + "-basic");
    if (!std::filesystem::exists(archive) || !std::filesystem::exists(expected)) {
        GTEST_SKIP() << "no lsblk dump " << GetParam() << " in ../shared/real-machines beside the repository";
    }
    const nexa::test::UnpackedDump dump(archive);
    nexa::linuxhost::ReadOptions options;
    options.root = dump.root().string();
    options.readSmart = false;
    const HostModel host = nexa::linuxhost::readHost(options);
    const auto rows = readLsblk(expected);

    std::map<std::string, const LunModel*> lunOfDisk;
    for (const auto& row : rows) {
        if (row.type != "disk") continue;
        SCOPED_TRACE(row.name);
        std::vector<const LunModel*> found;
        for (const auto& l : host.luns) {
            if (l.devfsPath == "/dev/" + row.name) found.push_back(&l);
        }
        ASSERT_EQ(found.size(), 1u);
        EXPECT_TRUE(sizeMatches(found.front()->size, row.size)) << found.front()->size << " bytes, lsblk " << row.size;
        EXPECT_TRUE(found.front()->local);
        lunOfDisk[row.name] = found.front();
    }
    ASSERT_FALSE(lunOfDisk.empty());
    // Nothing else is a disk: no loop device, partition or device-mapper volume.
    for (const auto& l : host.luns) {
        const std::string name = l.devfsPath.substr(l.devfsPath.rfind('/') + 1);
        auto row = std::find_if(rows.begin(), rows.end(), [&](const LsblkRow& r) { return r.name == name; });
        ASSERT_NE(row, rows.end()) << l.name << " " << l.devfsPath << " is no device of lsblk's";
        EXPECT_TRUE(row->type == "disk" || row->type == "rom") << l.devfsPath << " is a " << row->type;
    }
    // Each mounted filesystem once, on the disk its partition is on.
    std::map<std::string, std::string> diskOfMount;
    for (const auto& row : rows) {
        if (!row.mountPoint.empty()) diskOfMount[row.mountPoint] = row.disk;
    }
    EXPECT_EQ(host.datastores.size(), diskOfMount.size());
    for (const auto& mount : diskOfMount) {
        const std::string& mountPoint = mount.first;
        SCOPED_TRACE(mountPoint);
        auto d = std::find_if(host.datastores.begin(), host.datastores.end(),
                              [&](const DatastoreModel& s) { return s.volumeName == mountPoint; });
        ASSERT_NE(d, host.datastores.end());
        EXPECT_EQ(d->extents, std::vector<std::string>{lunOfDisk.at(mount.second)->name});
    }
}

INSTANTIATE_TEST_SUITE_P(RealMachines, LsblkDump,
                         ::testing::ValuesIn(nexa::test::lsblkDumps()), nexa::test::dumpCaseName);

}  // namespace
