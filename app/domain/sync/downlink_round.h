#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/base/errors.h"
#include "core/base/instant.h"
#include "domain/sync/downlink_values.h"

namespace vessa {

// Raised inside a page's work when its round stopped being current, so the
// page's writes roll back; catchers treat it as a quiet failure.
class DownlinkCancelled : public AppError {
 public:
  DownlinkCancelled() : AppError("the downlink round is no longer current") {}
  std::string_view kind() const noexcept override { return "downlink-cancelled"; }
};

// One round of the downlink sync as a stage sees it. Copies share the
// status record, so what a stage reports is the round's.
class DownlinkRound {
 public:
  using Statuses = std::vector<std::pair<DownlinkDataset, DownlinkDatasetStatus>>;

  DownlinkRound(std::string profileId, DownlinkReason reason, std::optional<Instant> serverTime,
                std::function<bool()> isCurrent)
      : profileId_(std::move(profileId)),
        reason_(reason),
        serverTime_(std::move(serverTime)),
        isCurrent_(std::move(isCurrent)),
        statuses_(std::make_shared<Statuses>()) {}

  const std::string& profileId() const { return profileId_; }
  DownlinkReason reason() const { return reason_; }
  // The backend's UTC time at the start of the round, the upper bound of
  // every pull in it; none when it could not be had.
  const std::optional<Instant>& serverTime() const { return serverTime_; }
  // False once the round's results may no longer be written.
  bool isCurrent() const { return isCurrent_(); }

  // A later report of the same dataset replaces the earlier one in its place.
  DownlinkDatasetStatus report(DownlinkDataset dataset, DownlinkDatasetStatus status) {
    for (auto& entry : *statuses_) {
      if (entry.first == dataset) {
        entry.second = status;
        return status;
      }
    }
    statuses_->emplace_back(dataset, status);
    return status;
  }
  const Statuses& reported() const { return *statuses_; }
  std::vector<DownlinkDatasetStatus> statuses() const {
    std::vector<DownlinkDatasetStatus> values;
    values.reserve(statuses_->size());
    for (const auto& entry : *statuses_) values.push_back(entry.second);
    return values;
  }

  // The copy one stage gets: current only while the round is and `active`
  // holds.
  DownlinkRound scoped(std::shared_ptr<const bool> active) const {
    DownlinkRound copy = *this;
    copy.isCurrent_ = [round = isCurrent_, active = std::move(active)] { return *active && round(); };
    return copy;
  }

 private:
  std::string profileId_;
  DownlinkReason reason_;
  std::optional<Instant> serverTime_;
  std::function<bool()> isCurrent_;
  std::shared_ptr<Statuses> statuses_;
};

}  // namespace vessa
