// The immediate-mode label pass.
#include <algorithm>

#include "platform/canvas.h"

namespace platform {

// --- immediate-mode pass ------------------------------------------------------------------

namespace {
struct GuiState : EngineService {
    Matrix4x4 matrix{1.f};
    Color color = Color::White();
    std::vector<GUILabel> labels;
    int64_t passFrame = Time::frameCount();  // made by the first label: that pass is on
    // The first hook of a frame's pass replaces the last pass's labels, so a renderer drawing
    // before the pass (in OnRender) shows the previous frame's and one drawing after Step() this
    // frame's.
    void OnGUIBegin() override {
        if (passFrame != Time::frameCount()) {
            passFrame = Time::frameCount();
            labels.clear();
        }
        matrix = Matrix4x4(1.f);
        color = Color::White();
    }
};
GuiState& Gui() {
    static GuiState loose;  // drawing with no engine goes nowhere
    Engine* e = Engine::Current();
    return e ? e->Service<GuiState>() : loose;
}
}  // namespace

namespace GUI {
Matrix4x4& matrix() {
    return Gui().matrix;
}
void SetMatrix(const Matrix4x4& m) {
    Gui().matrix = m;
}
Color& color() {
    return Gui().color;
}
void Label(const Rect& rect, const std::string& text, const GUIStyle& style) {
    Label(rect, text, style, Gui().color);
}
void Label(const Rect& rect, const std::string& text, const GUIStyle& style, const Color& tint) {
    GuiState& g = Gui();
    g.labels.push_back({rect, g.matrix, text, style, tint});
}
const std::vector<GUILabel>& labels() {
    return Gui().labels;
}
}  // namespace GUI

Rect GUILabel::ScreenRect() const {
    const Vector4 a = matrix * Vector4(rect.x, rect.y, 0.f, 1.f);
    const Vector4 b = matrix * Vector4(rect.x + rect.width, rect.y + rect.height, 0.f, 1.f);
    const float h = static_cast<float>(Screen::height());
    const float x0 = std::min(a.x, b.x), x1 = std::max(a.x, b.x);
    const float y0 = h - std::max(a.y, b.y), y1 = h - std::min(a.y, b.y);  // flip: y up
    return {x0, y0, x1 - x0, y1 - y0};
}

}  // namespace platform
