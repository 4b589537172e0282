#pragma once

#include <filesystem>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/future.h"
#include "core/text/json.h"
#include "core/async/stream.h"
#include "core/async/task.h"

namespace vessa {

class AccountDatabase;
class ProbeSync;
class ProbeTransport;

// The one account the experiment serves: the build's environment setting
// VESSA_HOST_DATA_EXPERIMENT_ACCOUNT_ID, else its default id.
std::string hostDataExperimentAccountId();

inline constexpr const char* kHostDataExperimentConfigFile = "host-data-experiment.private.json";
inline constexpr const char* kHostDataExperimentDirectory = "host-data-experiment";

// One chat of this application served by the host as one render source.
struct SourceBinding {
  std::string hostId;
  std::string agent;
  std::string filePath;
  std::string sourceId;

  bool operator==(const SourceBinding&) const = default;
};

struct HostDataExperimentOptions {
  // Holds the configuration file and the data directory.
  std::filesystem::path applicationSupportDirectory;
  std::string experimentAccountId = hostDataExperimentAccountId();
};

// Lets the configured account read its agent chats as render snapshots from
// a host's own probe API instead of transcripts over SSH: a replica of the
// account's journal, kept current by a probe sync over a loopback URL or an
// SSH tunnel. Everything runs on the main loop.
class HostDataExperiment : public std::enable_shared_from_this<HostDataExperiment> {
 public:
  struct Change {};

  // Opens for `accountId` only when it is the experiment account and the
  // private configuration file (a regular file of this user, no access for
  // anyone else) names it; then connects, binds the replica and runs the
  // first sync. Nothing stays open when it fails.
  static Task<std::shared_ptr<HostDataExperiment>> open(std::string accountId, HostDataExperimentOptions options);

  HostDataExperiment(const HostDataExperiment&) = delete;
  HostDataExperiment& operator=(const HostDataExperiment&) = delete;
  ~HostDataExperiment();

  // The decoded payload of the chat's render snapshot, on listening and
  // after every sync, denial or failure; failures are error events and the
  // stream goes on. Ends when the experiment closes. Listen once.
  Stream<Json> watchSnapshot(std::string accountId, std::string agent, std::string filePath, std::string hostId);
  // A sync round now ("resume"); throws the access error after a denial.
  Task<void> requestSync();
  // Idempotent: the sync, then the refreshes in flight, the watches, the
  // replica and the transport, in that order.
  Task<void> close();

  const std::vector<SourceBinding>& sourceBindings() const { return bindings_; }
  std::optional<std::string> accessError() const { return accessError_; }
  std::optional<std::string> syncError() const { return syncError_; }

 private:
  struct Watch;
  HostDataExperiment(std::string accountId, std::vector<SourceBinding> bindings,
                     std::shared_ptr<AccountDatabase> replica, std::shared_ptr<ProbeTransport> transport);

  void status(const std::string& line);
  void changed();
  // One watch: a refresh on listening and after each change, one at a time.
  static Task<void> follow(std::shared_ptr<Watch> watch, StreamEmitter<Json> out);
  static Task<void> refreshOnce(std::shared_ptr<HostDataExperiment> self, std::string sourceId,
                                StreamEmitter<Json> out);
  static Task<void> shutDown(std::shared_ptr<HostDataExperiment> self);
  void throwIfUnavailable() const;

  std::string accountId_;
  std::vector<SourceBinding> bindings_;
  std::shared_ptr<AccountDatabase> replica_;
  std::shared_ptr<ProbeTransport> transport_;
  std::shared_ptr<ProbeSync> sync_;
  StreamController<Change> changes_ = StreamController<Change>::broadcast();
  std::list<Future<void>> refreshes_;
  std::optional<Future<void>> closing_;
  bool closed_ = false;
  std::optional<std::string> accessError_;
  std::optional<std::string> syncError_;
};

}  // namespace vessa
