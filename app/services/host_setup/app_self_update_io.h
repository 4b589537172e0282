#pragma once

// The one self-update facade of the process: the update sheet starts and
// cancels a run here and reads its progress from `events`.

#include <string>
#include <string_view>

#include "core/async/stream.h"
#include "core/async/task.h"
#include "domain/host_setup/app_self_update_progress.h"
#include "services/host_setup/linux_self_update.h"

namespace vessa::engine {
class BinaryMessenger;
}

namespace vessa {

class AppSelfUpdate {
 public:
  // The channel other platforms' native code reports its own runs on.
  static constexpr std::string_view channelName = "com.vessalink.VessaLink/self_update";

  // Ends when the run ends; after a successful install the process exits
  // instead. An empty address gives one error event and no run.
  static Task<void> checkAndInstall(std::string releaseUrl);
  // The same for the notice of build `noticeBuild`, which must be newer
  // than the running build.
  static Task<void> checkAndInstall(std::string releaseUrl, int noticeBuild);
  // Cancels the current run, if any.
  static void cancel();
  // Broadcast; the first call also installs the platform channel's handler.
  static Stream<AppSelfUpdateProgress> events();

  // What the next runs trust and where they work. Until this is called a
  // run accepts no address at all.
  static void configure(LinuxSelfUpdateOptions options);
  // The application's end of the engine; the channel handler goes there
  // once `events` was called.
  static void attachMessenger(engine::BinaryMessenger& messenger);
};

}  // namespace vessa
