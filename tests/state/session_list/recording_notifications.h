/*
 * Stands in for the desktop's notification service in tests. It keeps the tap handler and records
 * notices and cancelled ids in call order, for a test to read back.
 */
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "core/base/errors.h"
#include "platform/notification_service.h"

namespace vessa::test {

// What the notifier asked of the desktop; fails the shows it is told to.
class RecordingNotifications final : public NotificationService {
 public:
  Future<void> init(TapHandler onTap) override {
    ++inits;
    tap = std::move(onTap);
    return Future<void>::fromValue();
  }
  Task<void> showNeedsInput(NeedsInputNotice notice) override {
    // Recorded before the throw, so a failed show still counts as an attempt.
    shown.push_back(notice);
    if (failShows) throw StateError("no notification server");
    co_return;
  }
  Task<void> cancelNeedsInput(std::string id) override {
    cancelled.push_back(std::move(id));
    co_return;
  }

  int inits = 0;
  TapHandler tap;
  bool failShows = false;
  std::vector<NeedsInputNotice> shown;
  std::vector<std::string> cancelled;
};

}  // namespace vessa::test
