// Another device of the same account for the browser's window check: it
// signs in at the local backend with a mailed code, registers a seal key of
// its own, and reads and writes the account's browser records the way a
// second installation of the program would. Driven one request line at a
// time on standard input; every request gets exactly one answer line.
//
// usage: browser_second_device <backend url> <publishable key> <email> <installation id>
//
//   ask-code           -> ok                (the backend mails a code)
//   sign-in <code>     -> ok <user id>
//   landing            -> {"state":"none"} | {"state":"locked","version":N}
//                         | {"state":"open","version":N,"url":...,"hostId":...}
//   pin <url> <title>  -> ok <link id>
//   pins               -> [{"id","version","deleted","url","title"}, ...]
//   quit               -> ok
// A refused request answers "error: <reason>" and the program goes on.

#include <exception>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "config/backend_client/supabase_client.h"
#include "config/backend_client/supabase_inner_client_io.h"
#include "core/async/clock.h"
#include "core/async/event_loop.h"
#include "core/async/task.h"
#include "core/base/errors.h"
#include "core/text/base64.h"
#include "core/text/json.h"
#include "core/text/uuid.h"
#include "domain/devices/device_envelope.h"
#include "domain/devices/device_seal_manifest.h"
#include "services/browser/browser_record_seals.h"

namespace vessa {
namespace {

// Waits on the loop for one call of the client; its error is thrown here.
template <class T>
T await(EventLoop& loop, Task<T> task) {
  auto future = std::move(task).start();
  while (!future.isCompleted()) loop.iterate(true);
  if constexpr (std::is_void_v<T>) {
    future.value();
  } else {
    return future.value();
  }
}

// What the device knows once signed in. The key pair lives in this process
// only, so a restarted device is a new recipient.
struct SignedIn {
  std::string userId;
  X25519KeyPair keyPair;
};

class SecondDevice {
 public:
  SecondDevice(EventLoop& loop, std::string url, std::string publishableKey, std::string email,
               std::string installationId)
      : loop_(loop),
        email_(std::move(email)),
        installationId_(std::move(installationId)),
        client_(SupabaseClientConfig{std::move(url), std::move(publishableKey)}, createSupabaseInnerClient(),
                SupabaseAuthStorageOptions{}) {}

  std::string askCode() {
    await(loop_, client_.signInWithOtp(email_, true));
    return "ok";
  }

  // The backend takes a seal key only from the session the installation
  // last reported from, so the device reports itself first.
  std::string signIn(const std::string& code) {
    const AuthSession session = await(loop_, client_.verifyOtp(email_, code));
    Json report = Json::object();
    report["device_installation_id"] = installationId_;
    report["device_name"] = "Second device";
    report["device_platform"] = "linux";
    report["device_can_host"] = false;
    await(loop_, client_.rpc("report_device", std::move(report)));

    X25519KeyPair keyPair = DeviceEnvelopeSeal::generateKeyPair();
    Json registration = Json::object();
    registration["device_installation_id"] = installationId_;
    registration["seal_recipient_id"] = installationId_;
    registration["seal_public_key_b64"] =
        base64Encode(std::string_view(reinterpret_cast<const char*>(keyPair.publicKey.data()), keyPair.publicKey.size()));
    registration["seal_persistence"] = "session";
    const Json answer = await(loop_, client_.rpc("register_device_seal_recipient", std::move(registration)));
    if (!answer.is_object() || answer.value("key_id", Json()) != Json(DeviceEnvelopeSeal::publicKeyId(keyPair.publicKey))) {
      throw FormatError("the backend did not register this device's seal key");
    }
    signedIn_ = SignedIn{session.userId, keyPair};
    return "ok " + session.userId;
  }

  std::string landing() {
    const SignedIn& device = signedIn();
    TableSelect select;
    select.table = "browser_navigation_states";
    select.columns = {"user_id", "content_sealed", "version", "recipient_epoch", "origin_installation_id",
                      "updated_at"};
    select.filters.emplace_back("user_id", "eq." + device.userId);
    const Json rows = await(loop_, client_.selectRows(std::move(select)));
    if (!rows.is_array()) throw FormatError("browser_navigation_states is not a list");
    if (rows.empty()) return toJsonText(Json{{"state", "none"}});
    const JsonObjectReader row(rows.front(), "browser_navigation_states[0]");
    const std::int64_t version = row.requireInt("version");
    const auto envelope = envelopeOf(rows.front());
    const auto opened = envelope ? unsealBrowserNavigation(*envelope, version, device.userId, device.keyPair,
                                                           installationId_)
                                 : std::nullopt;
    if (!opened) return toJsonText(Json{{"state", "locked"}, {"version", version}});
    return toJsonText(Json{{"state", "open"},
                           {"version", version},
                           {"url", textOrNull(opened->url)},
                           {"hostId", textOrNull(opened->hostId)}});
  }

  // A new link sealed for the recipients the backend lists now, written as
  // the link's first version.
  std::string pin(const std::string& url, const std::optional<std::string>& title) {
    const SignedIn& device = signedIn();
    const Json listed = await(loop_, client_.rpc("list_device_seal_recipients", Json::object()));
    const DeviceSealContext context(device.userId, installationId_, device.keyPair, readDeviceSealManifest(listed));
    PinnedLinkContent content;
    content.url = url;
    content.title = title;
    content.pinnedAtMs = loop_.clock().wallMicrosSinceEpoch() / 1000;
    const std::string linkId = uuidV4();
    const DeviceEnvelope envelope =
        sealPinnedLink(content, linkId, context.recipientEpoch(), context.recipients(), 1, device.userId);
    Json params = Json::object();
    params["p_id"] = linkId;
    params["p_content_sealed"] = envelope.toJson();
    params["p_expected_version"] = 0;
    params["p_recipient_epoch"] = context.recipientEpoch();
    params["p_origin_installation_id"] = installationId_;
    const SealedRecordReply reply = readPinnedLinkReply(await(loop_, client_.rpc("upsert_pinned_link", std::move(params))));
    if (reply.version != 1) throw FormatError("the backend answered version " + std::to_string(reply.version));
    return "ok " + linkId;
  }

  std::string pins() {
    const SignedIn& device = signedIn();
    TableSelect select;
    select.table = "pinned_links";
    select.columns = {"id",         "content_sealed", "version",   "recipient_epoch", "origin_installation_id",
                      "created_at", "updated_at",     "deleted_at"};
    select.filters.emplace_back("user_id", "eq." + device.userId);
    select.order = {"updated_at.asc.nullslast", "id.asc.nullslast"};
    const Json rows = await(loop_, client_.selectRows(std::move(select)));
    if (!rows.is_array()) throw FormatError("pinned_links is not a list");
    Json answer = Json::array();
    for (const Json& value : rows) {
      const JsonObjectReader row(value, "pinned_links");
      const std::string id = row.requireString("id");
      const std::int64_t version = row.requireInt("version");
      const bool deleted = row.optionalString("deleted_at").has_value();
      std::optional<PinnedLinkContent> opened;
      if (!deleted) {
        if (const auto envelope = envelopeOf(value)) {
          opened = unsealPinnedLink(*envelope, id, version, device.userId, device.keyPair, installationId_);
        }
      }
      answer.push_back(Json{{"id", id},
                            {"version", version},
                            {"deleted", deleted},
                            {"url", opened ? textOrNull(opened->url) : Json()},
                            {"title", opened ? textOrNull(opened->title) : Json()}});
    }
    return toJsonText(answer);
  }

 private:
  const SignedIn& signedIn() const {
    if (!signedIn_) throw StateError("not signed in");
    return *signedIn_;
  }

  static std::optional<DeviceEnvelope> envelopeOf(const Json& row) {
    const auto sealed = row.find("content_sealed");
    if (sealed == row.end() || sealed->is_null()) return std::nullopt;
    return DeviceEnvelopeSeal::parseEnvelope(*sealed);
  }

  static Json textOrNull(const std::optional<std::string>& text) { return text ? Json(*text) : Json(); }

  EventLoop& loop_;
  std::string email_;
  std::string installationId_;
  SupabaseClient client_;
  std::optional<SignedIn> signedIn_;
};

// The request's first word and the rest of the line after one space.
std::pair<std::string, std::string> splitFirst(const std::string& line) {
  const auto space = line.find(' ');
  if (space == std::string::npos) return {line, ""};
  return {line.substr(0, space), line.substr(space + 1)};
}

// One answer line, whatever the error text holds.
std::string oneLine(std::string text) {
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return text;
}

std::string answer(SecondDevice& device, const std::string& line) {
  const auto [command, rest] = splitFirst(line);
  if (command == "ask-code" && rest.empty()) return device.askCode();
  if (command == "sign-in" && !rest.empty()) return device.signIn(rest);
  if (command == "landing" && rest.empty()) return device.landing();
  if (command == "pins" && rest.empty()) return device.pins();
  if (command == "pin" && !rest.empty()) {
    const auto [url, title] = splitFirst(rest);
    return device.pin(url, title.empty() ? std::nullopt : std::optional<std::string>(title));
  }
  throw ArgumentError("unknown request: " + line);
}

}  // namespace
}  // namespace vessa

int main(int argc, char** argv) {
  using namespace vessa;
  if (argc != 5) {
    std::cerr << "usage: browser_second_device <backend url> <publishable key> <email> <installation id>\n";
    return 2;
  }
  EventLoop loop(std::make_shared<SystemClock>());
  SecondDevice device(loop, argv[1], argv[2], argv[3], argv[4]);
  std::string line;
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line == "quit") {
      std::cout << "ok" << std::endl;
      return 0;
    }
    std::string reply;
    try {
      reply = answer(device, line);
    } catch (const std::exception& error) {
      reply = "error: " + oneLine(describeError(error));
    }
    std::cout << reply << std::endl;
  }
  return 0;
}
