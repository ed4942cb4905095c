// The event catalogue: one operation per game event, each sending an event whose value is a small
// JSON object of the counters it reports.
#pragma once

#include <cstdint>

#include "telemetry/event.h"
#include "telemetry/value_json.h"

namespace Orn::GameEventProto {

class IGameEventSender {
  public:
    virtual ~IGameEventSender() = default;

    virtual void SendApplicationStartEvent(int32_t maxLevel) = 0;
    // Needs no level in progress; starts one.
    virtual void SendStartLevelEvent(int32_t levelId, int32_t levelMaxObstacle,
                                     int32_t levelMaxBonus) = 0;
    // Needs a started or paused level; stops it.
    virtual void SendEndLevelEvent(int32_t levelId, bool win) = 0;
    virtual void SendFinishAllLevelsEvent() = 0;
    // Both need a started level.
    virtual void SendLevelProgressChangeEvent(int32_t levelId, float progress) = 0;
    virtual void SendLevelScoreChangeEvent(int32_t levelId, int32_t score) = 0;
    virtual void SendCriticalFramerateEvent() = 0;
    virtual void SendPerfectActionEvent(int32_t levelId, NullableText action) = 0;
    virtual void SendEnterMenuEvent(NullableText menuName) = 0;
    virtual void SendExitMenuEvent(NullableText menuName) = 0;
    // Sets the soft-currency balance to `newValue`, reporting the old one.
    virtual void SendSoftCurrencyChangeEvent(int32_t newValue, NullableText reason) = 0;
    virtual void SendHardCurrencyChangeEvent(int32_t newValue, NullableText reason) = 0;
    virtual void SendGenericActionEvent(int32_t levelId, NullableText action) = 0;
    // With a value map, written as a nested object.
    virtual void SendGenericActionEvent(int32_t levelId, NullableText action,
                                        const JsonValue::Map& value) = 0;
    virtual void SendAdDisplayed() = 0;
};

}  // namespace Orn::GameEventProto
