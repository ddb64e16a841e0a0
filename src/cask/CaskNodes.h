#pragma once
// Reads of the sysinfo nodes of module "cask". Every read is one query object
// of its own, with throwing off, so a failed read is a false answer and never
// an exception. An instance is passed as its characters up to its first NUL,
// nothing more: "" is an instance of length 0.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/kelint/kelInt.h"

namespace nexa::cask {

// The whole record of `instance` on `node`, exactly record.size() bytes.
bool getRecord(uint32_t node, const std::string& instance, std::span<uint8_t> record);
// The entries of a list node; `instance` null for a node scoped to no object.
bool listIds(uint32_t node, const std::string* instance, std::vector<std::string>& ids);
enum class ListResult { listed, noModule, failed };
// The same, telling a host without the module (no objects, nothing wrong)
// from a failed read.
ListResult listIdsOf(uint32_t node, std::vector<std::string>& ids);

// The ids of `node` under `instance`. The kernel is not asked when `count`
// is 0; a failed read gives no id, never a part of a list.
std::vector<std::string> idList(uint32_t node, const std::string& instance, uint64_t count);
// A string-array property holding `ids`.
kelInt::CmpiArray idArray(const std::vector<std::string>& ids);

}  // namespace nexa::cask
