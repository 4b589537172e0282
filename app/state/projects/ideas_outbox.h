#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "core/async/clock.h"
#include "core/providers/providers.h"
#include "core/async/stream.h"
#include "core/async/task.h"
#include "core/async/timer.h"

namespace vessa {

// Uploads the pending ideas of one account profile through `upsert_idea`,
// their content sealed with the key of the machine that holds the project,
// compared and swapped on the server version. Ideas drain one at a time
// each, different ideas side by side; a live idea goes up at most once per
// kUploadSpacing. A failure retries after navigationRetryDelay; a version
// conflict is never retried over the server: the account's copy is fetched
// and wins, and the same row is not sent again. The profile "local" is never
// uploaded. Main loop only.
class IdeasOutbox : public std::enable_shared_from_this<IdeasOutbox> {
 public:
  static constexpr Duration kUploadSpacing = seconds(3);

  explicit IdeasOutbox(Ref ref);
  IdeasOutbox(const IdeasOutbox&) = delete;
  IdeasOutbox& operator=(const IdeasOutbox&) = delete;

  // Uploads the profile's pending ideas from now on; for the profile already
  // served it only retries at once.
  void resume(std::string profileId);
  // Stops everything; an answer still on its way is stored, then the drain
  // stops.
  void suspend();
  // Drops the waits, attempt counts and refused states, and drains every
  // pending idea at once.
  void retryNow();

  const std::optional<std::string>& currentProfile() const { return profile_; }

 private:
  // The (local revision, version) the server refused.
  using ConflictMark = std::pair<std::int64_t, std::int64_t>;

  Task<void> drainAllPending(std::string profileId);
  void startDrain(const std::string& profileId, const std::string& ideaId);
  Task<void> drain(std::string profileId, std::string ideaId);
  void drainAfter(const std::string& profileId, const std::string& ideaId, Duration delay);
  void scheduleRetry(const std::string& profileId, const std::string& ideaId);

  Ref ref_;
  std::optional<std::string> profile_;
  StreamSubscription pending_;
  std::set<std::string> inFlight_;
  std::map<std::string, Timer> timers_;
  std::map<std::string, int> attempts_;
  std::map<std::string, MonoTime> lastUploads_;
  std::map<std::string, ConflictMark> conflicts_;
};

extern const Provider<IdeasOutbox> ideasOutboxProvider;

}  // namespace vessa
