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
#include "platform/sysinfo/Sysinfo.h"

namespace nexa::cask {

// An object's id and the place the list that named it gave (noPlace: none).
// Reads of the object's nodes pass the place on, so the host goes straight to
// the object; they answer what a read by the id alone answers.
using Id = HykCtl::Util::Sysinfo::Entry;
inline constexpr uint64_t noPlace = HykCtl::Util::Sysinfo::noPlace;

// The whole record of `instance` on `node`, exactly record.size() bytes.
bool getRecord(uint32_t node, const Id& instance, std::span<uint8_t> record);
// The entries of a list node; `instance` null for a node scoped to no object.
bool listIds(uint32_t node, const Id* instance, std::vector<Id>& ids);
enum class ListResult { listed, noModule, failed };
// The same, telling a host without the module (no objects, nothing wrong)
// from a failed read.
ListResult listIdsOf(uint32_t node, std::vector<Id>& ids);

// The ids of `node` under `instance`. The kernel is not asked when `count`
// is 0; a failed read gives no id, never a part of a list.
std::vector<Id> idList(uint32_t node, const Id& instance, uint64_t count);
// A string-array property holding the ids' names.
kelInt::CmpiArray idArray(const std::vector<Id>& ids);

}  // namespace nexa::cask
