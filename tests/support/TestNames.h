#pragma once
// Names the provider tests share, defined once so that the tests of a folder
// compile as one file; each file says `using` for those it takes.

#include <cstdint>

namespace nexa::test {

inline constexpr const char* hostName = "esx1.example.com";
inline constexpr const char* boom = "host library failure";
inline constexpr uint64_t allOnes = ~uint64_t{0};
inline constexpr const char* sanLun = "naa.600a0b80001";
inline constexpr const char* ssd = "t10.ATA_SSD";

namespace cask {
inline constexpr const char* hostName = "hyk1.example.com";
}  // namespace cask

}  // namespace nexa::test
