// The probe service, which tries a machine's advertised address from the
// outside, and the egress lookup, which tells a client its own address.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <vector>

#include "backend/stored_values.h"
#include "backend/sync_edge.h"
#include "core/base/instant.h"
#include "domain/reachable/presence_reachable_descriptor.h"

namespace vessa::backend {

namespace {

constexpr int kProbesPerMinute = 10;
constexpr std::int64_t kMinuteMicros = 60LL * 1000000;
constexpr int kConnectTimeoutMillis = 5000;

bool insideAny(const std::vector<Ipv6Prefix>& prefixes, const in6_addr& address) {
  std::array<std::uint8_t, 16> bytes{};
  std::memcpy(bytes.data(), address.s6_addr, bytes.size());
  for (const Ipv6Prefix& prefix : prefixes) {
    if (prefix.contains(bytes)) return true;
  }
  return false;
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
    // The probe service stands apart from the project's API: its clients
    // send the bearer token alone, no publishable key.
    const Caller caller = backend.requireBearer(request);
    // A probe comes back once with its outcome; it counted on arrival.
    if (!backend.resumed()) countProbe(backend, caller.userId);
    const Json body = edgeBody(request);
    if (memberOf(body, "authorized") != true) throw EdgeError(400, "The machine did not authorize a probe.");
    const auto machineId = body.find("machine_id");
    const auto descriptor = body.find("descriptor");
    if (machineId == body.end() || !machineId->is_string() || descriptor == body.end()) {
      throw EdgeError(400, "A probe needs the machine id and its descriptor.");
    }
    // The same reading and signature check the app gives a descriptor it
    // receives, so the two never disagree on which ones are genuine.
    const Instant now = Instant::fromMicrosecondsSinceEpoch(backend.clock().nowMicros(), true);
    const auto parsed = PresenceReachableDescriptor::tryParse(*descriptor, machineId->get<std::string>(), now);
    if (!parsed) throw EdgeError(400, "The descriptor is not a public direct route to a global IPv6 address.");
    const auto device = accountDevice(backend, caller.userId, machineId->get<std::string>());
    if (!device || integerOf(*device, "revoked_at")) throw EdgeError(403, "That machine is not in your account.");
    const auto verified = parsed->verifyEndpoint(textOf(*device, "public_key"), now);
    if (verified.failure == PresenceDescriptorVerifyFailure::expired) {
      throw EdgeError(403, "The descriptor is too old, or from the future.");
    }
    if (!verified.endpoint) throw EdgeError(403, "The descriptor is not signed by that machine.");
    in6_addr address{};
    if (::inet_pton(AF_INET6, parsed->host.c_str(), &address) != 1 ||
        !insideAny(backend.config().probePrefixes, address)) {
      throw EdgeError(503, "The probe service cannot reach that address.");
    }
    const int target = static_cast<int>(parsed->port);
    const std::string outcome =
        backend.offStore("probe " + parsed->host + " " + std::to_string(target),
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
