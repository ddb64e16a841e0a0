#include "cask/NEXA_CaskAssociation.h"

using kelInt::CmpiArray;
using kelInt::CmpiData;
using kelInt::CmpiInstance;
using kelInt::CmpiObjectPath;

namespace nexa::cask {

std::vector<std::string> dependentIds(const CmpiInstance& antecedent, const char* xref, bool isOneToMany) {
    if (!isOneToMany) return {antecedent.getProperty(xref).str()};
    const CmpiArray ids = antecedent.getProperty(xref);
    std::vector<std::string> out;
    out.reserve(ids.size());
    for (CMPICount i = 0; i < ids.size(); ++i) out.push_back(ids[i].str());
    return out;
}

CmpiInstance makeAssociation(const kelInt::CmpiString& nameSpace, const char* assocName, const char* antecedentKey,
                             const CmpiInstance& antecedent, const char* dependentKey, const CmpiInstance& dependent) {
    CmpiObjectPath path(nameSpace, assocName);
    path.setKey(antecedentKey, CmpiData(antecedent.getObjectPath()));
    path.setKey(dependentKey, CmpiData(dependent.getObjectPath()));
    return CmpiInstance(path);
}

}  // namespace nexa::cask
