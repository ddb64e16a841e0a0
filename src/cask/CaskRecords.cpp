/*
 * Decodes cask records. Each decoder first refuses input shorter than its record's size and then
 * reads every field at a fixed offset. Integers are read with readLe and text fields with
 * readText. The statistics decoder is driven by the statsCounters table, and textOf maps codes
 * through the tables declared alongside.
 */
#include "cask/CaskRecords.h"

#include <algorithm>

namespace nexa::cask {

namespace {

template <class T>
T readLe(Bytes bytes, std::size_t offset) {
    T value = 0;
    // Byte i lands at bits 8*i. The cast to T before the shift keeps shifts of up to 56 bits
    // inside a 64-bit value. For example, bytes {0x01,0x02,0x00,0x00} read as a uint32_t give
    // 0x0201.
    for (std::size_t i = 0; i < sizeof(T); ++i) value |= static_cast<T>(static_cast<T>(bytes[offset + i]) << (8 * i));
    return value;
}

// A field without a NUL is cut at its width: the kernel may fill it to the
// last byte, and the next field must not be read as part of it.
std::string readText(Bytes bytes, std::size_t offset, std::size_t width) {
    // An offset at or past the end gives empty text instead of an out-of-range subspan.
    if (offset >= bytes.size()) return {};
    // The width is clipped to the bytes that remain, so a field near the end of a short input
    // never reads beyond it.
    const Bytes field = bytes.subspan(offset, std::min(width, bytes.size() - offset));
    const auto end = std::find(field.begin(), field.end(), uint8_t{0});
    return std::string(field.begin(), end);
}

}  // namespace

std::optional<ContainerRecord> decodeContainer(Bytes bytes) {
    if (bytes.size() < ContainerRecord::size) return std::nullopt;
    ContainerRecord record;
    record.endpoints = readLe<uint64_t>(bytes, 0);
    record.volumes = readLe<uint64_t>(bytes, 8);
    return record;
}

std::optional<EndpointRecord> decodeEndpoint(Bytes bytes) {
    if (bytes.size() < EndpointRecord::size) return std::nullopt;
    EndpointRecord record;
    record.containers = readLe<uint64_t>(bytes, 0);
    record.volumes = readLe<uint64_t>(bytes, 8);
    record.name = readText(bytes, 16, 128);
    record.backend = readLe<uint32_t>(bytes, 144);
    return record;
}

std::optional<VolumeRecord> decodeVolume(Bytes bytes) {
    if (bytes.size() < VolumeRecord::size) return std::nullopt;
    VolumeRecord record;
    record.type = readLe<uint32_t>(bytes, 0);
    record.container = readText(bytes, 4, 64);
    record.backend = readLe<uint32_t>(bytes, 68);
    record.openCount = readLe<uint32_t>(bytes, 72);
    record.idle = readLe<uint64_t>(bytes, 76);
    // This is a single byte, so it is read directly; the size check has already guaranteed that
    // index 84 exists within 86 bytes.
    record.unbindReady = bytes[84];
    return record;
}

std::optional<BindRecord> decodeBind(Bytes bytes) {
    if (bytes.size() < BindRecord::size) return std::nullopt;
    BindRecord record;
    record.state = readLe<uint32_t>(bytes, 0);
    record.endpoint = readText(bytes, 4, 128);
    // The secondary id takes every byte from 132 to the record's end: 2197 - 132 = 2065 bytes.
    record.secondaryId = readText(bytes, 132, BindRecord::size - 132);
    return record;
}

std::optional<StatsRecord> decodeStats(Bytes bytes) {
    if (bytes.size() < StatsRecord::size) return std::nullopt;
    StatsRecord record;
    // Each counter is read at its table offset and stored at the same index, so any bytes not
    // named in the table are skipped.
    for (std::size_t i = 0; i < statsCounters.size(); ++i)
        record.counters[i] = readLe<uint64_t>(bytes, statsCounters[i].offset);
    return record;
}

// The search is linear, so the first entry whose code matches wins.
const char* textOf(std::span<const CodeText> table, uint32_t code) {
    for (const CodeText& entry : table)
        if (entry.code == code) return entry.text;
    return "Unknown";
}

}  // namespace nexa::cask
