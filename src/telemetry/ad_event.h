// A record describing one advertisement, with its compact JSON form.
#pragma once

#include <string>

namespace Orn::GameEventProto {

class AdEvent {
  public:
    AdEvent(std::string advertiser, std::string metaPlacementName, std::string placementId,
            std::string type)
        : advertiser(std::move(advertiser)),
          metaplacement(std::move(metaPlacementName)),
          placement(std::move(placementId)),
          type(std::move(type)) {}

    // {"advertiser":...,"metaplacement":...,"placement":...,"type":...}
    std::string ToJSONString() const;

    std::string advertiser;
    std::string metaplacement;
    std::string placement;
    std::string type;
};

}  // namespace Orn::GameEventProto
