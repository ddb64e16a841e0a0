#include "cask/NEXA_CaskAssociation.h"

using kelInt::CmpiData;
using kelInt::CmpiInstance;
using kelInt::CmpiObjectPath;

namespace nexa::cask {

CmpiInstance makeAssociation(CmpiObjectPath& path, const char* antecedentKey, const CmpiObjectPath& antecedent,
                             const char* dependentKey, const CmpiObjectPath& dependent) {
    const CmpiData antecedentRef(antecedent), dependentRef(dependent);
    path.setKey(antecedentKey, antecedentRef);
    path.setKey(dependentKey, dependentRef);
    // The key properties from the references in hand: reading each key back
    // from the path would copy its reference twice more.
    CmpiInstance association = CmpiInstance::withoutKeyProperties(path);
    association.setProperty(antecedentKey, antecedentRef);
    association.setProperty(dependentKey, dependentRef);
    return association;
}

}  // namespace nexa::cask
