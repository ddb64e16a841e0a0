#pragma once
// An instance as a WBEM client receives it. Brokers present every property
// the class declares and show one the provider left unset as NULL; the
// embedded broker hands back only what the provider set.

#include "broker/Broker.h"
#include "broker/Schema.h"
#include "broker/Value.h"

namespace nexa::broker {

// The provider's properties in their order, then the class's declared
// properties the provider left unset, in schema order (superclass first), as
// NULL values of their declared type. With a property list, an unset property
// is added only when it is listed or is a key, as a broker's filter would
// keep it. An instance of a class the schema lacks comes back unchanged.
Instance clientView(const Instance& instance, const Schema& schema, PropertyList properties);

}  // namespace nexa::broker
