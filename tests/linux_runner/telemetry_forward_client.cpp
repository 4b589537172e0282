// Another device of the account that reaches the backend only through this
// computer: it signs in at the local backend with the mailed code, registers
// itself with an Ed25519 key of its own, logs in to this computer's sshd with
// that key and hands its telemetry to the program's bridge command. Each
// step prints one line for the check to read:
//
//   signed-in <user id>
//   registered
//   hello ok | hello none              (the route the program offers)
//   hello-reply <json>                 (what the program answered to hello)
//   choice ok <ack json> | choice <code>
//   tampered <code>                    (one byte of the signature changed)
//   eleven <code>                      (eleven reports in one envelope)
//
// usage: telemetry_forward_client <backend url> <publishable key> <outbox file>
//          <email> <installation id> <host installation id> <ssh port>
//          <ssh user> <authorized keys file> <known hosts folder>
// A step that cannot run at all prints "error: <reason>" and exits with 1.

#include <sys/stat.h>

#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "config/backend_client/supabase_client.h"
#include "config/backend_client/supabase_inner_client_io.h"
#include "core/async/clock.h"
#include "core/async/event_loop.h"
#include "core/async/task.h"
#include "core/async/timer.h"
#include "core/base/build_info.h"
#include "core/base/errors.h"
#include "core/text/base64.h"
#include "core/text/json.h"
#include "core/text/uuid.h"
#include "domain/devices/device_keys.h"
#include "domain/hosts/host_config.h"
#include "services/ssh/host_key_trust.h"
#include "services/ssh/ssh_session_connector.h"
#include "state/connection/telemetry_forwarding.h"

namespace vessa {
namespace {

namespace fs = std::filesystem;

// The program learns of a new device through its device sync, and of the
// sign-in through its own start: both take a while on a loaded machine.
constexpr Duration kRetryWindow = seconds(60);
constexpr int kElevenReports = 11;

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

void pause(EventLoop& loop, Duration delay) {
  bool elapsed = false;
  const Timer timer = Timer::oneShot(delay, [&elapsed] { elapsed = true; });
  while (!elapsed) loop.iterate(true);
}

// The mails the backend wrote to the address so far, and the code of the
// newest one, read as tests/support/backend_process.cpp reads them.
struct Outbox {
  int mails = 0;
  std::string newestCode;
};

Outbox readOutbox(const fs::path& file, const std::string& email) {
  std::ifstream in(file);
  Outbox outbox;
  std::string line;
  bool mine = false;
  while (std::getline(in, line)) {
    if (line.starts_with("--- ")) {
      mine = false;
    } else if (line.starts_with("To: ")) {
      mine = line.substr(4) == email;
      if (mine) ++outbox.mails;
    } else if (const auto colon = line.rfind(": "); mine && colon != std::string::npos) {
      const std::string candidate = line.substr(colon + 2);
      if (candidate.size() == 6 && candidate.find_first_not_of("0123456789") == std::string::npos) {
        outbox.newestCode = candidate;
      }
    }
  }
  return outbox;
}

std::string oneLine(std::string text) {
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return text;
}

Task<std::string> givenKey(std::string pem) { co_return pem; }
Task<bool> alwaysActive() { co_return true; }

struct Arguments {
  std::string backendUrl;
  std::string publishableKey;
  fs::path outbox;
  std::string email;
  std::string installationId;
  std::string hostInstallationId;
  std::int64_t sshPort = 0;
  std::string sshUser;
  fs::path authorizedKeys;
  fs::path knownHosts;
};

class ForwardingDevice {
 public:
  ForwardingDevice(EventLoop& loop, Arguments arguments)
      : loop_(loop),
        arguments_(std::move(arguments)),
        key_(generateEd25519KeyPair()),
        client_(SupabaseClientConfig{arguments_.backendUrl, arguments_.publishableKey}, createSupabaseInnerClient(),
                SupabaseAuthStorageOptions{}) {}

  void signIn() {
    const int before = readOutbox(arguments_.outbox, arguments_.email).mails;
    await(loop_, client_.signInWithOtp(arguments_.email, false));
    const auto deadline = loop_.clock().monotonicNow() + seconds(10);
    Outbox outbox = readOutbox(arguments_.outbox, arguments_.email);
    while (outbox.mails <= before) {
      if (loop_.clock().monotonicNow() > deadline) throw StateError("no new code in the backend's outbox");
      pause(loop_, milliseconds(100));
      outbox = readOutbox(arguments_.outbox, arguments_.email);
    }
    userId_ = await(loop_, client_.verifyOtp(arguments_.email, outbox.newestCode)).userId;
    std::cout << "signed-in " << userId_ << std::endl;
  }

  // The device record with its public key line is what the program checks
  // every forwarded signature against.
  void registerDevice() {
    Json report = Json::object();
    report["device_installation_id"] = arguments_.installationId;
    report["device_name"] = "Forwarding device";
    report["device_platform"] = "linux";
    report["device_can_host"] = false;
    report["device_app_build"] = appBuildNumber;
    report["device_public_key"] = key_.publicKey;
    await(loop_, client_.rpc("report_device", std::move(report)));
    std::cout << "registered" << std::endl;
  }

  void connect() {
    {
      std::ofstream keys(arguments_.authorizedKeys, std::ios::trunc);
      keys << key_.publicKey << '\n';
      if (!keys) throw StateError("cannot write " + arguments_.authorizedKeys.string());
    }
    ::chmod(arguments_.authorizedKeys.c_str(), 0600);
    HostConfig host;
    host.id = "telemetry-forwarding-host";
    host.name = "This computer";
    host.address = "127.0.0.1";
    host.port = arguments_.sshPort;
    host.username = arguments_.sshUser;
    host.auth = HostAuth::key;
    host.transport = HostTransport::direct;
    SshSessionConnector connector(
        HostKeyFiles{arguments_.knownHosts / "user_known_hosts", arguments_.knownHosts / "known_hosts"});
    handle_ = await(loop_, connector.connect(std::move(host), key_.privatePem));
  }

  // Retried until the program answers: its inbox starts only once its
  // backend session is ready and its own device record has synced.
  void hello() {
    const auto deadline = loop_.clock().monotonicNow() + kRetryWindow;
    while (true) {
      route_ = await(loop_, routeAttempt());
      if (route_ || loop_.clock().monotonicNow() > deadline) break;
      pause(loop_, seconds(1));
    }
    std::cout << (route_ ? "hello ok" : "hello none") << std::endl;
    std::string reply;
    try {
      reply = toJsonText(await(loop_, telemetryExec(handle_, Json{{"version", 1}, {"op", "hello"}}, seconds(5))));
    } catch (const std::exception& error) {
      reply = "error: " + describeError(error);
    }
    std::cout << "hello-reply " << oneLine(reply) << std::endl;
  }

  // Retried while refused as an invalid envelope: the program checks the
  // signature against the device record it has synced so far.
  void forwardChoice() {
    if (!route_) {
      std::cout << "choice no-route" << std::endl;
      return;
    }
    const auto deadline = loop_.clock().monotonicNow() + kRetryWindow;
    while (true) {
      try {
        const Json ack = await(loop_, route_->send("record_connection_telemetry_choice", choiceParams()));
        std::cout << "choice ok " << oneLine(toJsonText(ack)) << std::endl;
        return;
      } catch (const TelemetryForwardException& error) {
        if (error.code() != "invalid_envelope" || loop_.clock().monotonicNow() > deadline) {
          std::cout << "choice " << error.code() << std::endl;
          return;
        }
      }
      pause(loop_, seconds(1));
    }
  }

  void sendTampered() {
    Json envelope = envelopeFor("record_connection_telemetry_choice", choiceParams());
    auto signature = base64Decode(envelope["signature"].get<std::string>());
    if (!signature || signature->empty()) throw FormatError("the envelope's signature is not Base64");
    (*signature)[signature->size() / 2] ^= 0x01;
    envelope["signature"] = base64Encode(*signature);
    std::cout << "tampered " << codeOf(envelope) << std::endl;
  }

  void sendEleven() {
    Json reports = Json::array();
    for (int i = 0; i < kElevenReports; ++i) {
      Json report = Json::object();
      report["attempt_id"] = uuidV4();
      report["installation_id"] = arguments_.installationId;
      report["app_build"] = appBuildNumber;
      report["platform"] = "linux";
      report["outcome"] = "succeeded";
      report["occurred_at"] = loop_.clock().now().toIso8601();
      report["schema_version"] = 1;
      reports.push_back(std::move(report));
    }
    Json params = Json::object();
    params["p_reports"] = std::move(reports);
    std::cout << "eleven " << codeOf(envelopeFor("submit_connection_telemetry_reports", std::move(params))) << std::endl;
  }

 private:
  Task<std::optional<TelemetryUploadRoute>> routeAttempt() {
    auto privateKey = [pem = key_.privatePem] { return givenKey(pem); };
    auto reportsAllowed = [] { return true; };
    return telemetryHostRoute(handle_, alwaysActive, std::move(privateKey), std::move(reportsAllowed),
                              arguments_.installationId, arguments_.hostInstallationId, userId_);
  }

  Json choiceParams() const {
    Json params = Json::object();
    params["p_installation_id"] = arguments_.installationId;
    params["p_app_build"] = appBuildNumber;
    params["p_platform"] = "linux";
    params["p_choice"] = "allow";
    params["p_occurred_at"] = loop_.clock().now().toIso8601();
    params["p_schema_version"] = 1;
    return params;
  }

  Json envelopeFor(std::string_view rpc, Json params) const {
    return signTelemetryEnvelope(params, key_.privatePem, rpc, arguments_.installationId,
                                 arguments_.hostInstallationId, userId_);
  }

  // The program's refusal code for the envelope, or its status when it gave
  // none; an exchange that fails says how.
  std::string codeOf(Json envelope) {
    try {
      const Json reply = await(loop_, telemetryExec(handle_, std::move(envelope)));
      if (reply.contains("code") && reply["code"].is_string()) return reply["code"].get<std::string>();
      return "status:" + oneLine(toJsonText(reply.value("status", Json())));
    } catch (const TelemetryForwardException& error) {
      return "exchange:" + error.code();
    } catch (const std::exception& error) {
      return "exchange:" + oneLine(describeError(error));
    }
  }

  EventLoop& loop_;
  Arguments arguments_;
  DeviceKeyPair key_;
  SupabaseClient client_;
  std::string userId_;
  std::shared_ptr<SshHandle> handle_;
  std::optional<TelemetryUploadRoute> route_;
};

}  // namespace
}  // namespace vessa

int main(int argc, char** argv) {
  using namespace vessa;
  if (argc != 11) {
    std::cerr << "usage: telemetry_forward_client <backend url> <publishable key> <outbox file> <email> "
                 "<installation id> <host installation id> <ssh port> <ssh user> <authorized keys file> "
                 "<known hosts folder>\n";
    return 2;
  }
  Arguments arguments{argv[1], argv[2], argv[3], argv[4], argv[5], argv[6], std::stoll(argv[7]), argv[8],
                      argv[9], argv[10]};
  EventLoop loop(std::make_shared<SystemClock>());
  try {
    ForwardingDevice device(loop, std::move(arguments));
    device.signIn();
    device.registerDevice();
    device.connect();
    device.hello();
    device.forwardChoice();
    device.sendTampered();
    device.sendEleven();
  } catch (const std::exception& error) {
    std::cout << "error: " << oneLine(describeError(error)) << std::endl;
    return 1;
  }
  return 0;
}
