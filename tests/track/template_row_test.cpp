// Template rows: a section's set pieces copied in a row when the section is copied, once.
#include <gtest/gtest.h>

#include "platform/content.h"
#include "track/template_row.h"
#include "track_fixture.h"

namespace twinblade::testing {
namespace {

// Builds a section template with a three-copy row in code, instantiates it, instantiates the
// result again, and then loads a scene document whose count is out of range. The fixture supplies
// a fresh engine, which owns the templates and copies used here.
class TemplateRowTest : public TrackTest {};

TEST_F(TemplateRowTest, ACopiedSectionGetsItsRowOnceAndABadCountNamesTheField) {
    platform::GameObject& star = engine->CreateTemplate("Star");
    star.transform().localPosition = Vector3(0.f, 1.f, 0.f);
    platform::GameObject& section = engine->CreateTemplate("Section");
    platform::GameObject& spot = engine->CreateGameObject("Stars", &section.transform());
    auto& row = spot.AddComponent<TemplateRow>();
    row.objectTemplate = &star;
    row.count = 3;
    row.spacing = Vector3(0.f, 0.f, 2.f);
    EXPECT_EQ(spot.transform().childCount(), 0) << "a template's row waits for its copy";

    platform::GameObject& level = engine->Instantiate(section);
    platform::Transform* copies = level.transform().Find("Stars");
    ASSERT_NE(copies, nullptr);
    ASSERT_EQ(copies->childCount(), 3);
    // Copy i keeps the star's own local offset (0, 1, 0) and adds i times the spacing, so the
    // three stand at z 0, 2 and 4.
    for (int i = 0; i < 3; ++i)
        ExpectNear(copies->GetChild(i)->localPosition, {0.f, 1.f, 2.f * static_cast<float>(i)});
    // A copy of a level already made carries its copies and makes no more.
    platform::GameObject& again = engine->Instantiate(level);
    EXPECT_EQ(again.transform().Find("Stars")->childCount(), 3);

    const auto bad = platform::ParseJson(R"({"objects": [{"name": "Row", "components": [
        {"type": "TemplateRow", "count": 1000}]}]})",
                                         "section.json");
    // The checks sit in the handler, so a load that returns normally has to be reported as a
    // failure by hand.
    try {
        platform::LoadSceneDocument(*engine, bad, "section.json");
        ADD_FAILURE() << "loaded";
    } catch (const platform::ContentError& e) {
        // Indices in the path count from zero, so it points at the first component of the first
        // object.
        EXPECT_EQ(e.jsonPath(), "/objects/0/components/0/count");
        EXPECT_NE(std::string(e.what()).find("0 to 100 copies"), std::string::npos) << e.what();
    }
}

}  // namespace
}  // namespace twinblade::testing
