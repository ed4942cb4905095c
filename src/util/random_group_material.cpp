// Cosmetic randomisers: material picks and random scales.
#include "util/random_group_material.h"

#include "platform/canvas.h"
#include "platform/content.h"
#include "platform/random.h"

namespace twinblade {

namespace {
// A uniform pick from a non-empty list.
const platform::MaterialPtr& Pick(const std::vector<platform::MaterialPtr>& list) {
    // Draws random values once per component and writes them to the object's look or size. The
    // material and colour behaviours act in Start and return early on an empty list, which Pick
    // relies on; RandomScale acts in Awake. Indexing by the list size relies on Range excluding
    // its upper bound.
    return list[static_cast<size_t>(platform::Random::Range(0, static_cast<int>(list.size())))];
}
}  // namespace

void RandomGroupMaterial::Start() {
    if (materialRandoms.empty()) return;  // nothing to pick from: keep the authored look
    // Picked once, outside the loop; a pick per renderer would break up the group's common look.
    material = Pick(materialRandoms);
    for (auto& r : meshRenderers)
        if (platform::MeshRenderer* renderer = r.get()) renderer->SetSharedMaterial(material);
}

void RandomMaterial::Start() {
    if (materialRandoms.empty()) return;
    // Refers to the list's own entry, which stays valid because the list is not changed here.
    const platform::MaterialPtr& pick = Pick(materialRandoms);
    if (auto* renderer = GetComponent<platform::MeshRenderer>()) renderer->SetSharedMaterial(pick);
}

void RandomImageColor::Start() {
    if (colorsRandoms.empty()) return;
    // Drawn before the image is looked up, so a random number is used even when the object has no
    // image.
    const int i = platform::Random::Range(0, static_cast<int>(colorsRandoms.size()));
    if (auto* image = GetComponent<platform::Image>())
        image->color = colorsRandoms[static_cast<size_t>(i)];
}

void RandomScale::Awake() {
    platform::Vector3 scale;
    // Each axis has its own draw, so the proportions can change. With a minimum of 1, a range of
    // 0.5 and a draw of 0.4, the axis becomes 1.2.
    for (int axis = 0; axis < 3; ++axis)
        scale[axis] = minScale[axis] + platform::Random::value() * maxScale[axis];
    // Replaces the authored scale instead of multiplying it.
    transform().localScale = scale;
}

namespace {
using platform::Fields;
// The lambda runs once during static initialisation and registers all four behaviours; the
// constant exists to trigger it.
const bool kRegistered = [] {
    platform::RegisterComponent<RandomGroupMaterial>(
        "RandomGroupMaterial", [](Fields<RandomGroupMaterial>& f) {
            f.Field("meshRenderers", &RandomGroupMaterial::meshRenderers);
            f.Field("materialRandoms", &RandomGroupMaterial::materialRandoms);
            // `material` is the behaviour's own pick: not authored.
        });
    platform::RegisterComponent<RandomMaterial>("RandomMaterial", [](Fields<RandomMaterial>& f) {
        f.Field("materialRandoms", &RandomMaterial::materialRandoms);
    });
    platform::RegisterComponent<RandomImageColor>(
        "RandomImageColor", [](Fields<RandomImageColor>& f) {
            f.Field("colorsRandoms", &RandomImageColor::colorsRandoms);
        });
    platform::RegisterComponent<RandomScale>("RandomScale", [](Fields<RandomScale>& f) {
        f.Field("minScale", &RandomScale::minScale);
        f.Field("maxScale", &RandomScale::maxScale);
    });
    return true;
}();
}  // namespace

}  // namespace twinblade
