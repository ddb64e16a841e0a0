#pragma once
// Kernel records written byte by byte, as the kernel lays them out: packed,
// little-endian. Tests build the records they decode or serve with these.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace nexa::test {

class RecordBytes {
public:
    explicit RecordBytes(std::size_t size, uint8_t fill = 0) : bytes_(size, fill) {}

    template <class T>
    RecordBytes& put(std::size_t offset, T value) {
        for (std::size_t i = 0; i < sizeof(T); ++i)
            bytes_.at(offset + i) = static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i));
        return *this;
    }
    // The text's bytes only: a NUL follows when the record has one there.
    RecordBytes& text(std::size_t offset, std::string_view text) {
        for (std::size_t i = 0; i < text.size(); ++i) bytes_.at(offset + i) = static_cast<uint8_t>(text[i]);
        return *this;
    }

    const std::vector<uint8_t>& bytes() const { return bytes_; }
    operator const std::vector<uint8_t>&() const { return bytes_; }
    operator std::span<const uint8_t>() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
};

}  // namespace nexa::test
