#include "services/reachable/network_probes.h"

#include <arpa/inet.h>
#include <glib.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "core/base/errors.h"
#include "core/base/log.h"
#include "core/io/process_runner.h"
#include "domain/reachable/direct_address.h"

namespace vessa {
namespace {

constexpr Duration kProbeLimit = seconds(3);

// The program's standard output; a non-zero exit gives "". Throws
// TimeoutError when it overruns (it is killed) and FormatError for output
// that is not UTF-8.
Task<std::string> runAddressCommand(std::vector<std::string> argv) {
  ProcessOptions options;
  options.argv = std::move(argv);
  options.timeLimit = kProbeLimit;
  auto result = co_await runProcess(std::move(options));
  if (result.timedOut) throw TimeoutError("Address discovery timed out");
  if (result.exitCode != 0) co_return std::string();
  const auto& out = result.standardOutput;
  if (!g_utf8_validate_len(out.data(), static_cast<gssize>(out.size()), nullptr)) {
    throw FormatError("Address discovery output is not UTF-8");
  }
  co_return out;
}

}  // namespace

std::vector<InterfaceAddress> systemInterfaceAddresses() {
  ifaddrs* head = nullptr;
  if (getifaddrs(&head) != 0) {
    throw PlatformError("interface_list_failed", "Cannot list the network interfaces", std::strerror(errno));
  }
  std::vector<InterfaceAddress> addresses;
  for (auto* entry = head; entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr) continue;
    const int family = entry->ifa_addr->sa_family;
    if (family != AF_INET && family != AF_INET6) continue;
    std::array<char, INET6_ADDRSTRLEN> text{};
    const void* raw = family == AF_INET ? static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(entry->ifa_addr)->sin_addr)
                                        : static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(entry->ifa_addr)->sin6_addr);
    if (inet_ntop(family, raw, text.data(), text.size()) == nullptr) continue;
    addresses.push_back(InterfaceAddress{entry->ifa_name, text.data(), (entry->ifa_flags & IFF_LOOPBACK) != 0,
                                         family == AF_INET6});
  }
  freeifaddrs(head);
  return addresses;
}

std::vector<std::string> listLanIps(bool includeIpv6, const InterfaceLister& interfaces) {
  std::vector<std::string> ips;
  for (const auto& entry : interfaces()) {
    if (entry.loopback) continue;
    if (entry.ipv6 && !includeIpv6 && !isTailnetAddress(entry.address)) continue;
    ips.push_back(entry.address);
  }
  return ips;
}

Task<std::vector<ReachableGua>> listReachableGuas(InterfaceLister interfaces) {
  try {
    std::vector<std::string> listed;
    for (const auto& entry : interfaces()) {
      if (!entry.loopback && entry.ipv6) listed.push_back(entry.address);
    }
    std::vector<std::string> argv = {"ip", "-j", "-6", "address", "show"};
    auto output = co_await runAddressCommand(std::move(argv));
    co_return filterReachableGuas(parseLinuxIpAddressJson(output), listed);
  } catch (const std::exception& error) {
    // Publishing no direct address only leaves the relay routes.
    logFailure("networkProbes", "reachable addresses", error.what());
  }
  co_return std::vector<ReachableGua>{};
}

}  // namespace vessa
