#include "services/connection/account_relay_health.h"

#include <algorithm>

namespace vessa {

void AccountRelayHealth::record(std::string hop, bool succeeded) {
  if (disposed_) return;
  outcomes_.push_back(Outcome{std::move(hop), succeeded});
  while (outcomes_.size() > kCapacity) outcomes_.pop_front();
}

std::size_t AccountRelayHealth::attemptsOf(const std::string& hop) const {
  return static_cast<std::size_t>(
      std::count_if(outcomes_.begin(), outcomes_.end(), [&](const Outcome& each) { return each.hop == hop; }));
}

std::size_t AccountRelayHealth::successesOf(const std::string& hop) const {
  return static_cast<std::size_t>(std::count_if(outcomes_.begin(), outcomes_.end(), [&](const Outcome& each) {
    return each.hop == hop && each.succeeded;
  }));
}

void AccountRelayHealth::dispose() {
  disposed_ = true;
  outcomes_.clear();
}

}  // namespace vessa
