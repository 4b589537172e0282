#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/async/clock.h"
#include "core/async/task.h"
#include "domain/diagnostics/connection_health.h"
#include "services/reachable/network_probes.h"

namespace vessa {

// Each probe's whole run, a connect or a program from start to exit.
inline constexpr Duration kHostHealthProbeLimit = seconds(2);

// Whether sshd answers on address:port (an IP literal): "ok" when a TCP
// connection opens (it is closed at once), "refused", "timeout" after
// kHostHealthProbeLimit, "unknown" for anything else. Never fails. Main
// loop only.
Task<std::string> sshPortHealth(std::string address, int port);

// The addresses of the interface list that other devices could use: not on
// a loopback interface and not link-local. None when the list fails.
std::vector<std::string> advertisedSshAddresses(const InterfaceLister& interfaces);

// Runs a diagnostic program by its fixed path, killed with SIGKILL at
// `limit`; none when it cannot start or overruns. Main loop only.
Task<std::optional<HealthProgramAnswer>> runHealthProgram(std::vector<std::string> argv,
                                                         Duration limit = kHostHealthProbeLimit);

struct HostSshProbeSetup {
  // Where this host's own sshd is looked for on 127.0.0.1.
  int loopbackPort = 22;
  InterfaceLister interfaces = systemInterfaceAddresses;
  // A configuration for sshd's dump to read instead of its own.
  std::optional<std::string> sshdConfigFile;
};

struct HostSshProbeFindings {
  std::string loopback;
  // One outcome per advertised address.
  std::vector<std::string> advertised;
  // "id -un", then "sshd -T" for the user it named.
  std::optional<HealthProgramAnswer> loginUser;
  std::optional<HealthProgramAnswer> sshdConfig;

  bool operator==(const HostSshProbeFindings&) const = default;
};

// The loopback and advertised-address probes and the two programs, all
// overlapping. Never fails. Main loop only.
Task<HostSshProbeFindings> probeHostSsh(int advertisedPort, HostSshProbeSetup setup);

}  // namespace vessa
