#pragma once

// Where the server listens and keeps its data, from flags and environment.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vessa::backend {

// An IPv6 prefix such as 3fff::/20; bits past its length are ignored.
struct Ipv6Prefix {
  std::array<std::uint8_t, 16> bytes{};
  int bits = 0;

  bool contains(const std::array<std::uint8_t, 16>& address) const;
};

struct BackendConfig {
  std::string listenAddress = "127.0.0.1";
  // 0 picks a free port.
  int port = 54321;
  // A second origin serving the same routes, for clients that fall back to
  // the proxy route when the direct one fails.
  std::optional<int> proxyPort;
  // Every route is also served below this path, as the proxy forwards it.
  std::string proxyBasePath = "/sb";
  std::filesystem::path dataDir;
  std::string publishableKey;
  std::string jwtSecret;
  // Adds the loopback-only routes tests drive: the clock and the outbox.
  bool testMode = false;
  // A connection whose request head and body are not in within this long is
  // closed, so slow or stalled clients cannot hold the server's descriptors.
  int readTimeoutSeconds = 10;
  // A request still running after this long is stopped and what it wrote
  // undone (500, 57014), so that one caller cannot hold the store.
  int requestTimeLimitMillis = 2000;
  // A realtime socket that sends no heartbeat for this long is closed and
  // its presences leave.
  int realtimeHeartbeatTimeoutSeconds = 60;
  // Audio one speech session may send in all, and how long one may sit
  // idle (nothing sent, nothing being recognised), in seconds.
  int speechMaxAudioSeconds = 600;
  int speechIdleTimeoutSeconds = 30;
  // A relay socket that carries no frame either way for this long is closed.
  int relayIdleSeconds = 120;
  // Written once listening: the direct base URL, then the proxy base URL.
  std::optional<std::filesystem::path> readyFile;
  // The download page install-link mails point to: the maker's page of
  // every platform's download, as the app's own handoff names it.
  std::string installPageUrl = "https://vessalink.app/about";
  // Off: the install-link mail answers that mail is not configured, as a
  // deployment without a mail service does, and sends nothing.
  bool installMail = true;
  // Accounts that sign in with a password: "address=password" pairs.
  std::vector<std::pair<std::string, std::string>> passwordAccounts;
  // A refresh token not traded within this long is refused, so a copy
  // of an idle session does not stay good forever; an app in use trades its
  // token every hour.
  std::int64_t refreshTokenLifetimeSeconds = 30LL * 24 * 3600;
  // The only addresses the probe service connects to, so that it cannot be
  // turned on hosts nobody chose; none by default.
  std::vector<Ipv6Prefix> probePrefixes;
};

// Flags: --listen, --port, --proxy-port, --proxy-path, --data-dir,
// --ready-file, --refresh-token-lifetime (seconds), --read-timeout (seconds),
// --request-time-limit (milliseconds),
// --realtime-heartbeat-timeout (seconds), --speech-max-audio (seconds),
// --speech-idle-timeout (seconds), --test-mode.
// Environment: VESSA_BACKEND_LISTEN, _PORT, _PROXY_PORT, _PROXY_PATH,
// _DATA_DIR, _PUBLISHABLE_KEY, _INSTALL_PAGE_URL, _PASSWORD_ACCOUNTS
// ("a@b=pw;c@d=pw"), _REFRESH_TOKEN_LIFETIME, _PROBE_PREFIXES (the IPv6
// prefixes the probe service may connect to, "3fff::/20,2a00::/12"),
// _RELAY_IDLE_SECONDS (how long a relay socket may stay silent). Flags
// win. The signing secret and the publishable key are created in the data
// directory on first start (mode 0600). Throws ArgumentError for a bad flag
// or a malformed value.
BackendConfig loadBackendConfig(const std::vector<std::string>& args);

}  // namespace vessa::backend
