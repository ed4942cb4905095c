// Loads a scene written inline in a test, for checks of content errors.
#pragma once

#include <string>

#include "platform/content.h"

namespace testing_support {

// Builds `text` as the scene file `file`; returns the ContentError's text, or "" when it loads.
inline std::string SceneLoadError(platform::Engine& engine, const std::string& text,
                                  const std::string& file = "level.json") {
    try {
        platform::LoadSceneDocument(engine, platform::ParseJson(text, file), file);
    } catch (const platform::ContentError& e) {
        return e.what();
    }
    return "";
}

}  // namespace testing_support
