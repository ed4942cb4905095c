// Value bars: widgets presenting one settable float `value`. Drivers hold a FloatValue and only
// write `value`; each kind draws it its own way at once (a rectangle whose width follows it, an
// image fill with an optional percentage, a width bar whose markers light up at thresholds).
#pragma once

#include <string>
#include <vector>

#include "platform/canvas.h"
#include "platform/scene.h"

namespace twinblade {

template <class N>
class IValue {
  public:
    virtual ~IValue() = default;
    virtual N value() const = 0;
    virtual void value(N v) = 0;
};

class FloatValue : public platform::Component, public IValue<float> {};

// A rectangle whose width is minWidht + (maxWidht - minWidht) x the value clamped to 0..1.
class BarUI : public FloatValue {
  public:
    float _value = 0.f;
    float minWidht = 0.f;
    float maxWidht = 100.f;

    float value() const override { return _value; }
    void value(float v) override;
    // Redraws from the stored value (what an authoring tool does after an edit).
    virtual void Refresh() { value(_value); }
    platform::RectTransform* rectTransform() const {
        return GetComponent<platform::RectTransform>();
    }
};

// A two-state image: one sprite when on, another when off.
class SpritEnable : public platform::Component {
  public:
    platform::SpritePtr enableSpt;
    platform::SpritePtr disableSpt;
    platform::Ref<platform::Image> image;

    bool IsEnable() const;
    void IsEnable(bool on);
};

// A width bar with markers: each marker is on from its threshold up.
class BarUIGroup : public BarUI {
  public:
    struct SpritEnableOnValue {
        platform::Ref<SpritEnable> sprit;
        float enableOnValue = 0.f;
        platform::Ref<platform::Text> tMP_Text_n;  // written by the level-group widget
    };
    std::vector<SpritEnableOnValue> sprits;

    void value(float v) override;
    using BarUI::value;
};

// An image fill.
class BarFillUI : public FloatValue {
  public:
    platform::Ref<platform::Image> _fillImage;
    float _value = 0.f;

    float value() const override { return _value; }
    void value(float v) override;
};

// An image fill with a percentage text: startText, the value x 100 (at least two digits), endText.
class BarFillUIText : public FloatValue {
  public:
    float _value = 0.f;
    platform::Ref<platform::Image> _fillImage;
    std::string startText;
    platform::Ref<platform::Text> tMP_textvalue;  // may be absent
    std::string endText;

    float value() const override { return _value; }
    void value(float v) override;
    void Refresh() { value(_value); }
    // The text for value `v`.
    static std::string Format(const std::string& start, float v, const std::string& end);
};

}  // namespace twinblade
