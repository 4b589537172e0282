#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/async/future.h"
#include "core/async/task.h"
#include "core/async/timer.h"

namespace vessa {

class AccountDatabase;
class ProbeHttpClient;

// Keeps an account replica current from a host's probe API: journal pages
// pulled one batch at a time, an event stream whose hints start a round, a
// poll every 300 s and a reconnect 5 s after the stream ends. Each outcome
// is one status line to the owner. A refused token (401) or a revocation
// (403 "access_revoked", or the event of that name) closes it for good; a
// revocation also empties the replica's account rows. Main loop only.
class ProbeSync : public std::enable_shared_from_this<ProbeSync> {
 public:
  struct Callbacks {
    std::function<void(const std::string&)> status;
    std::function<void()> change;
    std::function<void(bool revoked)> deny;
  };

  static constexpr Duration kPollInterval = seconds(300);
  static constexpr Duration kReconnectDelay = seconds(5);
  static constexpr Duration kRequestLimit = seconds(20);

  static std::shared_ptr<ProbeSync> create(std::string baseUrl, std::shared_ptr<AccountDatabase> replica,
                                           std::string accountId, std::string token, Callbacks callbacks);
  ProbeSync(const ProbeSync&) = delete;
  ProbeSync& operator=(const ProbeSync&) = delete;

  // The first round (reason "startup"), then the event listener, which
  // starts also when that round fails; the failure is rethrown.
  Task<void> start();
  // The running round, or a new one with `reason` when none runs; a request
  // during a round makes it run once more when it ends. Completed at once
  // when closed.
  Future<void> sync(std::string reason);
  // Stops timers and requests and waits for the running round, ignoring its
  // failure.
  Task<void> close();
  bool isClosed() const { return closed_; }

 private:
  ProbeSync(std::string baseUrl, std::shared_ptr<AccountDatabase> replica, std::string accountId, std::string token,
            Callbacks callbacks);

  Task<void> drain(std::string reason);
  void backgroundSync(std::string reason);
  void listenLater();
  Task<void> listen();
  Task<void> readEvents(std::shared_ptr<class ProbeEventStream> stream);
  // Denies and rethrows when the answer is a denial.
  Task<void> checkAccess(int status, std::string body);
  Task<void> deny(bool revoked);
  void report(const std::string& line);
  void stopEverything();

  std::string baseUrl_;
  std::shared_ptr<AccountDatabase> replica_;
  std::string accountId_;
  std::string token_;
  Callbacks callbacks_;
  std::shared_ptr<ProbeHttpClient> pages_;
  std::shared_ptr<ProbeHttpClient> events_;
  std::optional<Future<void>> running_;
  Timer pollTimer_;
  Timer reconnectTimer_;
  bool rerun_ = false;
  bool closed_ = false;
  bool listening_ = false;
};

// "SYNC_ERROR " and the like end with the kind of the error.
std::string probeErrorKind(const std::exception_ptr& error);

}  // namespace vessa
