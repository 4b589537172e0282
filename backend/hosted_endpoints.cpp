// The probe service, which tries a machine's advertised address from the
// outside, and the egress lookup, which tells a client its own address.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <map>
#include <memory>

#include "backend/json_integer.h"
#include "backend/stored_values.h"
#include "backend/sync_edge.h"
#include "core/text/base64.h"
#include "domain/ssh/authorized_keys.h"
#include "domain/devices/device_key_proof.h"

namespace vessa::backend {

namespace {

constexpr int kProbesPerMinute = 10;
constexpr std::int64_t kMinuteMicros = 60LL * 1000000;
constexpr int kConnectTimeoutMillis = 5000;
constexpr std::int64_t kLowestProbePort = 49152;
constexpr std::string_view kDescriptorContext = "vessalink-reachable-descriptor-v1\n";

struct Prefix {
  std::uint8_t bytes[4];
  int bits;
};

// Inside 2000::/3 but not a host on the internet, or a tunnel that would
// carry the probe to an IPv4 address of the tunnel's choosing.
constexpr Prefix kExcludedPrefixes[] = {
    {{0x20, 0x01, 0x00, 0x00}, 32},  // Teredo
    {{0x20, 0x01, 0x00, 0x10}, 28},  // ORCHID
    {{0x20, 0x01, 0x00, 0x20}, 28},  // ORCHIDv2
    {{0x20, 0x01, 0x0d, 0xb8}, 32},  // documentation
    {{0x20, 0x02, 0x00, 0x00}, 16},  // 6to4
    {{0x3f, 0xff, 0x00, 0x00}, 20},  // documentation
};

bool hasPrefix(const in6_addr& address, const Prefix& prefix) {
  for (int bit = 0; bit < prefix.bits; ++bit) {
    const int mask = 0x80 >> (bit % 8);
    if ((address.s6_addr[bit / 8] & mask) != (prefix.bytes[bit / 8] & mask)) return false;
  }
  return true;
}

bool isGlobalUnicast(const in6_addr& address) {
  if ((address.s6_addr[0] & 0xE0) != 0x20) return false;
  for (const Prefix& prefix : kExcludedPrefixes) {
    if (hasPrefix(address, prefix)) return false;
  }
  return true;
}

// The machine signs its descriptor, all but the signature, in canonical
// JSON behind a context line, so the signature means nothing elsewhere.
bool signatureMatches(const Json& descriptor, const std::string& publicBlob) {
  const auto found = descriptor.find("signature");
  if (found == descriptor.end() || !found->is_string()) return false;
  const std::string& text = found->get_ref<const std::string&>();
  auto signature = base64Decode(text);
  if (!signature) signature = base64UrlDecode(text);
  if (!signature) return false;
  Json signedPart = descriptor;
  signedPart.erase("signature");
  const std::string message = std::string(kDescriptorContext) + canonicalJsonText(signedPart);
  return verifyDeviceKeySignature(message, publicBlob, *signature);
}

// Blocks for up to five seconds, so it runs off the store thread.
std::string connectOutcome(const in6_addr& address, int port) {
  const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return "timeout";
  sockaddr_in6 target{};
  target.sin6_family = AF_INET6;
  target.sin6_addr = address;
  target.sin6_port = htons(static_cast<std::uint16_t>(port));
  int error = 0;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) {
    error = errno;
    if (error == EINPROGRESS) {
      pollfd waiting{fd, POLLOUT, 0};
      if (::poll(&waiting, 1, kConnectTimeoutMillis) <= 0) {
        error = ETIMEDOUT;
      } else {
        socklen_t length = sizeof error;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
      }
    }
  }
  ::close(fd);
  if (error == 0) return "reachable";
  return error == ECONNREFUSED ? "refused" : "timeout";
}

// The member, or null when absent: whatever a client sent compares safely.
const Json& memberOf(const Json& object, const char* key) {
  static const Json kAbsent = nullptr;
  const auto found = object.find(key);
  return found == object.end() ? kAbsent : *found;
}

class ProbeService {
 public:
  ApiResponse probe(Backend& backend, const ApiRequest& request) {
    const Caller caller = backend.requireCaller(request);
    // A probe comes back once with its outcome; it counted on arrival.
    if (!backend.resumed()) countProbe(backend, caller.userId);
    const Json body = edgeBody(request);
    if (memberOf(body, "authorized") != true) throw EdgeError(400, "The machine did not authorize a probe.");
    const auto machineId = body.find("machine_id");
    const auto descriptor = body.find("descriptor");
    if (machineId == body.end() || !machineId->is_string() || descriptor == body.end() || !descriptor->is_object()) {
      throw EdgeError(400, "A probe needs the machine id and its descriptor.");
    }
    if (memberOf(*descriptor, "transport") != "app_auth_tcp_v1" ||
        memberOf(*descriptor, "route_class") != "public_direct") {
      throw EdgeError(400, "Only a public direct route can be probed.");
    }
    const auto host = descriptor->find("host");
    const auto portField = descriptor->find("port");
    const auto port = portField == descriptor->end() ? std::nullopt : jsonInteger(*portField);
    in6_addr address{};
    if (host == descriptor->end() || !host->is_string() ||
        ::inet_pton(AF_INET6, host->get_ref<const std::string&>().c_str(), &address) != 1 ||
        !(isGlobalUnicast(address) || (backend.config().testMode && IN6_IS_ADDR_LOOPBACK(&address)))) {
      throw EdgeError(400, "Only a global IPv6 address can be probed.");
    }
    if (!port || *port < kLowestProbePort || *port > 65535) {
      throw EdgeError(400, "Only ports from 49152 to 65535 can be probed.");
    }
    const auto device = accountDevice(backend, caller.userId, machineId->get<std::string>());
    if (!device || integerOf(*device, "revoked_at")) throw EdgeError(403, "That machine is not in your account.");
    // The registered key is an authorized_keys line; the signature check
    // takes its decoded SSH blob.
    const auto field = authorizedKeyBlob(textOf(*device, "public_key").value_or(""));
    const auto key = field ? base64Decode(*field) : std::nullopt;
    if (!key || !signatureMatches(*descriptor, *key)) {
      throw EdgeError(403, "The descriptor is not signed by that machine.");
    }
    const int target = static_cast<int>(*port);
    const std::string outcome =
        backend.offStore("probe " + host->get<std::string>() + " " + std::to_string(target),
                         [address, target] { return connectOutcome(address, target); });
    return ApiResponse::json(200, Json{{"result", outcome}});
  }

 private:
  // Every authenticated request counts, refused ones too: refusals are
  // what a scan through this service would be made of.
  void countProbe(Backend& backend, const std::string& userId) {
    const std::int64_t now = backend.clock().nowMicros();
    auto& times = recent_[userId];
    while (!times.empty() && times.front() <= now - kMinuteMicros) times.pop_front();
    if (static_cast<int>(times.size()) >= kProbesPerMinute) {
      throw EdgeError(429, "Too many probes. Try again in a minute.");
    }
    times.push_back(now);
  }

  std::map<std::string, std::deque<std::int64_t>> recent_;
};

ApiResponse whoami(Backend& backend, const ApiRequest& request) {
  backend.requireCaller(request);
  Json answer = Json::object();
  answer["ip"] = request.peerAddress.empty() ? Json(nullptr) : Json(request.peerAddress);
  // No address database here: the rest stays unknown.
  answer["country"] = nullptr;
  answer["asn"] = nullptr;
  answer["asOrganization"] = nullptr;
  answer["colo"] = nullptr;
  answer["observedAt"] = formatTimestamp(backend.clock().nowMicros());
  return ApiResponse::json(200, answer);
}

}  // namespace

void registerHostedEndpoints(Backend& backend) {
  auto service = std::make_shared<ProbeService>();
  backend.addRoute("POST", "/reachable-probe", edgeRoute([service](Backend& backend, const ApiRequest& request) {
                     return service->probe(backend, request);
                   }));
  backend.addRoute("GET", "/whoami", edgeRoute(whoami));
}

}  // namespace vessa::backend
