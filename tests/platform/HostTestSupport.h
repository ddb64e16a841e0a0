#pragma once
// Ownership helpers for tests of the host library: every object a query
// returns is the caller's.

#include <memory>
#include <vector>

namespace nexa::test {

template <class T>
std::unique_ptr<T> own(T* object) {
    return std::unique_ptr<T>(object);
}

template <class T>
std::vector<std::unique_ptr<T>> own(std::vector<T*> list) {
    std::vector<std::unique_ptr<T>> owned;
    for (T* object : list) owned.emplace_back(object);
    return owned;
}

}  // namespace nexa::test
