#include "state/timeline/delayed_send_indicator_model.h"

namespace vessa {

DelayedSendIndicatorModel::DelayedSendIndicatorModel(std::function<void()> changed) : changed_(std::move(changed)) {}
void DelayedSendIndicatorModel::setStart(std::optional<Instant> start) { start_ = start; }

}  // namespace vessa
