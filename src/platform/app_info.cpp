// Desktop application facts, fixed at build time except the machine's model.
#include "platform/app_info.h"

#include "platform/device.h"

#ifndef TWINBLADE_VERSION
#define TWINBLADE_VERSION "0.0.0"
#endif

namespace platform {

AppInfo::AppInfo() : version(TWINBLADE_VERSION), deviceModel(DeviceModelFromMachine()) {
#ifdef NDEBUG
    isDevelopmentBuild = false;
#else
    isDevelopmentBuild = true;
#endif
}

}  // namespace platform
