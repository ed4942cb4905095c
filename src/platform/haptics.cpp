// The desktop's haptics: a record of what the game asked for.
#include "platform/haptics.h"

#include <algorithm>

#include "platform/log.h"

namespace platform {

// Appends each call to an in-memory record and logs it, driving no device; Pulse does not check
// that Init came first.
void Haptics::Init() {
    _initialized = true;
    _calls.push_back({"Init", 0});
    Log::Info("Haptics: initialised");
}

void Haptics::Pulse(int milliseconds) {
    milliseconds = std::max(0, milliseconds);
    _calls.push_back({"Pulse", milliseconds});
    Log::Info("Haptics: pulse " + std::to_string(milliseconds) + " ms");
}

// Builds a new list per call without the Init entries: Init, Pulse(50), Pulse(-5) gives 50, 0.
std::vector<int> Haptics::pulses() const {
    std::vector<int> out;
    for (auto& c : _calls)
        if (c.operation == "Pulse") out.push_back(c.milliseconds);
    return out;
}

Haptics* CurrentHaptics() {
    Engine* e = Engine::Current();
    return e ? &e->Service<Haptics>() : nullptr;
}

}  // namespace platform
