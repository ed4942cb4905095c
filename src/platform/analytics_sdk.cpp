// The analytics SDK stand-in: counts its initialisations.
#include "platform/analytics_sdk.h"

#include "platform/log.h"

namespace platform {

void AnalyticsSdk::Initialize() {
    ++_initializeCount;
    Log::Info("[AnalyticsSdk] Initialize");
}

}  // namespace platform
