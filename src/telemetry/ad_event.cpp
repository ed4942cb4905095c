// JSON form of an advertisement record.
#include "telemetry/ad_event.h"

#include "telemetry/value_json.h"

namespace Orn::GameEventProto {

std::string AdEvent::ToJSONString() const {
    JsonObjectWriter w;
    w.Member("advertiser", advertiser);
    w.Member("metaplacement", metaplacement);
    w.Member("placement", placement);
    w.Member("type", type);
    return w.Finish();
}

}  // namespace Orn::GameEventProto
