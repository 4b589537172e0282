#pragma once

#include <cstddef>
#include <deque>
#include <string>

namespace vessa {

// The account relay's hop outcomes of one account, newest last, at most 256:
// which hops answered lately, so a route race can rank them.
class AccountRelayHealth {
 public:
  static constexpr std::size_t kCapacity = 256;

  explicit AccountRelayHealth(std::string userId) : userId_(std::move(userId)) {}

  const std::string& userId() const { return userId_; }
  void record(std::string hop, bool succeeded);
  // Outcomes kept for `hop`, and how many of them succeeded.
  std::size_t attemptsOf(const std::string& hop) const;
  std::size_t successesOf(const std::string& hop) const;
  std::size_t size() const { return outcomes_.size(); }
  // Forgets everything; a disposed health keeps no more.
  void dispose();

 private:
  struct Outcome {
    std::string hop;
    bool succeeded = false;
  };
  std::string userId_;
  std::deque<Outcome> outcomes_;
  bool disposed_ = false;
};

}  // namespace vessa
