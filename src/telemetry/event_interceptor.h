// A hook that sees the builder of every event after the identification fields were put.
#pragma once

#include "telemetry/event.h"

namespace Orn::GameEventProto {

class EventInterceptor {
  public:
    virtual ~EventInterceptor() = default;
    // May put further fields; a name already put fails the event.
    virtual void Intercept(Event::Builder& builder) = 0;
};

}  // namespace Orn::GameEventProto
