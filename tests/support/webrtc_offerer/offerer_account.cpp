#include "support/webrtc_offerer/offerer_account.h"

#include <algorithm>
#include <deque>
#include <exception>
#include <filesystem>
#include <utility>

#include "config/backend_client/realtime_client.h"
#include "config/backend_client/supabase_client.h"
#include "config/backend_client/supabase_inner_client_io.h"
#include "core/async/async.h"
#include "core/async/event_loop.h"
#include "core/base/errors.h"
#include "core/io/file_io.h"
#include "domain/devices/own_device_report.h"
#include "domain/hosts/device_routes.h"
#include "domain/hosts/route_presence_payload.h"
#include "domain/routes/iroh_presence_descriptor.h"
#include "services/routes/webrtc_p3_signal_bus.h"

namespace vessa::test {
namespace {

constexpr char kChannelPrefix[] = "device-routes:";
constexpr char kPrivateKeyFile[] = "device_key";
constexpr char kPublicKeyFile[] = "device_key.pub";
constexpr std::size_t kKeyFileLimit = 16384;
constexpr Duration kJoinLimit = seconds(10);
constexpr Duration kCallLimit = seconds(15);

Instant utcNow() { return EventLoop::current().clock().now().toUtc(); }

std::string trimmedLine(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text;
}

// The pair of the state directory, or a new one written there.
DeviceKeyPair deviceKeyIn(const std::filesystem::path& directory) {
  const auto privatePem = readFileHeadNotFollowing(directory / kPrivateKeyFile, kKeyFileLimit);
  const auto publicLine = readFileHeadNotFollowing(directory / kPublicKeyFile, kKeyFileLimit);
  if (privatePem && publicLine && !privatePem->empty() && !publicLine->empty()) {
    return DeviceKeyPair{*privatePem, trimmedLine(*publicLine)};
  }
  DeviceKeyPair made = generateEd25519KeyPair();
  std::filesystem::create_directories(directory);
  writePrivateFileAtomically(directory, kPrivateKeyFile, made.privatePem, 0600);
  writePrivateFileAtomically(directory, kPublicKeyFile, made.publicKey + "\n", 0644);
  return made;
}

// The channel is held weakly: a sender still attached to the bus must not
// keep a left channel alive.
Task<bool> broadcastOn(std::weak_ptr<RealtimeChannel> weak, Json payload) {
  const auto channel = weak.lock();
  if (!channel) co_return false;
  co_return co_await channel->sendBroadcast(kWebRtcP3Event, std::move(payload));
}

std::vector<RoutePresenceEntry> routePresenceEntries(const std::vector<RealtimePresenceEntry>& state) {
  std::vector<RoutePresenceEntry> entries;
  entries.reserve(state.size());
  for (const auto& entry : state) {
    RoutePresenceEntry converted{entry.key, {}};
    for (const auto& presence : entry.presences) {
      converted.presences.push_back({presence.presenceRef, presence.payload});
    }
    entries.push_back(std::move(converted));
  }
  return entries;
}

void completeAll(std::vector<Completer<void>>& waiters) {
  for (auto& waiter : std::exchange(waiters, {})) waiter.tryComplete();
}

}  // namespace

bool isMailedCode(const std::string& text) {
  return text.size() == 6 && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

struct OffererAccount::Channel {
  std::shared_ptr<RealtimeChannel> realtime;
  std::shared_ptr<const WebRtcP3SignalBus::Sender> sender;
  Completer<void> subscribed;
  std::vector<Completer<void>> syncWaiters;
  std::deque<WebRtcP3Signal> heard;
  std::vector<Completer<void>> heardWaiters;
  StreamSubscription heardSubscription;
};

OffererAccount::OffererAccount(std::string backendUrl, std::string publishableKey, std::string installationId,
                               std::string stateDirectory)
    : installationId_(std::move(installationId)),
      deviceKey_(deviceKeyIn(stateDirectory)),
      client_(std::make_unique<SupabaseClient>(SupabaseClientConfig{std::move(backendUrl), std::move(publishableKey)},
                                               createSupabaseInnerClient(), SupabaseAuthStorageOptions{})),
      bus_(std::make_shared<WebRtcP3SignalBus>()) {}

// The realtime client closes its socket with the client, channels and all.
OffererAccount::~OffererAccount() { bus_->close(); }

Task<void> OffererAccount::askCode(std::string email) {
  auto asking = withTimeout(client_->signInWithOtp(std::move(email), true), kCallLimit, "sign-in code");
  co_await std::move(asking);
}

Task<std::string> OffererAccount::signIn(std::string email, std::string codeOrPassword) {
  if (channel_) throw StateError("already signed in");
  AuthSession session;
  if (isMailedCode(codeOrPassword)) {
    auto verifying =
        withTimeout(client_->verifyOtp(std::move(email), std::move(codeOrPassword)), kCallLimit, "sign-in");
    session = co_await std::move(verifying);
  } else {
    auto signing =
        withTimeout(client_->signInWithPassword(std::move(email), std::move(codeOrPassword)), kCallLimit, "sign-in");
    session = co_await std::move(signing);
  }
  // As the app reports itself, but as the offering device it stands in for,
  // which hosts nothing.
  const DeviceReportSemantics semantics{"WebRTC test offerer", std::nullopt, std::nullopt};
  Json report = ownDeviceReportParams(installationId_, semantics, deviceKey_.publicKey, std::nullopt, std::nullopt);
  report["device_can_host"] = false;
  auto reporting = withTimeout(client_->rpc("report_device", std::move(report)), kCallLimit, "report_device");
  co_await std::move(reporting);

  RealtimeClient& realtime = client_->realtime();
  realtime.setAuth(session.accessToken);
  RealtimeChannelOptions options;
  options.isPrivate = true;
  options.presenceKey = installationId_;
  options.presenceEnabled = true;
  // Acknowledged, so a broadcast the backend refuses fails its send.
  options.broadcastAck = true;
  options.broadcastSelf = false;
  auto channel = std::make_shared<Channel>();
  channel->realtime = realtime.channel(kChannelPrefix + session.userId, options);
  auto sendSignal = [weak = std::weak_ptr(channel->realtime)](Json payload) {
    return broadcastOn(weak, std::move(payload));
  };
  channel->sender = std::make_shared<const WebRtcP3SignalBus::Sender>(std::move(sendSignal));
  bus_->attach(channel->sender);
  const std::weak_ptr<Channel> weak = channel;
  channel->heardSubscription = bus_->signals().listen([weak](const WebRtcP3Signal& signal) {
    if (const auto held = weak.lock()) {
      held->heard.push_back(signal);
      completeAll(held->heardWaiters);
    }
  });
  const std::shared_ptr<WebRtcP3SignalBus> bus = bus_;
  channel->realtime->onBroadcast(kWebRtcP3Event, [bus](const Json& message) { bus->receive(message); });
  channel->realtime->onPresenceSync([weak] {
    if (const auto held = weak.lock()) completeAll(held->syncWaiters);
  });
  channel->realtime->subscribe([weak](RealtimeSubscribeStatus status, std::exception_ptr error) {
    const auto held = weak.lock();
    if (!held) return;
    if (status == RealtimeSubscribeStatus::subscribed) {
      held->subscribed.tryComplete();
    } else if (error) {
      held->subscribed.tryCompleteError(error);
    }
  });
  channel_ = channel;
  auto joining = withTimeout(channel->subscribed.future(), kJoinLimit, "route presence channel join");
  co_await std::move(joining);
  userId_ = session.userId;
  co_return session.userId;
}

Task<std::vector<AccountDeviceRecord>> OffererAccount::devices() {
  if (!userId_) throw StateError("not signed in");
  auto listing = withTimeout(client_->rpc("list_account_devices", Json::object()), kCallLimit, "list_account_devices");
  const Json listed = co_await std::move(listing);
  if (!listed.is_array()) throw FormatError("list_account_devices did not answer a list");
  std::vector<AccountDeviceRecord> records;
  for (const Json& record : listed) records.push_back(readAccountDeviceRecord(record));
  co_return records;
}

Task<std::optional<std::string>> OffererAccount::keyLineOf(std::string installationId) {
  auto listing = devices();
  const std::vector<AccountDeviceRecord> records = co_await std::move(listing);
  for (const auto& record : records) {
    if (record.installationId == installationId && !record.revokedAt && record.publicKey) co_return record.publicKey;
  }
  co_return std::nullopt;
}

std::optional<std::string> OffererAccount::endpointEpochOf(const std::string& installationId,
                                                           const std::string& keyLine) const {
  if (!channel_) throw StateError("not signed in");
  const Instant now = utcNow();
  // Read on demand, so every descriptor counts as received now.
  const auto entries = routePresenceEntries(channel_->realtime->presenceState());
  const DeviceRoutes routes =
      deviceRouteSnapshotFromPresence(entries, now, [now](const RoutePresence&) { return now; }, {});
  const auto descriptor = routes.irohPresenceFor(installationId, keyLine, now, {});
  if (!descriptor) return std::nullopt;
  return descriptor->endpointEpoch;
}

Future<void> OffererAccount::nextPresenceSync() {
  if (!channel_) throw StateError("not signed in");
  Completer<void> synced;
  channel_->syncWaiters.push_back(synced);
  return synced.future();
}

Task<void> OffererAccount::announceEndpoint(std::string endpointEpoch) {
  if (!channel_) throw StateError("not signed in");
  const Instant now = utcNow();
  const IrohPresencePublication publication{"webrtc-test-offerer-node", "webrtc-test-offerer-ticket",
                                            std::move(endpointEpoch), now.millisecondsSinceEpoch()};
  const Json payload = buildDeviceRoutePresencePayload(false, installationId_, publication, {}, std::nullopt, now,
                                                       deviceKey_.privatePem);
  if (!payload.contains("iroh")) throw StateError("the QUIC descriptor could not be signed");
  auto tracking = channel_->realtime->track(payload);
  const bool tracked = co_await std::move(tracking);
  if (!tracked) throw StateError("the backend refused the presence");
}

std::optional<WebRtcP3Signal> OffererAccount::takeHeardSignal() {
  if (!channel_ || channel_->heard.empty()) return std::nullopt;
  WebRtcP3Signal signal = std::move(channel_->heard.front());
  channel_->heard.pop_front();
  return signal;
}

Future<void> OffererAccount::nextHeardSignal() {
  if (!channel_) throw StateError("not signed in");
  Completer<void> heard;
  if (!channel_->heard.empty()) {
    heard.complete();
  } else {
    channel_->heardWaiters.push_back(heard);
  }
  return heard.future();
}

}  // namespace vessa::test
