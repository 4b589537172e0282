#pragma once

// Tells signed-in devices that something of their account changed. Channels
// and their subscribers arrive with the realtime socket; until then nobody
// listens and a notice reaches no one.

#include <string>
#include <string_view>

#include "core/json.h"

namespace vessa::backend {

class RealtimeHub {
 public:
  // `scope` names what changed ("downlink", "active", "project", "draft",
  // "idea"); `payload` what the listeners need to fetch it.
  void userChanged(const std::string& userId, std::string_view scope, const Json& payload = Json::object());
  // How many notices went to at least one subscriber.
  long delivered() const { return delivered_; }

 private:
  long delivered_ = 0;
};

}  // namespace vessa::backend
