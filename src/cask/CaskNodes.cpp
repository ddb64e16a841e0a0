/*
 * Reads the cask module's sysinfo nodes. Every call builds its own Sysinfo query on one node and
 * applies the shared setup in prepare. It then makes exactly one Get or List and treats a return
 * code of 0 as success. List failures always leave the output vector empty.
 */
#include "cask/CaskNodes.h"

#include <string_view>

#include "cask/CaskRecords.h"

namespace nexa::cask {

namespace {

// Steps every query takes before its one read.
void prepare(HykCtl::Util::Sysinfo& query, const Id* instance) {
    // With throwing off, a failed read comes back as a return code, which the callers below
    // compare against 0.
    query.SetThrowOnError(false);
    query.SetModule(module);
    // A null instance leaves the query unscoped, while a given one passes its name and its place
    // together.
    if (instance != nullptr) query.SetInstance(std::string_view(instance->name.c_str()), instance->place);
}

}  // namespace

bool getRecord(uint32_t node, const Id& instance, std::span<uint8_t> record) {
    HykCtl::Util::Sysinfo query(node);
    prepare(query, &instance);
    return query.Get(record.data(), record.size()) == 0;
}

bool listIds(uint32_t node, const Id* instance, std::vector<Id>& ids) {
    HykCtl::Util::Sysinfo query(node);
    prepare(query, instance);
    if (query.List(ids) == 0) return true;
    // Clearing the vector keeps entries from a partly failed list from reaching the caller.
    ids.clear();
    return false;
}

ListResult listIdsOf(uint32_t node, std::vector<Id>& ids) {
    HykCtl::Util::Sysinfo query(node);
    prepare(query, nullptr);
    const int rc = query.List(ids);
    if (rc == 0) return ListResult::listed;
    ids.clear();
    // Only the module-absent code is told apart; every other nonzero code counts as a failure.
    return rc == HykCtl::Util::Sysinfo::noModule ? ListResult::noModule : ListResult::failed;
}

std::vector<Id> idList(uint32_t node, const Id& instance, uint64_t count) {
    std::vector<Id> ids;
    // A count of 0 skips the kernel query entirely. A failed list also yields an empty vector,
    // because listIds clears it.
    if (count != 0) listIds(node, &instance, ids);
    return ids;
}

kelInt::CmpiArray idArray(const std::vector<Id>& ids) {
    kelInt::CmpiArray array(static_cast<CMPICount>(ids.size()), CMPI_string);
    for (std::size_t i = 0; i < ids.size(); ++i)
        array[static_cast<CMPICount>(i)] = kelInt::CmpiData(ids[i].name);
    return array;
}

}  // namespace nexa::cask
