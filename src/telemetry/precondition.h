// Null checks for the telemetry's wiring: a missing collaborator fails at once with a clear
// message instead of crashing later.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace Orn::GameEventProto {

class Precondition {
  public:
    // Fails with "Object is null" when `o` is null (a pointer, smart pointer or handle).
    template <class T>
    static void CheckNotNull(const T& o) {
        CheckNotNull(o, "Object is null");
    }
    // Fails with `errorMessage` when `o` is null.
    template <class T>
    static void CheckNotNull(const T& o, std::string_view errorMessage) {
        if (!static_cast<bool>(o)) throw std::invalid_argument(std::string(errorMessage));
    }
};

}  // namespace Orn::GameEventProto
