#pragma once

#include <set>
#include <string>
#include <utility>

namespace vessa {

// Keeps a key in an outbox's in-flight set while its upload loop runs,
// however the loop ends.
class InFlightKey {
 public:
  InFlightKey(std::set<std::string>& keys, std::string key) : keys_(keys), key_(std::move(key)) {
    keys_.insert(key_);
  }
  ~InFlightKey() { keys_.erase(key_); }
  InFlightKey(const InFlightKey&) = delete;
  InFlightKey& operator=(const InFlightKey&) = delete;

 private:
  std::set<std::string>& keys_;
  std::string key_;
};

}  // namespace vessa
