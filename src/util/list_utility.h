// Small list helpers.
#pragma once

#include <utility>
#include <vector>

#include "platform/random.h"

namespace twinblade::ListUtility {

// Shuffles `list` in place (forward Fisher-Yates: every order equally likely) and returns it.
template <class T>
std::vector<T>& Shuffle(std::vector<T>& list) {
    const int count = static_cast<int>(list.size());
    for (int i = 0; i < count; ++i) {
        const int j = platform::Random::Range(i, count);
        std::swap(list[static_cast<size_t>(i)], list[static_cast<size_t>(j)]);
    }
    return list;
}

}  // namespace twinblade::ListUtility
