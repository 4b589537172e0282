#pragma once

// The launcher's remembered defaults in three copies kept in step: the
// device's preference, the signed-in user's mirror row in the database and
// the account's row in the backend, which carries them to the user's other
// computers. Main loop only.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/future.h"
#include "core/base/instant.h"
#include "core/text/json.h"
#include "core/providers/providers.h"
#include "core/async/task.h"
#include "core/async/timer.h"
#include "database/tables/new_session_defaults.h"
#include "domain/agent_cli/agent_brand.h"
#include "domain/launcher/new_session_defaults.h"
#include "domain/launcher/new_session_defaults_edits.h"
#include "domain/sync/downlink_round.h"
#include "domain/sync/downlink_values.h"

namespace vessa {

class AppDatabase;
class ConfigStore;

// The account's row of a user (user_id, payload, version, updated_at), or none.
using NewSessionDefaultsFetcher = std::function<Task<std::optional<Json>>(std::string userId)>;
// Writes a mirror row to the account: the row as the backend stored it, or
// none when a seed (version 0) met a row the account already had.
using NewSessionDefaultsUploader = std::function<Task<std::optional<Json>>(NewSessionDefaultsRow row)>;

extern const Provider<const NewSessionDefaultsFetcher> newSessionDefaultsFetcherProvider;
extern const Provider<const NewSessionDefaultsUploader> newSessionDefaultsUploaderProvider;

// True once the first load has finished, so the launcher can wait before it
// shows remembered choices.
class NewSessionDefaultsLoaded : public Notifier<bool> {
 public:
  bool build() override { return false; }
  void markLoaded() { setState(true); }
};

extern const NotifierProvider<NewSessionDefaultsLoaded> newSessionDefaultsLoadedProvider;

// The mirror time of the next local write: now, or a microsecond after the
// last one when the clock has not moved past it.
Instant nextLocalWriteTime(const std::optional<Instant>& last, const Instant& now);

// Local edits become the state at once and reach the device copy, the
// mirror (one write at a time, in call order) and, a second after the last
// edit, the account. Server rows arrive through the account sync's round,
// whose stage for this dataset calls reconcileForRound. Every step after a
// wait checks that the notifier is alive and its user still current.
class NewSessionDefaultsNotifier : public Notifier<NewSessionDefaults>,
                                   public std::enable_shared_from_this<NewSessionDefaultsNotifier> {
 public:
  static constexpr Duration kPushDelay = seconds(1);
  static constexpr const char* kTable = "new_session_defaults";

  NewSessionDefaults build() override;

  void update(NewSessionDefaults defaults);
  void setKind(NewSessionKind kind);
  // Agent kinds only; others change nothing.
  void markKindUsed(NewSessionKind kind);
  void applyBrandSelection(AgentBrand brand, const BrandSelection& selection);
  // Pushes what waits, then pulls the dataset; failed without a pull when
  // the push gave up.
  Task<DownlinkDatasetStatus> reconcileForRound(DownlinkRound round);
  // Takes the rows that are newer than both the mirror and the last local write.
  Task<void> applyCloudRows(std::string userId, std::vector<Json> rows);

  // Settles when the first load has ended, however it ended.
  Future<void> initialLoad() const { return initialLoad_; }
  // Settles once every mirror write queued so far has run.
  Future<void> mirrorWrites() const { return mirrorQueue_; }
  const std::optional<std::string>& currentUserId() const { return userId_; }
  bool pushScheduled() const { return pushTimer_.isActive(); }
  // Settles once every account change seen so far has been handled.
  Future<void> accountChanges() const { return accountQueue_; }

 private:
  Task<void> load();
  Task<void> loadSteps();
  Task<void> accountChanged(Future<void> before, std::optional<std::string> userId);
  void queueMirrorWrite(const std::string& userId, const NewSessionDefaults& defaults, bool seed);
  Task<void> mirrorWrite(Future<void> before, std::string userId, std::string payload, std::string time, bool seed);
  void schedulePush(const std::string& userId);
  Future<bool> flush(const std::string& userId);
  Task<bool> push(std::string userId);
  Task<bool> pushSteps(std::string userId);
  // The answer to a seed the account refused: true to go on acknowledging,
  // false to give up, none to push the merged record from the start.
  Task<std::optional<bool>> mergeRefusedSeed(std::string userId, NewSessionDefaultsRow seed);
  Task<void> saveDeviceCopy(NewSessionDefaults defaults);
  Task<DownlinkDatasetStatus> pull(DownlinkRound round);
  std::string nextLocalWriteText();
  bool isCurrent(const std::string& userId) const { return !disposed_ && userId_ == userId; }
  void dispose();

  std::shared_ptr<AppDatabase> database_;
  std::shared_ptr<ConfigStore> config_;
  bool disposed_ = false;
  bool localEdit_ = false;
  bool loaded_ = false;
  std::optional<std::string> userId_;
  std::optional<Instant> lastLocalWrite_;
  Timer pushTimer_;
  Future<void> initialLoad_ = Future<void>::fromValue();
  Future<void> mirrorQueue_ = Future<void>::fromValue();
  // Account changes run one after another, like mirror writes.
  Future<void> accountQueue_ = Future<void>::fromValue();
  std::optional<std::pair<std::string, Future<bool>>> pushInFlight_;
};

extern const NotifierProvider<NewSessionDefaultsNotifier> newSessionDefaultsProvider;

}  // namespace vessa
