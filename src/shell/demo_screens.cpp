// The demo screens' behaviours.
#include "shell/demo_screens.h"

#include <cstdlib>
#include <stdexcept>

#include "platform/content.h"
#include "platform/log.h"
#include "platform/loop.h"
#include "platform/scenes.h"
#include "telemetry/application_graph.h"
#include "telemetry/game_event_sender.h"

namespace twinblade {

namespace {
// Lets a tester pick values from fixed choices and send telemetry events with them, raises
// periodic errors, and switches between menu and game scenes. Each event button goes through one
// shared Send, which checks that telemetry is ready, runs the button's own call and reports the
// outcome in the status label. The fields are read at the moment of sending, so an event carries
// what the labels show then. The block at the end registers the components, their fields and the
// button operations by name.
const std::string kEmpty;
}

const std::string& DemoInputField::value() const {
    // The result is a reference, so the empty case needs a string that outlives the call.
    if (choices.empty()) return kEmpty;
    // The modulo keeps an authored index inside the list even before Show has corrected it: index
    // 5 with 3 choices reads entry 2.
    return choices[static_cast<size_t>(index) % choices.size()];
}
// Text that does not begin with a number gives 0, and trailing text is ignored, so "12abc" gives
// 12. A choice must fit in an int.
int DemoInputField::IntValue() const {
    return std::atoi(value().c_str());
}
float DemoInputField::FloatValue() const {
    return std::strtof(value().c_str(), nullptr);
}
// Only the exact lower-case text counts; "True", "1" and an empty list are all false.
bool DemoInputField::BoolValue() const {
    return value() == "true";
}
void DemoInputField::Next() {
    if (choices.empty()) return;
    index = (index + 1) % static_cast<int>(choices.size());
    Show();
}
void DemoInputField::Previous() {
    if (choices.empty()) return;
    const int n = static_cast<int>(choices.size());
    // Adding n first keeps the left side from going negative: with 3 choices, index 0 becomes (0 +
    // 3 - 1) % 3 = 2, the last one.
    index = (index + n - 1) % n;
    Show();
}
// An out-of-range index falls back to the first choice before the label is written, so the label
// and later steps agree on the position.
void DemoInputField::Show() {
    if (index < 0 || (!choices.empty() && index >= static_cast<int>(choices.size()))) index = 0;
    if (auto* t = label.get()) t->text = value();
}

// An unassigned field counts as 0, so an event can still be sent from a screen that lacks some of
// its fields.
int DemoEventsScreen::Int(const platform::Ref<DemoInputField>& f) {
    return f ? f->IntValue() : 0;
}

// Runs `send` before returning, which is why the callers' lambdas may capture by reference. The
// event type given here is used only for the status and log text; the call inside the lambda
// decides what is really sent.
template <class F>
void DemoEventsScreen::Send(const char* eventType, F&& send) {
    auto* graph = telemetry.get();
    auto* sender = graph ? graph->GetGameEventSender() : nullptr;
    std::string shown;
    // A non-null sender implies a non-null graph, so the second test never goes through a null
    // pointer.
    if (!sender || !graph->IsInitialized()) {
        shown = std::string("No telemetry to send ") + eventType;
        platform::Log::Warning(shown);
    } else {
        try {
            // The "Sent" text is built only after this call returns; an exception skips it and the
            // handler supplies the text instead.
            send(*sender);
            shown = std::string("Sent ") + eventType;
        } catch (const std::exception& e) {
            // A level-order refusal of the statistics store: shown, nothing sent.
            shown = std::string(eventType) + ": " + e.what();
            platform::Log::Warning(shown);
        }
    }
    // Reached on all three outcomes: no telemetry, sent, or refused.
    if (auto* t = status.get()) t->text = shown;
}

using Orn::GameEventProto::GameEventSender;

void DemoEventsScreen::SendApplicationStart() {
    Send("application_start",
         [&](GameEventSender& s) { s.SendApplicationStartEvent(Int(maxLevel)); });
}
void DemoEventsScreen::SendStartLevel() {
    Send("start_level", [&](GameEventSender& s) {
        s.SendStartLevelEvent(Int(levelId), Int(maxObstacle), Int(maxBonus));
    });
}
void DemoEventsScreen::SendEndLevel() {
    // An unassigned win field is sent as a lost level.
    Send("end_level",
         [&](GameEventSender& s) { s.SendEndLevelEvent(Int(levelId), win && win->BoolValue()); });
}
void DemoEventsScreen::SendFinishAllLevels() {
    Send("finish_game", [&](GameEventSender& s) { s.SendFinishAllLevelsEvent(); });
}
void DemoEventsScreen::SendLevelProgressChange() {
    Send("level_progress_change", [&](GameEventSender& s) {
        s.SendLevelProgressChangeEvent(Int(levelId), progress ? progress->FloatValue() : 0.f);
    });
}
void DemoEventsScreen::SendLevelScoreChange() {
    Send("level_score_change",
         [&](GameEventSender& s) { s.SendLevelScoreChangeEvent(Int(levelId), Int(score)); });
}
void DemoEventsScreen::SendCriticalFramerate() {
    Send("critical_framerate", [&](GameEventSender& s) { s.SendCriticalFramerateEvent(); });
}
// With no action field the event goes out with an empty action name; the menu and reason texts
// below follow the same rule.
void DemoEventsScreen::SendPerfectAction() {
    Send("perfect_action", [&](GameEventSender& s) {
        s.SendPerfectActionEvent(Int(levelId), action ? action->value() : kEmpty);
    });
}
void DemoEventsScreen::SendEnterMenu() {
    Send("enter_menu",
         [&](GameEventSender& s) { s.SendEnterMenuEvent(menuName ? menuName->value() : kEmpty); });
}
void DemoEventsScreen::SendExitMenu() {
    Send("exit_menu",
         [&](GameEventSender& s) { s.SendExitMenuEvent(menuName ? menuName->value() : kEmpty); });
}
void DemoEventsScreen::SendSoftCurrencyChange() {
    Send("soft_currency_change", [&](GameEventSender& s) {
        s.SendSoftCurrencyChangeEvent(Int(currency), reason ? reason->value() : kEmpty);
    });
}
// Reads the same currency and reason fields as the soft currency button, so one pair of inputs
// serves both events.
void DemoEventsScreen::SendHardCurrencyChange() {
    Send("hard_currency_change", [&](GameEventSender& s) {
        s.SendHardCurrencyChangeEvent(Int(currency), reason ? reason->value() : kEmpty);
    });
}
void DemoEventsScreen::SendGenericAction() {
    Send("generic_action", [&](GameEventSender& s) {
        s.SendGenericActionEvent(Int(levelId), action ? action->value() : kEmpty);
    });
}
// Shares its event type with SendGenericAction, so the status text is the same for both; the
// difference is the extra value map.
void DemoEventsScreen::SendGenericActionWithValue() {
    Send("generic_action", [&](GameEventSender& s) {
        // The score travels as a number and the reason as text. The cast fixes the integer type
        // handed to JsonValue.
        const Orn::GameEventProto::JsonValue::Map value = {
            {"score", Orn::GameEventProto::JsonValue(static_cast<int32_t>(Int(score)))},
            {"reason", Orn::GameEventProto::JsonValue(reason ? reason->value() : kEmpty)}};
        s.SendGenericActionEvent(Int(levelId), action ? action->value() : kEmpty, value);
    });
}
void DemoEventsScreen::SendAdDisplayed() {
    Send("simulate_ad_display", [&](GameEventSender& s) { s.SendAdDisplayed(); });
}

void DemoCrashTester::Update() {
    // The test for zero or less comes first, so it switches the tester off, stops the frame count
    // and keeps the modulo from dividing by zero. With an interval of 500, errors come at frames
    // 500, 1000 and so on.
    if (interval <= 0 || ++_frames % interval != 0) return;
    // The count and label are updated before the throw, since nothing after it would run.
    ++raised;
    if (auto* t = label.get()) t->text = "Errors raised: " + std::to_string(raised);
    throw std::runtime_error("Crash tester: error " + std::to_string(raised) + " at frame " +
                             std::to_string(_frames));
}

// The game scene is requested before the overlay that is added to it. An empty overlay name skips
// the second load.
void DemoGameLink::Play() {
    auto& scenes = gameObject().engine().Service<platform::SceneManager>();
    scenes.LoadScene(scene);
    if (!overlay.empty()) scenes.LoadScene(overlay, platform::LoadSceneMode::Additive);
}

void DemoGameLink::Back() {
    // Time scale and fixed step are static settings of Time rather than part of a scene, so they
    // are put back by hand before the menu loads. A step of 0.02 s means 50 fixed updates per
    // second of game time.
    platform::Time::SetTimeScale(1.f);
    platform::Time::SetFixedDeltaTime(0.02f);
    gameObject().engine().Service<platform::SceneManager>().LoadScene(scene);
}

namespace {
// The lambda runs while the program's static objects are initialised; the bool exists only to
// trigger it. Counters such as `raised` are not registered as fields.
const bool kRegistered = [] {
    platform::RegisterComponent<DemoInputField>("DemoInputField",
                                                [](platform::Fields<DemoInputField>& f) {
                                                    f.Field("choices", &DemoInputField::choices);
                                                    f.Field("index", &DemoInputField::index);
                                                    f.Field("label", &DemoInputField::label);
                                                });
    platform::RegisterOperation<DemoInputField>("DemoInputField.Next", &DemoInputField::Next);
    platform::RegisterOperation<DemoInputField>("DemoInputField.Previous",
                                                &DemoInputField::Previous);
    platform::RegisterComponent<DemoEventsScreen>(
        "DemoEventsScreen", [](platform::Fields<DemoEventsScreen>& f) {
            f.Field("telemetry", &DemoEventsScreen::telemetry);
            f.Field("levelId", &DemoEventsScreen::levelId);
            f.Field("maxLevel", &DemoEventsScreen::maxLevel);
            f.Field("maxObstacle", &DemoEventsScreen::maxObstacle);
            f.Field("maxBonus", &DemoEventsScreen::maxBonus);
            f.Field("win", &DemoEventsScreen::win);
            f.Field("progress", &DemoEventsScreen::progress);
            f.Field("score", &DemoEventsScreen::score);
            f.Field("action", &DemoEventsScreen::action);
            f.Field("menuName", &DemoEventsScreen::menuName);
            f.Field("currency", &DemoEventsScreen::currency);
            f.Field("reason", &DemoEventsScreen::reason);
            f.Field("status", &DemoEventsScreen::status);
        });
    using S = DemoEventsScreen;
    // One table row per button method, all without parameters because the values come from the
    // fields. A new Send method needs a row here to be registered as an operation.
    const std::pair<const char*, void (S::*)()> ops[] = {
        {"SendApplicationStart", &S::SendApplicationStart},
        {"SendStartLevel", &S::SendStartLevel},
        {"SendEndLevel", &S::SendEndLevel},
        {"SendFinishAllLevels", &S::SendFinishAllLevels},
        {"SendLevelProgressChange", &S::SendLevelProgressChange},
        {"SendLevelScoreChange", &S::SendLevelScoreChange},
        {"SendCriticalFramerate", &S::SendCriticalFramerate},
        {"SendPerfectAction", &S::SendPerfectAction},
        {"SendEnterMenu", &S::SendEnterMenu},
        {"SendExitMenu", &S::SendExitMenu},
        {"SendSoftCurrencyChange", &S::SendSoftCurrencyChange},
        {"SendHardCurrencyChange", &S::SendHardCurrencyChange},
        {"SendGenericAction", &S::SendGenericAction},
        {"SendGenericActionWithValue", &S::SendGenericActionWithValue},
        {"SendAdDisplayed", &S::SendAdDisplayed}};
    // The prefix is added here, so the first row becomes "DemoEventsScreen.SendApplicationStart".
    for (const auto& [name, method] : ops)
        platform::RegisterOperation<S>(std::string("DemoEventsScreen.") + name, method);
    platform::RegisterComponent<DemoCrashTester>(
        "DemoCrashTester", [](platform::Fields<DemoCrashTester>& f) {
            f.Field("interval", &DemoCrashTester::interval);
            f.Field("label", &DemoCrashTester::label);
        });
    platform::RegisterComponent<DemoGameLink>("DemoGameLink",
                                              [](platform::Fields<DemoGameLink>& f) {
                                                  f.Field("scene", &DemoGameLink::scene);
                                                  f.Field("overlay", &DemoGameLink::overlay);
                                              });
    platform::RegisterOperation<DemoGameLink>("DemoGameLink.Play", &DemoGameLink::Play);
    platform::RegisterOperation<DemoGameLink>("DemoGameLink.Back", &DemoGameLink::Back);
    return true;
}();
}  // namespace

}  // namespace twinblade
