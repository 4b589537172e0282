#pragma once

#include <string>
#include <vector>

#include "core/async/future.h"
#include "core/async/stream.h"
#include "state/host_setup/app_update_sheet_model.h"

namespace vessa::test {

// An update run the test drives: the events it sends, when it ends and the
// requests it was given. The sheet sees it as it sees the self-update.
struct ScriptedUpdateRun {
  StreamController<AppSelfUpdateProgress> events = StreamController<AppSelfUpdateProgress>::broadcast();
  Completer<void> end;
  std::vector<std::string> startedWith;
  int cancels = 0;
  int dismissals = 0;

  AppUpdateSheetServices services() {
    return AppUpdateSheetServices{
        .checkAndInstall = [this](std::string releaseUrl, std::int64_t) { return run(this, std::move(releaseUrl)); },
        .cancel = [this] { ++cancels; },
        .events = [this] { return events.stream(); },
        .dismiss =
            [this] {
              ++dismissals;
              return Future<void>::fromValue();
            },
    };
  }

 private:
  static Task<void> run(ScriptedUpdateRun* self, std::string releaseUrl) {
    self->startedWith.push_back(std::move(releaseUrl));
    co_await self->end.future();
  }
};

inline AppUpdateNotice offeredUpdate(bool required, std::optional<std::string> notes = std::nullopt) {
  return AppUpdateNotice{.version = "1.12.0", .buildNumber = 270, .releaseNotes = std::move(notes),
                         .releaseUrl = "https://releases.example/vessalink_1.12.0_amd64.deb", .channel = "production",
                         .required = required};
}

}  // namespace vessa::test
