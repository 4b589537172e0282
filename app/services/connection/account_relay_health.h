#pragma once

#include <cstddef>
#include <deque>
#include <string>

#include "core/async/clock.h"

namespace vessa {

// The account relay's hop outcomes of one account, newest last, at most 256:
// which relays carried which target lately, so a route race can rank them.
class AccountRelayHealth {
 public:
  static constexpr std::size_t kCapacity = 256;
  // A relay that failed a target this recently starts after the others.
  static constexpr Duration kRecentFailure = seconds(60);

  explicit AccountRelayHealth(std::string userId) : userId_(std::move(userId)) {}

  const std::string& userId() const { return userId_; }
  void record(std::string relay, std::string target, bool succeeded, MonoTime at);
  // Outcomes kept for `relay`, and how many of them succeeded.
  std::size_t attemptsOf(const std::string& relay) const;
  std::size_t successesOf(const std::string& relay) const;
  // Whether the newest outcome of `relay` for `target` is a failure less
  // than kRecentFailure before `now`.
  bool failedRecently(const std::string& relay, const std::string& target, MonoTime now) const;
  std::size_t size() const { return outcomes_.size(); }
  // Forgets everything; a disposed health keeps no more.
  void dispose();

 private:
  struct Outcome {
    std::string relay;
    std::string target;
    bool succeeded = false;
    MonoTime at{};
  };
  std::string userId_;
  std::deque<Outcome> outcomes_;
  bool disposed_ = false;
};

}  // namespace vessa
