// capture-root: a copy of what the Linux host reads answers as the system
// it was taken from.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "platform/linux/Capture.h"
#include "platform/linux/LinuxHost.h"
#include "platform/sim/HostWriter.h"
#include "tests/support/LinuxRoots.h"
#include "tests/support/TempFolder.h"

namespace {

namespace fs = std::filesystem;
using nexa::test::LinuxRoot;
using nexa::test::TempFolder;


nexa::model::HostModel readRoot(const std::string& root) {
    nexa::linuxhost::ReadOptions options;
    options.root = root;
    return nexa::linuxhost::readHost(options);
}

// What may change between two reads of a running system: counters, usage,
// events and SMART readings.
nlohmann::json withoutChangingValues(const nexa::model::HostModel& host) {
    nlohmann::json doc = nlohmann::json::parse(nexa::sim::writeHostJson(host));
    for (const char* list : {"adapters", "luns", "paths", "datastores"}) {
        if (!doc.contains(list)) continue;
        for (auto& object : doc[list]) {
            for (const char* key : {"scsiStats", "portStats", "events", "smart", "blocksUsed", "totalBlocks"})
                object.erase(key);
        }
    }
    return doc;
}

TEST(LinuxCapture, ACaptureOfEachTestRootReadsAsTheRootItself) {
    for (const std::string& name : nexa::test::linuxRootNames()) {
        SCOPED_TRACE(name);
        const LinuxRoot root(name);
        TempFolder copy;
        nexa::linuxhost::CaptureOptions options;
        options.folder = copy.path().string();
        options.root = root.folder().string();
        const auto report = nexa::linuxhost::captureRoot(options);
        EXPECT_GT(report.files, 0u);
        EXPECT_EQ(nexa::sim::writeHostJson(readRoot(copy.path().string())),
                  nexa::sim::writeHostJson(readRoot(root.folder().string())));
    }
}

TEST(LinuxCapture, ACaptureOfThisMachineReadsAsThisMachine) {
    TempFolder copy;
    nexa::linuxhost::CaptureOptions options;
    options.folder = copy.path().string();
    options.runSmartctl = false;  // a test asks no drive of the machine it runs on
    nexa::linuxhost::captureRoot(options);
    struct stat info {};
    ASSERT_EQ(::stat(copy.path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u) << "a capture holds serials and addresses";
    nexa::linuxhost::ReadOptions live;
    live.readSmart = false;
    const auto fromMachine = nexa::linuxhost::readHost(live);
    const auto fromCapture = readRoot(copy.path().string());
    EXPECT_EQ(withoutChangingValues(fromCapture).dump(1), withoutChangingValues(fromMachine).dump(1));
}

TEST(LinuxCapture, AFolderThatHoldsSomethingIsLeftAlone) {
    TempFolder copy;
    fs::create_directories(copy.path());
    std::ofstream(copy.path() / "keep") << "mine\n";
    nexa::linuxhost::CaptureOptions options;
    options.folder = copy.path().string();
    options.runSmartctl = false;
    EXPECT_THROW(nexa::linuxhost::captureRoot(options), std::runtime_error);
    std::ifstream kept(copy.path() / "keep");
    std::string text;
    std::getline(kept, text);
    EXPECT_EQ(text, "mine");
}

}  // namespace
