#pragma once
// The classes of the provider library's factory table, by kind, so that the
// tests that go over every class pick up a new row with no further code.

#include <string>
#include <vector>

namespace nexa::test {

struct FactoryRow {
    std::string className;
    std::string kind;  // "Instance", "Association", "Method" or "Indication"
};

inline const std::vector<FactoryRow>& factoryRows() {
    static const std::vector<FactoryRow> rows{
#define NEXA_FACTORY(Class, Kind) {#Class, #Kind},
#include "FactoryTable.inc"
#undef NEXA_FACTORY
    };
    return rows;
}

// The classes that have a factory of `kind`, in table order.
inline std::vector<std::string> classesWith(const std::string& kind) {
    std::vector<std::string> classes;
    for (const auto& row : factoryRows())
        if (row.kind == kind) classes.push_back(row.className);
    return classes;
}

}  // namespace nexa::test
