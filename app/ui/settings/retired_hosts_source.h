#pragma once

#include <functional>
#include <set>
#include <string>

#include "core/providers/provider_container.h"

namespace vessa::ui {

// The installation ids of the computers retired during this run, which the
// settings views leave out before the account's device list catches up.
// The frame hands it over from the host retire state.
struct RetiredHostsSource {
  // The ids now; empty when not given.
  std::function<std::set<std::string>()> read;
  // Calls `changed` after each change of the ids, for as long as the
  // subscription lives; none when not given.
  std::function<ProviderSubscription(std::function<void()> changed)> watch;

  std::set<std::string> ids() const { return read ? read() : std::set<std::string>(); }
};

}  // namespace vessa::ui
