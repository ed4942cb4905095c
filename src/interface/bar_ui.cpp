// Value bars: widths, fills, percentage texts and markers.
#include "interface/bar_ui.h"

#include <algorithm>
#include <cstdio>

#include "platform/content.h"

namespace twinblade {

// Keeps v as given, so the getter returns exactly what was written, and limits only the drawn
// width. With the default 0 and 100, a value of 0.25 draws 25 wide and 1.5 draws 100. Without a
// RectTransform the value is still stored.
void BarUI::value(float v) {
    _value = v;
    if (platform::RectTransform* rt = rectTransform())
        rt->SetSizeWithCurrentAnchors(true,
                                      minWidht + (maxWidht - minWidht) * std::clamp(v, 0.f, 1.f));
}

// Reads the state back from the sprite on show, as no flag is kept. Off needs a non-null sprite
// equal to disableSpt; a missing image, an empty sprite or a foreign one counts as on.
bool SpritEnable::IsEnable() const {
    platform::Image* i = image.get();
    return !(i && i->sprite && i->sprite == disableSpt);
}

void SpritEnable::IsEnable(bool on) {
    if (platform::Image* i = image.get()) i->sprite = on ? enableSpt : disableSpt;
}

void BarUIGroup::value(float v) {
    BarUI::value(v);
    // Every marker is set both ways on each write, so lowering the value turns markers off again.
    // The test uses the raw v, not the clamped width: a threshold of 1.2 still lights at 1.25,
    // when the bar is already full.
    for (const auto& m : sprits)
        if (SpritEnable* s = m.sprit.get()) s->IsEnable(v >= m.enableOnValue);
}

void BarFillUI::value(float v) {
    _value = v;
    if (platform::Image* i = _fillImage.get()) i->fillAmount = v;
}

std::string BarFillUIText::Format(const std::string& start, float v, const std::string& end) {
    char digits[24];
    // The cast truncates instead of rounding: 0.999 shows 99 and 0.0625 shows 06. Values above 1
    // are not limited, so 1.5 shows 150.
    std::snprintf(digits, sizeof digits, "%02d", static_cast<int>(v * 100.f));
    return start + digits + end;
}

void BarFillUIText::value(float v) {
    _value = v;
    if (platform::Image* i = _fillImage.get()) i->fillAmount = v;
    if (platform::Text* t = tMP_textvalue.get()) t->text = Format(startText, v, endText);
}

namespace {
// The bool exists only so that the lambda runs during static initialization. Names are given as
// strings apart from the member pointers, so renaming a member does not change its registered
// name.
const bool kRegistered = [] {
    using platform::Fields;
    platform::RegisterComponent<BarUI>("BarUI", [](Fields<BarUI>& f) {
        f.Field("_value", &BarUI::_value);
        f.Field("minWidht", &BarUI::minWidht);
        f.Field("maxWidht", &BarUI::maxWidht);
    });
    platform::RegisterComponent<SpritEnable>("SpritEnable", [](Fields<SpritEnable>& f) {
        f.Field("enableSpt", &SpritEnable::enableSpt);
        f.Field("disableSpt", &SpritEnable::disableSpt);
        f.Field("image", &SpritEnable::image);
    });
    platform::RegisterRecord<BarUIGroup::SpritEnableOnValue>(
        "SpritEnableOnValue", [](Fields<BarUIGroup::SpritEnableOnValue>& f) {
            f.Field("sprit", &BarUIGroup::SpritEnableOnValue::sprit);
            f.Field("enableOnValue", &BarUIGroup::SpritEnableOnValue::enableOnValue);
            f.Field("tMP_Text_n", &BarUIGroup::SpritEnableOnValue::tMP_Text_n);
        });
    platform::RegisterComponent<BarUIGroup>("BarUIGroup", [](Fields<BarUIGroup>& f) {
        // BarUI declares these three members, so &BarUIGroup::_value has type float BarUI::*.
        // Naming float explicitly fixes the field type instead of leaving it to deduction.
        f.template Field<float>("_value", &BarUIGroup::_value);
        f.template Field<float>("minWidht", &BarUIGroup::minWidht);
        f.template Field<float>("maxWidht", &BarUIGroup::maxWidht);
        f.Field("sprits", &BarUIGroup::sprits);
    });
    platform::RegisterComponent<BarFillUI>("BarFillUI", [](Fields<BarFillUI>& f) {
        f.Field("_fillImage", &BarFillUI::_fillImage);
        f.Field("_value", &BarFillUI::_value);
    });
    platform::RegisterComponent<BarFillUIText>("BarFillUIText", [](Fields<BarFillUIText>& f) {
        f.Field("_value", &BarFillUIText::_value);
        f.Field("_fillImage", &BarFillUIText::_fillImage);
        f.Field("startText", &BarFillUIText::startText);
        f.Field("tMP_textvalue", &BarFillUIText::tMP_textvalue);
        f.Field("endText", &BarFillUIText::endText);
    });
    return true;
}();
}  // namespace

}  // namespace twinblade
