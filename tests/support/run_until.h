// Steps an engine until a condition holds, bounded by real time: network answers arrive in real
// time while headless frames take none.
#pragma once

#include <chrono>
#include <thread>

#include "platform/loop.h"

namespace testsupport {

template <class Predicate>
bool RunUntil(platform::Engine& engine, Predicate done, double seconds = 10.0) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        engine.Step();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace testsupport
