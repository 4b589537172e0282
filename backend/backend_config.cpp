/*
 * Builds the server's configuration in layers: the defaults of BackendConfig, then environment
 * variables, then command-line flags, each overwriting what came before. Numbers and address
 * prefixes go through small parsers that throw ArgumentError naming the variable or flag, so a
 * malformed one stops the load instead of leaving the default in place. The data directory is
 * created and the stored secrets are read or made only after all settings are known, because a
 * flag may still move the directory.
 */
#include "backend/backend_config.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "backend/tokens.h"
#include "core/base/errors.h"
#include "core/io/file_io.h"

namespace vessa::backend {

namespace {

// An empty variable counts as unset, so an empty VESSA_BACKEND_PORT keeps the default port instead
// of failing as a bad number.
std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

// A whole decimal number from `low` to `high`; `expected` starts the error.
long long wholeNumber(const std::string& text, long long low, long long high, const std::string& expected) {
  char* end = nullptr;
  // strtoll reports overflow through errno and never clears it, so a value left by an earlier call
  // would look like a failure here. Trailing text is caught by the end pointer: for "80x" it stops
  // at the x.
  errno = 0;
  const long long value = std::strtoll(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || errno != 0 || value < low || value > high) {
    throw ArgumentError(expected + ", not \"" + text + "\"");
  }
  return value;
}

// Port 0 passes, as it asks for a free port. The range check comes before the cast, so narrowing
// to int loses nothing.
int portNumber(const std::string& text, const std::string& what) {
  return static_cast<int>(wholeNumber(text, 0, 65535, what + " must be a port number"));
}

// Past a hundred years the microsecond form of a deadline would overflow.
std::int64_t lifetimeSeconds(const std::string& text, const std::string& what) {
  // The LL makes the product 64 bits wide: 3,162,240,000 seconds does not fit a 32-bit int.
  return wholeNumber(text, 1, 100LL * 366 * 24 * 3600, what + " must be a number of seconds");
}

std::filesystem::path defaultDataDir() {
  if (auto dataHome = env("XDG_DATA_HOME")) return std::filesystem::path(*dataHome) / "vessa-link-backend";
  if (auto home = env("HOME")) return std::filesystem::path(*home) / ".local/share/vessa-link-backend";
  return std::filesystem::path("vessa-link-backend");
}

// The file's first line, or a new value written to a new private file.
std::string privateValue(const std::filesystem::path& file, const std::string& fresh) {
  // A non-empty first line wins and `fresh` is dropped, so the value survives restarts. A file
  // that is missing or starts with an empty line falls through to being written.
  if (std::ifstream in(file); in) {
    std::string line;
    std::getline(in, line);
    if (!line.empty()) return line;
  }
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) throw PlatformError("backend_config", "cannot create " + file.string());
  // The result is held until the descriptor is synced and closed, so that throwing on a failed
  // write does not leak it.
  const bool written = writeAllToFd(fd, fresh + "\n");
  ::fsync(fd);
  ::close(fd);
  if (!written) throw PlatformError("backend_config", "cannot write " + file.string());
  return fresh;
}

// Splits each item at its first equals sign, so a password may contain one but no semicolon:
// "a@b=x=y" gives the address a@b and the password x=y. Items with no equals sign or no address
// are skipped without an error.
std::vector<std::pair<std::string, std::string>> passwordAccounts(const std::string& text) {
  std::vector<std::pair<std::string, std::string>> accounts;
  std::stringstream items(text);
  std::string item;
  while (std::getline(items, item, ';')) {
    const auto equals = item.find('=');
    if (equals == std::string::npos || equals == 0) continue;
    accounts.emplace_back(item.substr(0, equals), item.substr(equals + 1));
  }
  return accounts;
}

// "3fff::/20,2a00::/12": every item an IPv6 address, a slash and a length.
std::vector<Ipv6Prefix> ipv6Prefixes(const std::string& text, const std::string& what) {
  std::vector<Ipv6Prefix> prefixes;
  std::stringstream items(text);
  std::string item;
  while (std::getline(items, item, ',')) {
    // An item of blanks alone has no first character to find; it becomes empty text and is refused
    // below for having no length.
    const auto first = item.find_first_not_of(" \t");
    const auto last = item.find_last_not_of(" \t");
    const std::string trimmed = first == std::string::npos ? "" : item.substr(first, last - first + 1);
    const auto slash = trimmed.find('/');
    const std::string expected = what + " must list IPv6 prefixes such as 3fff::/20, not \"" + trimmed + "\"";
    const std::string length = slash == std::string::npos ? "" : trimmed.substr(slash + 1);
    Ipv6Prefix prefix;
    // The order matters: stoi runs only on one to three digits, so it can neither throw nor
    // overflow. inet_pton comes last and fills the prefix's bytes in network order, which
    // contains() relies on.
    if (length.empty() || length.size() > 3 || length.find_first_not_of("0123456789") != std::string::npos ||
        std::stoi(length) > 128 || ::inet_pton(AF_INET6, trimmed.substr(0, slash).c_str(), prefix.bytes.data()) != 1) {
      throw ArgumentError(expected);
    }
    prefix.bits = std::stoi(length);
    prefixes.push_back(prefix);
  }
  // getline yields no item after a final comma, so the loop alone would accept "3fff::/20,". An
  // empty item between two commas already fails inside the loop.
  if (!text.empty() && text.back() == ',') throw ArgumentError(what + " must not end with a comma");
  return prefixes;
}

}  // namespace

// Compares bit by bit from the most significant end. For 3fff::/20 that covers two whole bytes and
// the upper half of the third, so 3fff:fff:: matches and 3fff:1000:: does not. A length of 0
// matches every address; a length above 128 would read past the arrays, and the parser refuses it.
bool Ipv6Prefix::contains(const std::array<std::uint8_t, 16>& address) const {
  for (int bit = 0; bit < bits; ++bit) {
    const int mask = 0x80 >> (bit % 8);
    if ((address[bit / 8] & mask) != (bytes[bit / 8] & mask)) return false;
  }
  return true;
}

BackendConfig loadBackendConfig(const std::vector<std::string>& args) {
  BackendConfig config;
  if (auto value = env("VESSA_BACKEND_LISTEN")) config.listenAddress = *value;
  if (auto value = env("VESSA_BACKEND_PORT")) config.port = portNumber(*value, "VESSA_BACKEND_PORT");
  if (auto value = env("VESSA_BACKEND_PROXY_PORT")) config.proxyPort = portNumber(*value, "VESSA_BACKEND_PROXY_PORT");
  if (auto value = env("VESSA_BACKEND_PROXY_PATH")) config.proxyBasePath = *value;
  config.dataDir = env("VESSA_BACKEND_DATA_DIR").value_or(defaultDataDir().string());
  // Kept aside until the end, where its absence decides whether a key file is read or created.
  std::optional<std::string> publishableKey = env("VESSA_BACKEND_PUBLISHABLE_KEY");
  if (auto value = env("VESSA_BACKEND_INSTALL_PAGE_URL")) config.installPageUrl = *value;
  if (auto value = env("VESSA_BACKEND_INSTALL_MAIL")) {
    if (*value != "on" && *value != "off") {
      throw ArgumentError("VESSA_BACKEND_INSTALL_MAIL must be on or off, not \"" + *value + "\"");
    }
    config.installMail = *value == "on";
  }
  if (auto value = env("VESSA_BACKEND_PASSWORD_ACCOUNTS")) config.passwordAccounts = passwordAccounts(*value);
  if (auto value = env("VESSA_BACKEND_REFRESH_TOKEN_LIFETIME")) {
    config.refreshTokenLifetimeSeconds = lifetimeSeconds(*value, "VESSA_BACKEND_REFRESH_TOKEN_LIFETIME");
  }
  if (auto value = env("VESSA_BACKEND_PROBE_PREFIXES")) {
    config.probePrefixes = ipv6Prefixes(*value, "VESSA_BACKEND_PROBE_PREFIXES");
  }
  if (auto value = env("VESSA_BACKEND_RELAY_IDLE_SECONDS")) {
    config.relayIdleSeconds = static_cast<int>(
        wholeNumber(*value, 1, 24 * 3600, "VESSA_BACKEND_RELAY_IDLE_SECONDS must be a number of seconds"));
  }

  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& flag = args[i];
    // Moves `i` past the value so that the loop does not take it for a flag. `flag` still refers
    // to the earlier element, so error messages name the flag and not its value.
    const auto next = [&]() -> std::string {
      if (i + 1 >= args.size()) throw ArgumentError(flag + " needs a value");
      return args[++i];
    };
    if (flag == "--listen") {
      config.listenAddress = next();
    } else if (flag == "--port") {
      config.port = portNumber(next(), flag);
    } else if (flag == "--proxy-port") {
      config.proxyPort = portNumber(next(), flag);
    } else if (flag == "--proxy-path") {
      config.proxyBasePath = next();
    } else if (flag == "--data-dir") {
      config.dataDir = next();
    } else if (flag == "--ready-file") {
      config.readyFile = next();
    } else if (flag == "--refresh-token-lifetime") {
      config.refreshTokenLifetimeSeconds = lifetimeSeconds(next(), flag);
    } else if (flag == "--request-time-limit") {
      config.requestTimeLimitMillis =
          static_cast<int>(wholeNumber(next(), 1, 600000, flag + " must be a number of milliseconds"));
    } else if (flag == "--read-timeout") {
      config.readTimeoutSeconds = static_cast<int>(wholeNumber(next(), 1, 3600, flag + " must be a number of seconds"));
    } else if (flag == "--realtime-heartbeat-timeout") {
      config.realtimeHeartbeatTimeoutSeconds =
          static_cast<int>(wholeNumber(next(), 1, 3600, flag + " must be a number of seconds"));
    } else if (flag == "--speech-max-audio") {
      config.speechMaxAudioSeconds =
          static_cast<int>(wholeNumber(next(), 1, 24 * 3600, flag + " must be a number of seconds"));
    } else if (flag == "--speech-idle-timeout") {
      config.speechIdleTimeoutSeconds =
          static_cast<int>(wholeNumber(next(), 1, 3600, flag + " must be a number of seconds"));
    } else if (flag == "--test-mode") {
      config.testMode = true;
    } else {
      throw ArgumentError("unknown flag " + flag);
    }
  }
  while (config.proxyBasePath.size() > 1 && config.proxyBasePath.back() == '/') config.proxyBasePath.pop_back();
  // The loop above keeps a lone slash: "/sb//" becomes "/sb", while "///" becomes "/" and is
  // refused here.
  if (config.proxyBasePath.empty() || config.proxyBasePath.front() != '/' || config.proxyBasePath == "/") {
    throw ArgumentError("the proxy path must start with / and name a folder");
  }

  std::filesystem::create_directories(config.dataDir);
  // This replaces the mode, so a directory that already existed is narrowed to its owner too. It
  // runs before the secrets are written into it.
  std::filesystem::permissions(config.dataDir, std::filesystem::perms::owner_all);
  config.jwtSecret = privateValue(config.dataDir / "jwt-secret", randomToken() + randomToken());
  // A key from the environment leaves no key file behind.
  config.publishableKey = publishableKey ? *publishableKey
                                         : privateValue(config.dataDir / "publishable-key", "vessa_pk_" + randomToken());
  return config;
}

}  // namespace vessa::backend
