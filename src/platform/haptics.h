// Haptics stand-in: initialise and short vibration pulses. The desktop has no vibrator, so every
// call is logged and recorded (tests read the record). One per engine (engine.Service<Haptics>()).
#pragma once

#include <string>
#include <vector>

#include "platform/loop.h"

namespace platform {

class Haptics : public EngineService {
  public:
    struct Call {
        std::string operation;  // "Init" or "Pulse"
        int milliseconds = 0;   // the pulse's length
        friend bool operator==(const Call&, const Call&) = default;
    };

    void Init();
    // A pulse of `milliseconds` (50: a short tap, 100: a landing). Negative lengths count as 0.
    void Pulse(int milliseconds);

    bool initialized() const { return _initialized; }
    const std::vector<Call>& calls() const { return _calls; }
    // The lengths of every pulse so far, in order.
    std::vector<int> pulses() const;

  private:
    std::vector<Call> _calls;
    bool _initialized = false;
};

// The current engine's haptics (null with no engine).
Haptics* CurrentHaptics();

}  // namespace platform
