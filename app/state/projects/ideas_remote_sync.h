#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/text/json.h"
#include "core/providers/providers.h"
#include "core/async/task.h"
#include "domain/sync/downlink_round.h"
#include "domain/sync/downlink_values.h"

namespace vessa {

// Brings the account's ideas into the local table: page by page as the
// downlink stage "ideas", one row when another installation announces a
// change. Content opens with the key machine's semantic key of the version
// that sealed it; without that key the idea is stored locked. A row never
// replaces a local copy of the same or a newer version. Main loop only.
class IdeasRemoteSync : public std::enable_shared_from_this<IdeasRemoteSync> {
 public:
  static constexpr const char* kTable = "ideas";

  explicit IdeasRemoteSync(Ref ref);

  Task<DownlinkDatasetStatus> reconcileForRound(DownlinkRound round);
  // Returns at once. The echo of this installation's own upload, a notice
  // for the signed-out profile and one without an id are ignored; every
  // failure is left to the next round.
  void mergeBroadcast(const Json& payload, const std::string& installationId, const std::function<bool()>& isCurrent,
                      const std::string& profileId);

 private:
  Task<void> mergeOne(std::string ideaId, std::function<bool()> isCurrent, std::string profileId);

  Ref ref_;
};

extern const Provider<IdeasRemoteSync> ideasRemoteSyncProvider;

}  // namespace vessa
