#include "tools/nexa-cim/PropertyNames.h"

#include <algorithm>

namespace nexa::tool {

std::vector<std::string> propertyNames(const std::vector<std::string>& lists) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    std::vector<std::string> names;
    for (const auto& list : lists) {
        for (std::size_t start = 0; start <= list.size();) {
            std::size_t end = std::min(list.find(',', start), list.size());
            const std::size_t next = end + 1;
            while (start < end && blank(list[start])) ++start;
            while (end > start && blank(list[end - 1])) --end;
            if (end > start) names.push_back(list.substr(start, end - start));
            start = next;
        }
    }
    return names;
}

std::vector<std::string> undeclaredProperties(const std::vector<std::string>& names,
                                              const std::vector<const broker::ClassDecl*>& classes,
                                              const broker::Schema& schema) {
    std::vector<std::string> undeclared;
    for (const auto& name : names) {
        const bool declared = std::any_of(classes.begin(), classes.end(), [&](const broker::ClassDecl* cls) {
            return schema.findProperty(*cls, name) != nullptr;
        });
        if (!declared) undeclared.push_back(name);
    }
    return undeclared;
}

}  // namespace nexa::tool
