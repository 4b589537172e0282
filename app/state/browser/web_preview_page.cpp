#include "state/browser/web_preview_page.h"

#include <sodium.h>

#include <algorithm>
#include <utility>

#include "core/async/async.h"
#include "core/async/stream.h"
#include "core/base/errors.h"
#include "core/base/log.h"
#include "core/providers/provider_container.h"
#include "core/text/ascii_text.h"
#include "domain/browser/host_local_address.h"
#include "domain/browser/web_address.h"
#include "l10n/gen/app_localizations.h"
#include "services/browser/system_browser.h"
#include "services/connection/host_connection.h"
#include "services/ssh/ssh_handle.h"
#include "services/web_preview/preview_tunnel.h"
#include "services/web_preview/preview_vendor_assets.h"
#include "state/browser/web_preview_controller.h"
#include "state/connection/connection_manager.h"
#include "state/connection/host_not_connected_error.h"
#include "state/hosts/account_hosts_provider.h"
#include "state/hosts/hosts_provider.h"

namespace vessa {
namespace {

// An address only an embedded web view could show; its English text is for
// the log, the page words it in the user's language.
class NoWebViewError : public UnsupportedError {
 public:
  NoWebViewError() : UnsupportedError(std::string(englishAppLocalizations().previewNeedsWebView())) {}
};

constexpr int kStartAttempts = 6;
constexpr int kFirstPort = 41000;
constexpr std::uint32_t kPortSpread = 20000;
constexpr Duration kConnectWait = seconds(35);
constexpr Duration kPortWait = seconds(12);
constexpr Duration kProbeWait = milliseconds(2500);
constexpr Duration kProbePause = milliseconds(300);
constexpr Duration kLogWait = seconds(3);
constexpr std::string_view kVendorPrefix = "vendor-";

MonoTime monotonicNow() { return EventLoop::current().clock().monotonicNow(); }

// The list as it stands, or its first value while it has none yet.
template <class T>
Task<T> currentOrFirst(AsyncValue<T> now, Future<T> first) {
  if (now.hasValue()) co_return *now.valueOrNull();
  co_return co_await first;
}

Task<std::vector<HostConfig>> listedHosts(ProviderContainer* container) {
  // Listened to, the list stays built while it is awaited.
  auto keep = container->listen(hostsProvider, [](const auto&, const auto&) {});
  auto now = container->read(hostsProvider);
  auto first = container->read(hostsProvider.future());
  co_return co_await currentOrFirst(std::move(now), std::move(first));
}

Task<std::vector<AccountHost>> listedAccountHosts(ProviderContainer* container) {
  auto keep = container->listen(accountHostsProvider, [](const auto&, const auto&) {});
  auto now = container->read(accountHostsProvider);
  auto first = container->read(accountHostsProvider.future());
  co_return co_await currentOrFirst(std::move(now), std::move(first));
}

Task<std::shared_ptr<SshHandle>> readyHandleOf(std::weak_ptr<HostConnection> weak) {
  auto connection = weak.lock();
  if (!connection) co_return nullptr;
  co_return co_await connection->readyHandle();
}

// Not awaited by anyone: a failure (a link closing under it) is only logged;
// the host's watchdog still ends the server when its time is up.
Task<void> stopServer(std::shared_ptr<SshHandle> handle, int pid) {
  try {
    co_await handle->run(stopWebPreviewServerCommand(pid));
  } catch (...) {
    logFailure("web preview", "stop the server", std::current_exception());
  }
}

Bytes utf8Bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// One try: a forward to the server's port and its first chunk that reads
// as an answer. Any failure is a plain false, for the next try.
Task<bool> probeOnce(std::shared_ptr<SshHandle> handle, int port, std::string path, MonoTime deadline) {
  const Duration left = std::chrono::duration_cast<Duration>(deadline - monotonicNow());
  auto opening = handle->forward("127.0.0.1", port).start();
  std::shared_ptr<ForwardChannel> channel;
  try {
    channel = co_await withTimeout(opening, left, "preview server forward");
  } catch (...) {
    // A forward that opens after its try was given up is closed at once.
    opening.onCompleteWith([](const Future<std::shared_ptr<ForwardChannel>>& late) {
      if (late.hasError()) {
        (void)late.error();
      } else if (late.value()) {
        late.value()->close();
      }
    });
    co_return false;
  }
  Completer<bool> answered;
  auto listening = channel->stream().listen(
      [answered](const Bytes& chunk) {
        const std::string_view text(reinterpret_cast<const char*>(chunk.data()), chunk.size());
        if (looksLikeHttpResponse(text)) answered.tryComplete(true);
      },
      [answered](std::exception_ptr) { answered.tryComplete(false); },
      [answered] { answered.tryComplete(false); });
  channel->sink().add(utf8Bytes(webPreviewProbeRequest(path)));
  const Duration remaining = std::chrono::duration_cast<Duration>(deadline - monotonicNow());
  bool ready = false;
  try {
    ready = co_await withTimeout(answered.future(), std::min(kProbeWait, remaining), "preview server answer");
  } catch (...) {
    ready = false;
  }
  listening.cancel();
  channel->close();
  co_return ready;
}

// Until the server answers, for 12 s at most.
Task<void> waitForPort(std::shared_ptr<SshHandle> handle, WebPreviewStartResult result) {
  const MonoTime deadline = monotonicNow() + kPortWait;
  while (monotonicNow() < deadline) {
    const bool ready = co_await probeOnce(handle, result.port, result.path, deadline);
    if (ready) co_return;
    const Duration rest = std::chrono::duration_cast<Duration>(deadline - monotonicNow());
    if (rest <= Duration::zero()) break;
    co_await sleep(std::min(kProbePause, rest));
  }
  std::optional<std::string> logPath;
  if (!result.logPath.empty()) logPath = result.logPath;
  throw WebPreviewStartException("ready", logPath);
}

// The server's log for the error panel, when the failure names one.
Task<std::optional<std::string>> readLog(std::shared_ptr<SshHandle> handle, std::exception_ptr error) {
  const auto* startError = errorAs<WebPreviewStartException>(error);
  if (startError == nullptr || !startError->logPath() || startError->logPath()->empty() || !handle) {
    co_return std::nullopt;
  }
  const std::string command = webPreviewLogCommand(*startError->logPath());
  std::string output;
  try {
    output = co_await withTimeout(handle->run(command), kLogWait, "preview log");
  } catch (...) {
    logFailure("web preview", "read the server log", std::current_exception());
    co_return std::nullopt;
  }
  const std::string_view text = trimAsciiSpace(output);
  if (text.empty()) co_return std::nullopt;
  co_return std::string(text);
}

}  // namespace

WebPreviewPageBody WebPreviewPageShown::body() const {
  if (loading) return WebPreviewPageBody::loading;
  if (unavailable) return WebPreviewPageBody::unavailable;
  if (openedInBrowser) return WebPreviewPageBody::openedInBrowser;
  if (!message) return WebPreviewPageBody::nothing;
  return WebPreviewPageBody::message;
}

WebPreviewPageEnvironment webPreviewPageEnvironment(ProviderContainer& container) {
  ProviderContainer* scope = &container;
  WebPreviewPageEnvironment environment;
  environment.connection = [scope](const std::string& hostId) {
    return scope->read(connectionManagerProvider)->get(hostId);
  };
  environment.hosts = [scope] { return listedHosts(scope); };
  environment.accountHosts = [scope] { return listedAccountHosts(scope); };
  environment.openUrl = openInSystemBrowser;
  environment.ensureVendor = [](std::shared_ptr<SshHandle> handle, std::string kind) {
    return ensurePreviewVendorAssets(std::move(handle), std::move(kind));
  };
  environment.startCommand = startWebPreviewServerCommand;
  return environment;
}

std::string webPreviewFailureMessage(const std::exception_ptr& error, const AppLocalizations& texts) {
  if (errorAs<NoWebViewError>(error) != nullptr) {
    return texts.previewPreviewFailedTryAgain(std::string(texts.previewNeedsWebView()));
  }
  const auto* startError = errorAs<WebPreviewStartException>(error);
  if (startError == nullptr) return texts.previewPreviewFailedTryAgain(hostOperationErrorText(texts, error));
  const std::string& reason = startError->reason();
  if (reason == "cd") return std::string(texts.previewCouldnTOpenFile());
  if (reason == "notfound") return std::string(texts.editorFileNoLongerExists());
  if (reason == "node") return std::string(texts.previewNodeJsIsnT());
  if (reason == "python") return std::string(texts.previewPythonIsnTAvailable());
  if (reason == "tool") return std::string(texts.previewNoPreviewToolAvailable());
  if (reason == "start") return std::string(texts.previewCouldnTStartPreview());
  if (reason == "ready") return std::string(texts.previewPreviewServerDidnT());
  if (reason == "browser") return std::string(texts.previewCouldnTOpenPreview());
  if (reason == "not-web") return std::string(texts.previewFileDoesnTSupport());
  return std::string(texts.previewCouldnTStartPreview2());
}

WebPreviewPage::WebPreviewPage(WebPreviewPageParams params, WebPreviewPageEnvironment environment,
                               std::shared_ptr<WebPreviewController> controller,
                               std::shared_ptr<const AppLocalizations> texts)
    : params_(std::move(params)),
      environment_(std::move(environment)),
      controller_(std::move(controller)),
      texts_(std::move(texts)) {}

WebPreviewPage::~WebPreviewPage() { remove(); }

std::optional<int> WebPreviewPage::tunnelPort() const {
  if (!tunnel_) return std::nullopt;
  return tunnel_->localPort();
}

WebPreviewPage* WebPreviewPage::live(const WeakRef<WebPreviewPage>& weak, std::uint64_t generation) {
  auto* self = weak.get();
  if (self == nullptr || self->removed_ || self->generation_ != generation) return nullptr;
  return self;
}

void WebPreviewPage::start() {
  if (std::exchange(started_, true) || removed_) return;
  launch();
}

void WebPreviewPage::launch() {
  ++generation_;
  publish(std::nullopt, true);
  spawn(run(weak_.weakRef(), generation_), "web preview start");
}

void WebPreviewPage::restart() {
  if (removed_) return;
  ++generation_;
  if (controller_) controller_->detachActions();
  stopPage();
  shown_.setValue(WebPreviewPageShown{});
  kind_.clear();
  started_ = true;
  launch();
}

void WebPreviewPage::restart(WebPreviewPageParams params) {
  params_ = std::move(params);
  restart();
}

void WebPreviewPage::remove() {
  if (std::exchange(removed_, true)) return;
  ++generation_;
  stopPage();
  if (controller_) controller_->detachActions();
}

void WebPreviewPage::stopPage() {
  if (tunnel_) {
    tunnel_->close();
    tunnel_.reset();
  }
  const std::optional<int> pid = std::exchange(pid_, std::nullopt);
  auto handle = connection_ ? connection_->currentHandle() : nullptr;
  if (pid && handle) {
    // Not awaited: the page is gone or starting over either way.
    spawn(stopServer(handle, *pid), "web preview stop");
  }
  connection_.reset();
}

void WebPreviewPage::publish(std::optional<std::string> address, bool loading) {
  if (!controller_) return;
  WebPreviewStatus status = controller_->value();
  if (address && tunnel_) {
    address = unproxyToRemote(*address, tunnel_->localPort(), tunnel_->targetHost(), tunnel_->targetPort());
  }
  status.address = std::move(address);
  status.devServer = !params_.address && webPreviewKindIsSite(kind_);
  status.navigatedAway = false;
  status.loading = loading;
  controller_->update(std::move(status));
}

void WebPreviewPage::showOpened(std::string address) {
  WebPreviewPageShown next = shown_.value();
  next.openedAddress = std::move(address);
  next.openedInBrowser = true;
  next.logText.reset();
  next.unavailable = false;
  next.loading = false;
  shown_.setValue(std::move(next));
}

Task<void> WebPreviewPage::run(WeakRef<WebPreviewPage> weak, std::uint64_t generation) {
  auto* self = live(weak, generation);
  if (self == nullptr) co_return;
  const bool addressMode = self->params_.address.has_value();
  std::exception_ptr failure;
  try {
    if (addressMode) {
      co_await addressStart(weak, generation);
    } else {
      co_await fileStart(weak, generation);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) co_await failed(weak, generation, failure);
}

Task<std::shared_ptr<SshHandle>> WebPreviewPage::ensureConnected(WeakRef<WebPreviewPage> weak,
                                                                 std::uint64_t generation) {
  auto* self = live(weak, generation);
  if (self == nullptr) co_return nullptr;
  if (!self->connection_) {
    auto getting = self->environment_.connection(self->params_.hostId);
    std::shared_ptr<HostConnection> connection = co_await getting;
    self = live(weak, generation);
    if (self == nullptr) co_return nullptr;
    self->connection_ = std::move(connection);
  }
  std::shared_ptr<HostConnection> connection = self->connection_;
  if (connection->currentState().phase != ConnPhase::connected) {
    connection->retryNow();
    // Whether a handle is there afterwards decides, not the wait's answer.
    co_await connection->waitConnected(kConnectWait);
    if (live(weak, generation) == nullptr) co_return nullptr;
  }
  auto handle = connection->currentHandle();
  if (!handle) throw StateError(hostNotConnectedText());
  co_return handle;
}

Task<void> WebPreviewPage::fileStart(WeakRef<WebPreviewPage> weak, std::uint64_t generation) {
  auto handle = co_await ensureConnected(weak, generation);
  if (live(weak, generation) == nullptr) co_return;

  const std::optional<WebPreviewStartResult> started = co_await startServer(weak, generation, handle);
  if (!started) co_return;
  auto* self = live(weak, generation);
  if (self == nullptr) {
    // Started for a page that moved on: nobody else knows its pid.
    spawn(stopServer(handle, started->pid), "web preview stop");
    co_return;
  }
  self->pid_ = started->pid;
  self->kind_ = started->kind;

  co_await waitForPort(handle, *started);
  if (live(weak, generation) == nullptr) co_return;

  const bool tunnelled = co_await openTunnel(weak, generation, "127.0.0.1", started->port);
  self = live(weak, generation);
  if (!tunnelled || self == nullptr) co_return;

  const std::string address = webPreviewLocalUri(self->tunnel_->localPort(), started->path);
  auto opening = self->environment_.openUrl(address);
  const bool opened = co_await std::move(opening);
  if (!opened) throw WebPreviewStartException("browser");
  self = live(weak, generation);
  if (self == nullptr) co_return;
  self->publish(address, false);
  self->showOpened(address);
}

Task<std::optional<WebPreviewStartResult>> WebPreviewPage::startServer(WeakRef<WebPreviewPage> weak,
                                                                       std::uint64_t generation,
                                                                       std::shared_ptr<SshHandle> handle) {
  auto* self = live(weak, generation);
  if (self == nullptr) co_return std::nullopt;
  const WebPreviewPageEnvironment environment = self->environment_;
  const WebPreviewPageParams params = self->params_;
  std::exception_ptr last;
  for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
    const int port = kFirstPort + static_cast<int>(randombytes_uniform(kPortSpread));
    const std::string command = environment.startCommand(params.forceStatic, params.filePath, port);
    std::exception_ptr error;
    try {
      const std::string answer = co_await handle->run(command);
      co_return parseWebPreviewStartResult(answer);
    } catch (...) {
      error = std::current_exception();
    }
    const auto* startError = errorAs<WebPreviewStartException>(error);
    if (startError == nullptr) std::rethrow_exception(error);
    last = error;
    const std::string reason = startError->reason();
    if (reason.starts_with(kVendorPrefix)) {
      co_await environment.ensureVendor(handle, reason.substr(kVendorPrefix.size()));
    } else if (reason != "start" && reason != "port") {
      std::rethrow_exception(error);
    }
    if (live(weak, generation) == nullptr) co_return std::nullopt;
  }
  if (last) std::rethrow_exception(last);
  throw WebPreviewStartException("start");
}

Task<bool> WebPreviewPage::openTunnel(WeakRef<WebPreviewPage> weak, std::uint64_t generation, std::string targetHost,
                                      int targetPort) {
  auto* self = live(weak, generation);
  if (self == nullptr) co_return false;
  if (!self->connection_) {
    co_await ensureConnected(weak, generation);
    self = live(weak, generation);
    if (self == nullptr) co_return false;
  }
  const std::weak_ptr<HostConnection> connection = self->connection_;
  auto handles = [connection] { return readyHandleOf(connection); };
  auto tunnel = PreviewTunnel::open(PreviewTunnelOptions{
      .targetHost = std::move(targetHost), .targetPort = targetPort, .handles = std::move(handles)});
  if (self->tunnel_) self->tunnel_->close();
  self->tunnel_ = std::move(tunnel);
  co_return true;
}

Task<void> WebPreviewPage::addressStart(WeakRef<WebPreviewPage> weak, std::uint64_t generation) {
  auto* self = live(weak, generation);
  if (self == nullptr) co_return;
  const WebPreviewPageEnvironment environment = self->environment_;
  const std::string hostId = self->params_.hostId;
  const std::string address = self->params_.address.value_or(std::string());
  const bool hostLocal = isHostLocalUrl(address);

  if (hostLocal) {
    const std::vector<HostConfig> hosts = co_await environment.hosts();
    if (live(weak, generation) == nullptr) co_return;
    const bool configured =
        std::any_of(hosts.begin(), hosts.end(), [&](const HostConfig& host) { return host.id == hostId; });
    if (!configured) {
      const std::vector<AccountHost> machines = co_await environment.accountHosts();
      self = live(weak, generation);
      if (self == nullptr) co_return;
      const auto machine = std::find_if(machines.begin(), machines.end(),
                                        [&](const AccountHost& each) { return each.id == hostId; });
      WebPreviewPageShown next = self->shown_.value();
      next.message = machine != machines.end() && !machine->name.empty()
                         ? self->texts_->previewLocalHostFrom(address, machine->name)
                         : self->texts_->previewLocalHostOpenThere(address);
      next.loading = false;
      self->publish(std::nullopt, false);
      self->shown_.setValue(std::move(next));
      co_return;
    }
  }

  std::optional<HostLocalTarget> target;
  if (!hostId.empty() && hostLocal) target = hostLocalTarget(address);
  // Any other address needs an embedded web view, which this build has none of.
  if (!target) throw NoWebViewError();

  const bool tunnelled = co_await openTunnel(weak, generation, target->host, target->port);
  self = live(weak, generation);
  if (!tunnelled || self == nullptr) co_return;
  const std::string rewritten = rewriteToLocalProxy(address, self->tunnel_->localPort());
  auto opening = environment.openUrl(rewritten);
  const bool opened = co_await std::move(opening);
  if (!opened) throw WebPreviewStartException("browser");
  self = live(weak, generation);
  if (self == nullptr) co_return;
  self->publish(rewritten, false);
  self->showOpened(rewritten);
}

Task<void> WebPreviewPage::failed(WeakRef<WebPreviewPage> weak, std::uint64_t generation, std::exception_ptr error) {
  auto* self = live(weak, generation);
  if (self == nullptr) co_return;
  logFailure("web preview", "start the preview", error);
  const auto* startError = errorAs<WebPreviewStartException>(error);
  // The fallback is the ordinary preview of a file that is not for the web,
  // or whose page needs a library this build does not ship; a real failure
  // still shows its reason, log and retry.
  const bool notForTheWeb = (startError != nullptr && startError->reason() == "not-web") ||
                            errorAs<PreviewVendorBundleError>(error) != nullptr;
  if (self->params_.hasFallback && notForTheWeb) {
    self->stopPage();
    WebPreviewPageShown next = self->shown_.value();
    next.unavailable = true;
    next.loading = false;
    self->publish(std::nullopt, false);
    self->shown_.setValue(std::move(next));
    co_return;
  }
  auto handle = self->connection_ ? self->connection_->currentHandle() : nullptr;
  const std::optional<std::string> log = co_await readLog(handle, error);
  self = live(weak, generation);
  if (self == nullptr) co_return;
  self->stopPage();
  WebPreviewPageShown next = self->shown_.value();
  next.message = webPreviewFailureMessage(error, *self->texts_);
  next.logText = log;
  next.loading = false;
  self->publish(std::nullopt, false);
  self->shown_.setValue(std::move(next));
}

}  // namespace vessa
