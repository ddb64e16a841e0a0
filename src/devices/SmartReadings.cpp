#include "devices/SmartReadings.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace nexa::devices {

namespace S = HostCtl::Storage;

namespace {

// The record as the drive reports it: 19 entries of 40 bytes from byte 0.
constexpr std::size_t entryCount = 19;
constexpr std::size_t entrySize = 40;
constexpr std::size_t valueOffset = 0;
constexpr std::size_t worstOffset = 8;
constexpr std::size_t thresholdOffset = 16;
constexpr std::size_t flagsOffset = 32;
static_assert(entryCount * entrySize <= sizeof(S::SmartRecord));

struct SmartEntry {
    int64_t value = 0;
    int64_t worst = 0;
    int64_t threshold = 0;
    uint8_t flags = 0;
};

// The parameter an entry's position stands for; every later position is
// reported under one name, so a later valid entry overwrites an earlier one.
constexpr std::array<std::string_view, 13> parameterNames{
    "HealthStatus",      "MediaWearoutIndicator",    "WriteErrorCount",      "ReadErrorCount",
    "PoweronHours",      "PowerCycleCount",          "ReallocatedSectorCount", "RawReadErrorRate",
    "DriveTemperature",  "DriveRatedMaxTemperature", "WriteSectorsTOTCount", "ReadSectorsTOTCount",
    "InitialBadBlockCount"};
constexpr std::string_view invalidParameter = "InvalidParameter";

std::string_view parameterName(std::size_t entry) {
    return entry < parameterNames.size() ? parameterNames[entry] : invalidParameter;
}

// The readings of an entry in the order they are reported, each with the
// flag bit that marks it valid.
struct Reading {
    std::string_view suffix;
    uint8_t validBit;
    int64_t SmartEntry::*field;
};
constexpr std::array<Reading, 3> readings{{
    {".Value", S::SmartParameter::valueValid, &SmartEntry::value},
    {".Threshold", S::SmartParameter::thresholdValid, &SmartEntry::threshold},
    {".Worst", S::SmartParameter::worstValid, &SmartEntry::worst},
}};

template <class T>
T readAt(const unsigned char* bytes, std::size_t offset) {
    T value;
    std::memcpy(&value, bytes + offset, sizeof value);
    return value;
}

std::array<SmartEntry, entryCount> decode(const S::SmartRecord& record) {
    std::array<unsigned char, sizeof(S::SmartRecord)> bytes;
    std::memcpy(bytes.data(), &record, bytes.size());
    std::array<SmartEntry, entryCount> entries;
    for (std::size_t i = 0; i < entryCount; ++i) {
        const unsigned char* entry = bytes.data() + i * entrySize;
        entries[i].value = readAt<int64_t>(entry, valueOffset);
        entries[i].worst = readAt<int64_t>(entry, worstOffset);
        entries[i].threshold = readAt<int64_t>(entry, thresholdOffset);
        entries[i].flags = readAt<uint8_t>(entry, flagsOffset);
    }
    return entries;
}

}  // namespace

std::vector<std::pair<std::string, int64_t>> smartReadings(const S::SmartRecord& record) {
    std::vector<std::pair<std::string, int64_t>> out;
    const auto entries = decode(record);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        for (const Reading& reading : readings) {
            if ((entries[i].flags & reading.validBit) == 0) continue;
            out.emplace_back(std::string(parameterName(i)) + std::string(reading.suffix), entries[i].*reading.field);
        }
    }
    return out;
}

}  // namespace nexa::devices
