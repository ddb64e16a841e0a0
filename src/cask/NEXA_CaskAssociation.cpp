#include "cask/NEXA_CaskAssociation.h"

using kelInt::CmpiData;
using kelInt::CmpiInstance;
using kelInt::CmpiObjectPath;

namespace nexa::cask {

CmpiInstance makeAssociation(CmpiObjectPath& path, const char* antecedentKey, const CmpiObjectPath& antecedent,
                             const char* dependentKey, const CmpiObjectPath& dependent) {
    path.setKey(antecedentKey, CmpiData(antecedent));
    path.setKey(dependentKey, CmpiData(dependent));
    return CmpiInstance(path);
}

}  // namespace nexa::cask
