#pragma once
// Host objects a query hands out belong to the caller; these take that
// ownership at once so that every path out of a request deletes them.

#include <memory>
#include <vector>

namespace nexa::framework {

template <class T>
using Owned = std::unique_ptr<T>;

template <class T>
Owned<T> own(T* object) {
    return Owned<T>(object);
}

template <class T>
std::vector<Owned<T>> ownAll(std::vector<T*>&& objects) {
    std::vector<Owned<T>> owned;
    try {
        owned.reserve(objects.size());
    } catch (...) {
        for (T* object : objects) delete object;
        throw;
    }
    for (T* object : objects) owned.emplace_back(object);
    objects.clear();
    return owned;
}

}  // namespace nexa::framework
