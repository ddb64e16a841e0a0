#pragma once
// The broker keeps every object a provider makes until the request returns,
// unless the provider releases it. What has been returned is the broker's
// copy from then on, and a path that an instance was made from is copied
// into it: releasing those at once keeps an enumeration from holding each
// instance twice.

namespace nexa::framework {

// Brokers in the field may leave the slot empty: the object then stays with
// the request, as before.
template <class Enc>
void releaseNow(Enc* enc) noexcept {
    if (enc != nullptr && enc->ft != nullptr && enc->ft->release != nullptr) enc->ft->release(enc);
}

}  // namespace nexa::framework
