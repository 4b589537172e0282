#pragma once

#include <string>
#include <utility>
#include <vector>

#include "core/text/json.h"
#include "state/diagnostics/client_events.h"

namespace vessa::test {

// Client events kept in order instead of sent.
class RecordedClientEvents final : public ClientEvents {
 public:
  Task<void> log(std::string name, Json props) override {
    logged.emplace_back(std::move(name), std::move(props));
    co_return;
  }
  Task<void> flush() override { co_return; }

  std::vector<std::pair<std::string, Json>> logged;
};

}  // namespace vessa::test
