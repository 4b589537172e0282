/*
 * Maps a recovery state to what the pane draws; an error whose description trims to nothing leaves
 * the model's error unset.
 */
#include "state/frame/local_data_pane.h"

#include "core/base/errors.h"
#include "core/text/text_trim.h"

namespace vessa {

LocalDataPaneModel localDataPane(const LocalDataRecoveryState& state) {
  LocalDataPaneModel model;
  model.reconnecting = state.retrying && !state.exhausted;
  model.retryButton = !model.reconnecting;
  if (state.error) {
    const auto text = std::string(trimWhiteSpace(describeError(state.error)));
    if (!text.empty()) model.error = text;
  }
  return model;
}

}  // namespace vessa
