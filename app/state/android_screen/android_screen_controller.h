#pragma once

// Requests of the account's other devices to see this device's screen: the
// controller hears the signal bus, keeps the one request awaiting the
// user's answer and the one session an accepted request became, and ends
// both when the requester leaves the account or the user signs out.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/clock.h"
#include "core/async/stream.h"
#include "core/async/task.h"
#include "core/async/timer.h"
#include "core/providers/listenable.h"
#include "core/providers/providers.h"
#include "domain/hosts/account_host.h"
#include "domain/routes/webrtc_p3_signal.h"
#include "state/android_screen/android_screen_session.h"

namespace vessa {

class WebRtcP3SignalBus;

// What this platform does with requests. Only a device that shares its
// screen has an opener; without one an offer never becomes a request and
// accepting does nothing.
struct AndroidScreenPlatform {
  AndroidScreenMediaOpener openMedia;
  // An unanswered request is declined after this long.
  Duration requestLimit = seconds(60);
};

// Where the controller reads the account.
struct AndroidScreenAccount {
  std::function<Task<std::string>()> installationId;
  // The account's current hosts; empty while none are loaded.
  std::function<std::vector<AccountHost>()> devices;
  std::function<bool()> signedIn;
};

// Main loop only. Listeners hear every change of the request and of the
// session's phase and input.
class AndroidScreenController : public Listenable, public std::enable_shared_from_this<AndroidScreenController> {
 public:
  // Listening to the bus from the start.
  static std::shared_ptr<AndroidScreenController> create(std::shared_ptr<WebRtcP3SignalBus> bus,
                                                         AndroidScreenAccount account, AndroidScreenPlatform platform);
  ~AndroidScreenController() override;

  // The pending request becomes a session; nothing without one, or where
  // this platform does not share its screen.
  Task<void> accept();
  // Clears the pending request, declining it to the requester unless told not to.
  Task<void> reject(bool sendSignal = true);
  // Starts `disconnect` when the peer of the request or session is no
  // longer a device of the signed-in account.
  void checkAuthorization();
  // Declines the request and closes the session.
  Task<void> disconnect();
  void dispose();

  const std::optional<AndroidScreenRequest>& pendingRequest() const { return pending_; }
  const std::shared_ptr<AndroidScreenSession>& session() const { return session_; }
  bool isDisposed() const { return disposed_; }

 private:
  AndroidScreenController(std::shared_ptr<WebRtcP3SignalBus> bus, AndroidScreenAccount account,
                          AndroidScreenPlatform platform);

  static Task<void> receive(std::shared_ptr<AndroidScreenController> self, WebRtcP3Signal signal);
  Task<void> decline(WebRtcP3Signal offer);
  Task<void> closeSession();
  std::optional<AccountHost> device(const std::string& installationId) const;
  void notify();

  std::shared_ptr<WebRtcP3SignalBus> bus_;
  AndroidScreenAccount account_;
  AndroidScreenPlatform platform_;
  std::shared_ptr<AndroidScreenSession> session_;
  ListenerRegistration sessionListener_;
  std::optional<AndroidScreenRequest> pending_;
  Timer requestTimer_;
  bool disposed_ = false;
  StreamSubscription subscription_;
};

// The platform here: this device does not share its screen.
extern const Provider<const AndroidScreenPlatform> androidScreenPlatformProvider;
// Rebuilt for a new signed-in user, route presence service or signal bus;
// checks the request's and session's peer whenever the account's hosts load.
extern const Provider<AndroidScreenController> androidScreenControllerProvider;

}  // namespace vessa
