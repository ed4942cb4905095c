// The row's copies.
#include "track/template_row.h"

#include <string>

#include "platform/content.h"
#include "platform/log.h"
#include "platform/loop.h"

namespace twinblade {

// Clones a template under this object on the first wake, in a straight line of equal local steps.
// The field loaders below check the count and the spacing as they are read, so the loop does no
// range checks of its own.
void TemplateRow::Awake() {
    if (_made) return;
    // Set before the template check, so a row without a template reports it once and is not tried
    // again.
    _made = true;
    const platform::GameObject* source = objectTemplate.get();
    if (!source) {
        if (count > 0)
            platform::Log::Error("TemplateRow on '" + gameObject().name +
                                 "': objectTemplate is not set");
        return;
    }
    const platform::Vector3 start = source->transform().localPosition;
    for (int i = 0; i < count; ++i) {
        platform::GameObject& copy = platform::Instantiate(*source, &transform());
        // A template at z 1 with a z spacing of 2 puts three copies at z 1, 3 and 5; the first
        // shares the template's local position.
        copy.transform().localPosition = start + spacing * static_cast<float>(i);
    }
}

namespace {
const bool kRegistered =
    platform::RegisterComponent<TemplateRow>("TemplateRow", [](platform::Fields<TemplateRow>& f) {
        f.Field("objectTemplate", &TemplateRow::objectTemplate);
        f.Custom("count", [](TemplateRow& r, const platform::Json& j, platform::LoadContext& ctx) {
            platform::Codec<int>::Read(r.count, j, ctx);
            // Zero passes and gives an empty row, which needs no template.
            if (r.count < 0 || r.count > TemplateRow::kMaxCount)
                ctx.Fail("a row has 0 to " + std::to_string(TemplateRow::kMaxCount) +
                         " copies, got " + std::to_string(r.count));
        });
        f.Custom("spacing", [](TemplateRow& r, const platform::Json& j, platform::LoadContext& ctx) {
            platform::Codec<platform::Vector3>::Read(r.spacing, j, ctx);
            platform::CheckCoordinates(r.spacing, ctx);
        });
    });
}  // namespace
}  // namespace twinblade
