// The event catalogue of GameEventSender: each operation updates the statistics store where that
// is part of its meaning, then sends its counters as a compact JSON value.
#include <stdexcept>
#include <string>

#include "telemetry/game_event_sender.h"
#include "telemetry/precondition.h"
#include "telemetry/value_json.h"

namespace Orn::GameEventProto {

// Called first by each operation that reads or changes statistics, so without a store the
// operation stops before anything is counted or sent. `eventType` only serves the message.
ProtoDataManager& GameEventSender::Data(const char* eventType) const {
    // The message is put together on every call, also when the store is there.
    Precondition::CheckNotNull(_protoDataManager,
                               std::string("[GameEventSender] Init() must give the statistics "
                                           "store before sending \"") +
                                   eventType + "\"");
    return *_protoDataManager;
}

// Changes no statistics: the caller's level number is sent beside the totals as they stand.
void GameEventSender::SendApplicationStartEvent(int32_t maxLevel) {
    ProtoDataManager& data = Data("application_start");
    JsonObjectWriter w;
    w.Member(valueMaxLevelApp, maxLevel);
    w.Member(ProtoDataConstants::PlayedGames, data.GetNbPlayedGames());
    w.Member(ProtoDataConstants::TotalAppTime, data.GetTotalAppTime());
    w.Member(ProtoDataConstants::TotalPlayedTime, data.GetTotalPlayedTime());
    SendEvent("application_start", w.Finish());
}

// StartLevel runs before any counter is read, so the event shows the statistics with this level
// already started.
void GameEventSender::SendStartLevelEvent(int32_t levelId, int32_t levelMaxObstacle,
                                          int32_t levelMaxBonus) {
    ProtoDataManager& data = Data("start_level");
    data.StartLevel();
    // Remembered for SendCriticalFramerateEvent, which gets no level from its caller. The other
    // operations send the level they are given.
    _levelId = levelId;
    JsonObjectWriter w;
    w.Member(valueLevelId, levelId);
    w.Member(valueLevelMaxObstacle, levelMaxObstacle);
    w.Member(valueLevelMaxBonus, levelMaxBonus);
    w.Member(ProtoDataConstants::TotalSoftCurrency, data.GetSoftCurrencyBalance());
    w.Member(valuefps, data.GetFps());
    w.Member(ProtoDataConstants::PlayedGames, data.GetNbPlayedGames());
    w.Member(ProtoDataConstants::TotalAppTime, data.GetTotalAppTime());
    w.Member(ProtoDataConstants::TotalPlayedTime, data.GetTotalPlayedTime());
    w.Member(ProtoDataConstants::TotalNbObstacles, data.GetTotalNbObstacle());
    w.Member(ProtoDataConstants::TotalNbBonus, data.GetTotalNbBonus());
    SendEvent("start_level", w.Finish());
}

// StopLevel comes first, so the level time and the totals below are read after the level has been
// closed in the store. The remembered _levelId is left as it was.
void GameEventSender::SendEndLevelEvent(int32_t levelId, bool win) {
    ProtoDataManager& data = Data("end_level");
    data.StopLevel();
    JsonObjectWriter w;
    w.Member(valueLevelId, levelId);
    w.Member(valueWin, win);
    // Progress and score are not parameters here. They are what the store holds, as set through
    // SetLevelProgress and SetLevelScore by the two change events below.
    w.Member(valueLevelProgress, data.GetLevelProgress());
    w.Member(valueLevelScore, data.GetLevelScore());
    w.Member(valueLevelObstacle, data.GetLevelNbObstacle());
    w.Member(valueLevelBonus, data.GetLevelNbBonus());
    w.Member(ProtoDataConstants::TotalSoftCurrency, data.GetSoftCurrencyBalance());
    w.Member(valuefps, data.GetFps());
    w.Member(ProtoDataConstants::PlayedGames, data.GetNbPlayedGames());
    w.Member(ProtoDataConstants::TotalAppTime, data.GetTotalAppTime());
    w.Member(ProtoDataConstants::TotalPlayedTime, data.GetTotalPlayedTime());
    w.Member(valueLevelTime, data.GetCurrentLevelTime());
    w.Member(ProtoDataConstants::TotalNbObstacles, data.GetTotalNbObstacle());
    w.Member(ProtoDataConstants::TotalNbBonus, data.GetTotalNbBonus());
    SendEvent("end_level", w.Finish());
}

// Only reads the totals; no level is stopped here, so a running level needs its own end event
// first.
void GameEventSender::SendFinishAllLevelsEvent() {
    ProtoDataManager& data = Data("finish_game");
    JsonObjectWriter w;
    w.Member(ProtoDataConstants::PlayedGames, data.GetNbPlayedGames());
    w.Member(ProtoDataConstants::TotalAppTime, data.GetTotalAppTime());
    w.Member(ProtoDataConstants::TotalPlayedTime, data.GetTotalPlayedTime());
    SendEvent("finish_game", w.Finish());
}

// Stores the progress, then reads it back for the event, so the collector is told the store's
// value and not the raw argument. Moving the setter below the reads would send the previous
// progress.
void GameEventSender::SendLevelProgressChangeEvent(int32_t levelId, float progress) {
    ProtoDataManager& data = Data("level_progress_change");
    data.SetLevelProgress(progress);
    JsonObjectWriter w;
    w.Member(valueLevelId, levelId);
    w.Member(valueLevelProgress, data.GetLevelProgress());
    w.Member(valueLevelObstacle, data.GetLevelNbObstacle());
    w.Member(valueLevelBonus, data.GetLevelNbBonus());
    w.Member(ProtoDataConstants::TotalSoftCurrency, data.GetSoftCurrencyBalance());
    w.Member(valuefps, data.GetFps());
    w.Member(ProtoDataConstants::TotalAppTime, data.GetTotalAppTime());
    w.Member(valueLevelTime, data.GetCurrentLevelTime());
    SendEvent("level_progress_change", w.Finish());
}

// The counterpart for the score, with the same order of set and read back. It sends the score but
// not the progress.
void GameEventSender::SendLevelScoreChangeEvent(int32_t levelId, int32_t score) {
    ProtoDataManager& data = Data("level_score_change");
    data.SetLevelScore(score);
    JsonObjectWriter w;
    w.Member(valueLevelId, levelId);
    w.Member(valueLevelScore, data.GetLevelScore());
    w.Member(valueLevelObstacle, data.GetLevelNbObstacle());
    w.Member(valueLevelBonus, data.GetLevelNbBonus());
    w.Member(ProtoDataConstants::TotalSoftCurrency, data.GetSoftCurrencyBalance());
    w.Member(valuefps, data.GetFps());
    w.Member(ProtoDataConstants::TotalAppTime, data.GetTotalAppTime());
    w.Member(valueLevelTime, data.GetCurrentLevelTime());
    SendEvent("level_score_change", w.Finish());
}

// Uses the level of the last SendStartLevelEvent, since whoever notices the low rate need not know
// the level.
void GameEventSender::SendCriticalFramerateEvent() {
    ProtoDataManager& data = Data("critical_framerate");
    JsonObjectWriter w;
    w.Member(valueLevelId, _levelId);
    w.Member(valueLevelTime, data.GetCurrentLevelTime());
    w.Member(valuefps, data.GetFps());
    SendEvent("critical_framerate", w.Finish());
}

// Reports the level's state at the moment of the action without changing it, so the progress and
// score are those of the last change events.
void GameEventSender::SendPerfectActionEvent(int32_t levelId, NullableText action) {
    ProtoDataManager& data = Data("perfect_action");
    JsonObjectWriter w;
    w.Member(valueLevelId, levelId);
    w.Member(valueLevelProgress, data.GetLevelProgress());
    w.Member(valueLevelScore, data.GetLevelScore());
    w.Member(ProtoDataConstants::TotalSoftCurrency, data.GetSoftCurrencyBalance());
    // `action` may be null; it is handed to the writer as it came, and no default text takes its
    // place.
    w.Member(valueAction, action);
    w.Member(valuefps, data.GetFps());
    w.Member(valueLevelTime, data.GetCurrentLevelTime());
    SendEvent("perfect_action", w.Finish());
}

// Does not ask for the statistics store, so menus can be reported before Init().
void GameEventSender::SendEnterMenuEvent(NullableText menuName) {
    JsonObjectWriter w;
    w.Member(valueMenuName, menuName);
    SendEvent("enter_menu", w.Finish());
}

// Carries the same member as the enter event; only the event type tells the two apart.
void GameEventSender::SendExitMenuEvent(NullableText menuName) {
    JsonObjectWriter w;
    w.Member(valueMenuName, menuName);
    SendEvent("exit_menu", w.Finish());
}

// The store takes a difference, while the caller gives the new balance. The old balance is
// therefore read before the change and kept, as the event needs it too: a balance of 30 and a new
// value of 50 change the store by 20 and send 30 and 50.
void GameEventSender::SendSoftCurrencyChangeEvent(int32_t newValue, NullableText reason) {
    ProtoDataManager& data = Data("soft_currency_change");
    const int32_t balance = data.GetSoftCurrencyBalance();
    // Wraps like the 32-bit subtraction it stands for.
    data.ChangeSoftCurrencyBalance(
        static_cast<int32_t>(static_cast<uint32_t>(newValue) - static_cast<uint32_t>(balance)));
    JsonObjectWriter w;
    w.Member(valueOldCurrencyValue, balance);
    // The caller's value, not a fresh read of the store.
    w.Member(valueNewCurrencyValue, newValue);
    w.Member(valueReason, reason);
    SendEvent("soft_currency_change", w.Finish());
}

// No balance of this currency is looked up, so the old value is sent as a fixed 0 and the store
// stays untouched. Like the menu events, it works without Init().
void GameEventSender::SendHardCurrencyChangeEvent(int32_t newValue, NullableText reason) {
    JsonObjectWriter w;
    w.Member(valueOldCurrencyValue, int32_t{0});
    w.Member(valueNewCurrencyValue, newValue);
    w.Member(valueReason, reason);
    SendEvent("hard_currency_change", w.Finish());
}

// For actions without further data; the event then has no member for the extra value. The overload
// below sends the same event type.
void GameEventSender::SendGenericActionEvent(int32_t levelId, NullableText action) {
    ProtoDataManager& data = Data("generic_action");
    JsonObjectWriter w;
    w.Member(valueLevelId, levelId);
    w.Member(valueAction, action);
    w.Member(valueLevelTime, data.GetCurrentLevelTime());
    SendEvent("generic_action", w.Finish());
}

// Both overloads share one event type, so the members they have in common should be changed
// together.
void GameEventSender::SendGenericActionEvent(int32_t levelId, NullableText action,
                                             const JsonValue::Map& value) {
    ProtoDataManager& data = Data("generic_action");
    JsonObjectWriter w;
    w.Member(valueLevelId, levelId);
    w.Member(valueAction, action);
    w.Member(valueLevelTime, data.GetCurrentLevelTime());
    // The whole map goes under a single member, so its keys can't clash with the level, action and
    // time beside it.
    w.Member(valueGenericActionValue, JsonValue(value));
    SendEvent("generic_action", w.Finish());
}

// Needs no statistics store and has no counters to send, so no JSON object is built.
void GameEventSender::SendAdDisplayed() {
    SendEvent("simulate_ad_display", "");
}

}  // namespace Orn::GameEventProto
