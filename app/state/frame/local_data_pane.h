#pragma once

#include <optional>
#include <string>

#include "state/frame/local_data_recovery.h"

namespace vessa {

// What the local-data pane shows for the recovery's state: the retry button
// whenever no automatic attempt is on its way, else the progress ring, and
// the last error's text trimmed, when there is one.
struct LocalDataPaneModel {
  bool retryButton = true;
  bool reconnecting = false;
  std::optional<std::string> error;
  bool operator==(const LocalDataPaneModel&) const = default;
};
LocalDataPaneModel localDataPane(const LocalDataRecoveryState& state);

}  // namespace vessa
