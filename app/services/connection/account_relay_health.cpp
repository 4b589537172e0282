#include "services/connection/account_relay_health.h"

#include <algorithm>

namespace vessa {

void AccountRelayHealth::record(std::string relay, std::string target, bool succeeded, MonoTime at) {
  if (disposed_) return;
  outcomes_.push_back(Outcome{std::move(relay), std::move(target), succeeded, at});
  while (outcomes_.size() > kCapacity) outcomes_.pop_front();
}

std::size_t AccountRelayHealth::attemptsOf(const std::string& relay) const {
  return static_cast<std::size_t>(
      std::count_if(outcomes_.begin(), outcomes_.end(), [&](const Outcome& each) { return each.relay == relay; }));
}

std::size_t AccountRelayHealth::successesOf(const std::string& relay) const {
  return static_cast<std::size_t>(std::count_if(outcomes_.begin(), outcomes_.end(), [&](const Outcome& each) {
    return each.relay == relay && each.succeeded;
  }));
}

bool AccountRelayHealth::failedRecently(const std::string& relay, const std::string& target, MonoTime now) const {
  for (auto it = outcomes_.rbegin(); it != outcomes_.rend(); ++it) {
    if (it->relay != relay || it->target != target) continue;
    return !it->succeeded && now - it->at < kRecentFailure;
  }
  return false;
}

void AccountRelayHealth::dispose() {
  disposed_ = true;
  outcomes_.clear();
}

}  // namespace vessa
