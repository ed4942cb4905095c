// The social SDK stand-in: records its calls and completes initialisation a frame later.
#include "platform/social_sdk.h"

#include "platform/log.h"

namespace platform {

bool SocialSdk::IsInitialized() const {
    _calls.emplace_back("IsInitialized");
    return _initialized;
}

void SocialSdk::Init(InitCallback onInitComplete) {
    _calls.emplace_back("Init");
    Log::Info("[SocialSdk] Init");
    _waiting.push_back(std::move(onInitComplete));
}

void SocialSdk::ActivateApp() {
    _calls.emplace_back("ActivateApp");
    Log::Info("[SocialSdk] ActivateApp");
    ++_activations;
}

void SocialSdk::OnFrameBegin() {
    if (_waiting.empty()) return;
    _initialized = true;
    std::vector<InitCallback> done;
    done.swap(_waiting);
    for (auto& callback : done)
        if (callback) callback();
}

}  // namespace platform
