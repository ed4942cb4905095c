// Facts about the running application: package identifier, version text, development-build
// flag, device model and screen width. One per engine (engine.Service<AppInfo>()).
#pragma once

#include <string>

#include "platform/loop.h"

namespace platform {

class AppInfo : public EngineService {
  public:
    static constexpr const char* DefaultIdentifier = "com.twinblade.runner";

    // The desktop's facts: the build's version, development flag from the build type, the
    // machine's model.
    AppInfo();

    std::string identifier = DefaultIdentifier;  // package identifier
    std::string version;                         // e.g. "0.1.0"
    bool isDevelopmentBuild = false;             // on in non-optimised builds, off when shipped
    std::string deviceModel;
    int screenWidth = 720;  // pixels; follows Screen::SetSize (headless: 720)
};

}  // namespace platform
