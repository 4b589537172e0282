/*
 * Learns a host's displays and windows over short connections and closes single windows the same
 * way. Each exchange gets a ready SSH handle, opens a forward to the display port, arms a wait on
 * a link, sends hello and then the request, and awaits the answer against a deadline. A probe's
 * reading takes the same path as a session's report: into the per-host cache, then to the windows
 * notifier, then into the displays state. The wait must be armed before the link listens, because
 * stream events are reported through it.
 */
#include "state/virtual_display/host_displays.h"

#include <utility>

#include "config/virtual_display/display_port.h"
#include "core/async/async.h"
#include "core/async/event_loop.h"
#include "l10n/english_kept_texts.h"
#include "l10n/gen/app_localizations.h"
#include "services/connection/host_connection.h"
#include "services/ssh/ssh_handle.h"
#include "services/virtual_display/vd_frame_parser.h"
#include "services/virtual_display/vd_framing.h"
#include "state/connection/connection_manager.h"
#include "state/connection/host_not_connected_error.h"

namespace vessa {

namespace {

// Shared by all steps of a probe: if the handle and the forward take 4 s, 6 s remain for the
// answer.
constexpr Duration kProbeBudget = seconds(10);
// A close uses this twice, for the handle and again for the answer, so the two waits do not share
// their time.
constexpr Duration kCloseLimit = seconds(10);
constexpr Duration kVerifyLimit = seconds(3);
constexpr const char* kProbeTimedOut = "Display probe timed out after 10 seconds";

// The close keeps its messages in English (they are logged); the sheet words
// them through windowCloseFailureText.
constexpr FixedText kCloseMessages[] = {
    &AppLocalizations::appsWindowNotClosed,
    &AppLocalizations::appsConnectionClosedBeforeWindowClosed,
    &AppLocalizations::appsWindowCloseTimedOut,
    &AppLocalizations::sessionHostNotConnected,
};

std::string englishText(FixedText message) { return std::string((englishAppLocalizations().*message)()); }

// What one wait on a short connection listens for, and the texts of the
// ways it can fail.
struct VdWait {
  // True: this frame is the answer. False: ignored. Throws to fail.
  std::function<bool(const Json&)> answers;
  std::string endText;
  std::function<std::string(const std::string&)> socketText;
  std::function<std::string(const std::string&)> badFrameText;
};

// One short display connection: frames cut from the forward, control
// frames offered to the one wait in progress.
class VdShortLink : public std::enable_shared_from_this<VdShortLink> {
 public:
  explicit VdShortLink(std::shared_ptr<ForwardChannel> channel) : channel_(std::move(channel)) {}

  void listen() {
    // The link owns the channel whose stream holds these callbacks, so strong captures would form
    // a cycle. The link must be owned by a shared_ptr: otherwise the weak pointer is empty and its
    // events are dropped.
    std::weak_ptr<VdShortLink> weak = weak_from_this();
    subscription_ = channel_->stream().listen(
        [weak](const Bytes& chunk) {
          if (auto self = weak.lock()) self->receive(chunk);
        },
        [weak](std::exception_ptr error) {
          // Needs an armed wait: in a default VdWait this std::function is empty, and calling it
          // throws std::bad_function_call.
          if (auto self = weak.lock()) self->fail(self->wait_.socketText(errorMessage(error)));
        },
        [weak] {
          if (auto self = weak.lock()) self->fail(self->wait_.endText);
        });
  }

  // Arms the wait before the request goes out, so no answer slips by.
  Future<Json> expect(VdWait wait) {
    wait_ = std::move(wait);
    // Each wait gets its own completer, since the last one may be settled. A late reply to an
    // earlier request is judged by the new wait, which ignores ops it does not know.
    answer_ = Completer<Json>();
    // An ended stream brings no more events, so without this the new wait would run to its
    // deadline.
    if (ended_) answer_.tryCompleteError(std::make_exception_ptr(VdCatalogueError(wait_.endText)));
    return answer_.future();
  }

  void send(const Json& message) { channel_->sink().add(encodeControl(message)); }

  void close() {
    subscription_.cancel();
    channel_->close();
  }

 private:
  void receive(const Bytes& chunk) {
    // After a framing error the frame boundaries are lost, so later chunks are dropped.
    if (broken_) return;
    try {
      parser_.add(chunk, [this](VdFrame frame) {
        const auto* control = std::get_if<VdControl>(&frame);
        // A chunk can hold several frames; those after the answer are still cut but no longer
        // offered.
        if (control == nullptr || answer_.isCompleted()) return;
        try {
          if (wait_.answers(control->message)) answer_.tryComplete(control->message);
        } catch (...) {
          // A throw from `answers` is a refusal by the host. Caught here, it reaches the waiter
          // without unwinding through the parser, so the link stays usable for another request.
          answer_.tryCompleteError(std::current_exception());
        }
      });
    } catch (const FormatError& error) {
      broken_ = true;
      answer_.tryCompleteError(std::make_exception_ptr(VdCatalogueError(wait_.badFrameText(error.message()))));
    }
  }

  void fail(const std::string& text) {
    ended_ = true;
    // Leaves a settled answer alone, so a connection that closes right after its reply does not
    // undo the success.
    answer_.tryCompleteError(std::make_exception_ptr(VdCatalogueError(text)));
  }

  std::shared_ptr<ForwardChannel> channel_;
  VdFrameParser parser_;
  StreamSubscription subscription_;
  VdWait wait_;
  Completer<Json> answer_;
  bool ended_ = false;
  bool broken_ = false;
};

std::string opOf(const Json& message) {
  // A missing or non-string "op" gives an empty string, which equals none of the ops awaited here,
  // so the message is ignored.
  const auto found = message.find("op");
  return found != message.end() && found->is_string() ? found->get<std::string>() : std::string();
}

std::optional<std::string> textMember(const Json& message, const char* key) {
  const auto found = message.find(key);
  if (found == message.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

Json helloMessage() { return Json{{"op", "hello"}, {"proto", 2}}; }

Duration remainingOf(MonoTime deadline) {
  const auto now = EventLoop::current().clock().monotonicNow();
  // Clamped at zero, so a passed deadline never yields a negative limit.
  return deadline > now ? std::chrono::duration_cast<Duration>(deadline - now) : Duration(0);
}

// Awaits `work` until the deadline; a time-out throws `timedOut`.
template <class T>
Task<T> withinDeadline(Future<T> work, MonoTime deadline, std::string timedOut) {
  const Duration left = remainingOf(deadline);
  // With no time left this fails at once, even if the work has already completed.
  if (left <= Duration(0)) {
    (void)work.error();
    throw VdCatalogueError(timedOut);
  }
  try {
    co_return co_await withTimeout(std::move(work), left);
  } catch (const TimeoutError&) {
    // Only the time-out is reworded; an error of the work itself passes through unchanged.
    throw VdCatalogueError(timedOut);
  }
}

Task<std::shared_ptr<SshHandle>> readyHandleWithin(const VdCatalogueReach& reach, const std::string& hostId,
                                                   MonoTime deadline, std::string timedOut) {
  // The limit goes to readyHandle and also bounds the whole call, because the connection lookup
  // before the handle takes no limit of its own.
  auto handle =
      co_await withinDeadline(reach.readyHandle(hostId, remainingOf(deadline)).start(), deadline, std::move(timedOut));
  if (!handle) throw VdCatalogueError(hostNotConnectedText());
  co_return handle;
}

// A forward that opens only after the deadline is closed as soon as it does.
Task<std::shared_ptr<ForwardChannel>> forwardWithin(std::shared_ptr<SshHandle> handle, int port, MonoTime deadline,
                                                    std::string timedOut) {
  auto opening = handle->forward("127.0.0.1", port).start();
  try {
    co_return co_await withinDeadline(opening, deadline, std::move(timedOut));
  } catch (const VdCatalogueError&) {
    // Giving up the wait does not stop the opening, and no caller is left to own the late channel.
    // A late error needs no handling, as the time-out is already being reported.
    opening.onCompleteWith([](const Future<std::shared_ptr<ForwardChannel>>& late) {
      if (!late.hasError() && late.value()) late.value()->close();
    });
    throw;
  }
}

}  // namespace

const Provider<const VdCatalogueReach> vdCatalogueReachProvider("vdCatalogueReach", [](Ref ref) {
  auto manager = ref.watch(connectionManagerProvider);
  return std::make_shared<const VdCatalogueReach>(VdCatalogueReach{
      .readyHandle = [manager](std::string hostId, Duration limit) -> Task<std::shared_ptr<SshHandle>> {
        auto connection = co_await manager->get(hostId);
        // A null handle means no connection; readyHandleWithin turns it into the not-connected
        // error.
        if (!connection) co_return nullptr;
        co_return co_await connection->readyHandle(limit);
      },
      .port = [] { return displayPort(); },
  });
});

// Separate from hostDisplaysProvider, which is disposed when unused; the states here survive that
// and seed its next build.
const Provider<VdDisplayCache> vdDisplayCacheProvider("vdDisplayCache",
                                                      [](Ref) { return std::make_shared<VdDisplayCache>(); });

Task<VdDisplaysReading> probeVdHostDisplays(const VdCatalogueReach& reach, std::string hostId) {
  const MonoTime deadline = EventLoop::current().clock().monotonicNow() + kProbeBudget;
  auto handle = co_await readyHandleWithin(reach, hostId, deadline, kProbeTimedOut);
  auto channel = co_await forwardWithin(std::move(handle), reach.port(), deadline, kProbeTimedOut);
  auto link = std::make_shared<VdShortLink>(std::move(channel));
  auto reply = link->expect(VdWait{
      .answers =
          [](const Json& message) {
            // The error text comes from "message", then "msg", then a fixed text:
            // {"op":"error","msg":"busy"} fails with "busy". Ops other than "error" and "displays"
            // are skipped.
            const std::string op = opOf(message);
            if (op == "error") {
              throw VdCatalogueError(
                  textMember(message, "message").value_or(textMember(message, "msg").value_or("Display probe failed")));
            }
            return op == "displays";
          },
      .endText = "Display probe connection closed before a response",
      .socketText = [](const std::string& error) { return "Display probe socket error: " + error; },
      .badFrameText = [](const std::string& error) { return "Invalid display probe response: " + error; },
  });
  link->listen();
  // Held back until the link is closed, so success and failure share one close.
  std::exception_ptr failure;
  VdDisplaysReading reading;
  try {
    link->send(helloMessage());
    link->send(Json{{"op", "displays"}});
    const Json message = co_await withinDeadline(reply, deadline, kProbeTimedOut);
    try {
      reading = vdReadDisplaysReply(message);
    } catch (const FormatError& error) {
      // Here the frame was sound but its content was not; the wording matches that of a bad frame.
      throw VdCatalogueError("Invalid display probe response: " + error.message());
    }
  } catch (...) {
    failure = std::current_exception();
  }
  link->close();
  if (failure) std::rethrow_exception(failure);
  co_return reading;
}

// --- host displays ---------------------------------------------------------------------------

Task<VdHostDisplayState> HostDisplaysNotifier::build() {
  // Also marks the notifier as built: while this is null, setFromSession parks its report and
  // probe returns at once.
  container_ = &ref().container();
  // The exchange empties the slot, so a later rebuild starts from the cache and does not replay an
  // old report.
  if (auto early = std::exchange(early_, std::nullopt)) {
    ref().read(vdDisplayCacheProvider)->states[hostId_] = early->first;
    ref().read(hostWindowsProvider(hostId_).notifier())->set(std::move(early->second));
    co_return std::move(early->first);
  }
  const auto& states = ref().read(vdDisplayCacheProvider)->states;
  const auto cached = states.find(hostId_);
  co_return cached != states.end() ? cached->second : VdHostDisplayState{};
}

void HostDisplaysNotifier::setFromSession(VdHostDisplayState state, std::vector<VdApplication> applications) {
  if (container_ == nullptr) {
    early_.emplace(std::move(state), std::move(applications));
    return;
  }
  // Goes through the container, not ref(), and before the mounted check, so a report that arrives
  // after disposal still seeds the next build.
  container_->read(vdDisplayCacheProvider)->states[hostId_] = state;
  if (!ref().mounted()) return;
  container_->read(hostWindowsProvider(hostId_).notifier())->set(std::move(applications));
  if (!future().isCompleted()) {
    // The build's own value lands after this; publish the report after it.
    std::weak_ptr<bool> alive = alive_;
    // The token expires with the notifier and must be tested first, because even mounted() would
    // go through a dangling `this`.
    future().onCompleteWith([this, alive](const Future<VdHostDisplayState>&) {
      if (alive.expired() || !ref().mounted()) return;
      // Reads the cache, not the report that registered the callback: if two reports arrive during
      // the build, both callbacks publish the newer one.
      setData(container_->read(vdDisplayCacheProvider)->states[hostId_]);
    });
    return;
  }
  setData(std::move(state));
}

Task<void> HostDisplaysNotifier::probe() {
  if (container_ == nullptr || !ref().mounted()) co_return;
  // Without this link the provider could be disposed during the probe when nobody watches it.
  auto alive = std::make_shared<KeepAliveLink>(ref().keepAlive());
  auto reach = container_->read(vdCatalogueReachProvider);
  try {
    auto reading = co_await probeVdHostDisplays(*reach, hostId_);
    setFromSession(std::move(reading.state), std::move(reading.applications));
  } catch (...) {
    // A failed probe leaves existing data in place; the error shows only where there was no value
    // yet.
    if (ref().mounted() && !state().hasValue()) setState(AsyncValue<VdHostDisplayState>::error(std::current_exception()));
  }
}

const ProviderFamily<AsyncNotifierProvider<HostDisplaysNotifier>, std::string> hostDisplaysProvider(
    "hostDisplays", [](const std::string& hostId) { return std::make_shared<HostDisplaysNotifier>(hostId); },
    {.autoDispose = true});

// --- host windows ----------------------------------------------------------------------------

std::vector<VdApplication> HostWindowsNotifier::build() {
  // closeWindow reads other providers through this pointer, so it must not run before the first
  // build.
  container_ = &ref().container();
  return {};
}

void HostWindowsNotifier::set(std::vector<VdApplication> applications) {
  if (vdSameApplications(state(), applications)) return;
  setState(std::move(applications));
}

void HostWindowsNotifier::forget(std::int64_t windowId) { setState(vdWithoutWindow(state(), windowId)); }

Task<void> HostWindowsNotifier::closeWindow(std::int64_t windowId) {
  auto keep = container_->read(hostWindowsProvider(hostId_).notifier());
  auto reach = container_->read(vdCatalogueReachProvider);
  const MonoTime reachDeadline = EventLoop::current().clock().monotonicNow() + kCloseLimit;
  const std::string timedOut = englishText(&AppLocalizations::appsWindowCloseTimedOut);
  // A time-out at this stage is worded as not connected, since no close request has gone out yet.
  auto handle = co_await readyHandleWithin(*reach, hostId_, reachDeadline, hostNotConnectedText());
  auto channel = co_await handle->forward("127.0.0.1", reach->port());
  auto link = std::make_shared<VdShortLink>(std::move(channel));
  auto closed = link->expect(VdWait{
      .answers =
          [](const Json& message) {
            const std::string op = opOf(message);
            if (op == "error") {
              // The host's text wins. The fallback is one of kCloseMessages, so it can be
              // translated later.
              throw VdCatalogueError(
                  textMember(message, "msg").value_or(englishText(&AppLocalizations::appsWindowNotClosed)));
            }
            return op == "closeWindow";
          },
      .endText = englishText(&AppLocalizations::appsConnectionClosedBeforeWindowClosed),
      .socketText = [](const std::string& error) { return error; },
      .badFrameText = [](const std::string& error) { return error; },
  });
  link->listen();
  std::exception_ptr failure;
  try {
    link->send(helloMessage());
    link->send(Json{{"op", "closeWindow"}, {"id", windowId}});
    // Counted from the sent request, so a slow connection does not shorten the host's time to
    // answer.
    const MonoTime deadline = EventLoop::current().clock().monotonicNow() + kCloseLimit;
    (void)co_await withinDeadline(closed, deadline, timedOut);
  } catch (...) {
    // Not thrown yet, because the host's list may show that the window is gone.
    failure = std::current_exception();
  }
  if (!failure) {
    link->close();
    forget(windowId);
    co_return;
  }
  // The host may have closed it without saying so in time: its list decides.
  bool gone = false;
  try {
    // Reuses the link; if the connection has ended, this wait fails at once and the first failure
    // stands.
    auto listed = link->expect(VdWait{
        .answers = [](const Json& message) { return opOf(message) == "displays"; },
        .endText = "the connection closed before displays arrived",
        .socketText = [](const std::string& error) { return error; },
        .badFrameText = [](const std::string& error) { return error; },
    });
    link->send(Json{{"op", "displays"}});
    const MonoTime deadline = EventLoop::current().clock().monotonicNow() + kVerifyLimit;
    const Json message = co_await withinDeadline(listed, deadline, "displays did not arrive within 3 seconds");
    auto applications = vdApplicationsFromJson(message);
    // Must be read before the list is moved into set().
    gone = !vdListsWindow(applications, windowId);
    set(std::move(applications));
  } catch (...) {
    // The first failure is the one reported.
  }
  link->close();
  // A window missing from the list counts as closed even after an "error" reply. Without a list,
  // `gone` stays false.
  if (!gone) std::rethrow_exception(failure);
  // Still needed after set(), which keeps the old list when it regards both as the same.
  forget(windowId);
}

std::string windowCloseFailureText(const AppLocalizations& texts, const std::exception_ptr& failure) {
  const std::string message = errorMessage(failure);
  // A new fixed close message must also be added to kCloseMessages, or it is shown in English.
  return rewordedFromEnglish(texts, message, kCloseMessages).value_or(message);
}

// Not disposed when unused, unlike hostDisplaysProvider: the cache holds no windows to restore the
// list from.
const ProviderFamily<NotifierProvider<HostWindowsNotifier>, std::string> hostWindowsProvider(
    "hostWindows", [](const std::string& hostId) { return std::make_shared<HostWindowsNotifier>(hostId); });

const ProviderFamily<NotifierProvider<PendingWindowCloseNotifier>, std::string> pendingWindowCloseProvider(
    "pendingWindowClose", [](const std::string&) { return std::make_shared<PendingWindowCloseNotifier>(); });

}  // namespace vessa
