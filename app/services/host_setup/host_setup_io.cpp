#include "services/host_setup/host_setup_io.h"

#include <gio/gio.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

#include "core/async/async.h"
#include "core/async/event_loop.h"
#include "core/async/future.h"
#include "core/async/timer.h"
#include "core/async/worker_pool.h"
#include "core/base/errors.h"
#include "core/base/log.h"
#include "core/io/file_io.h"
#include "core/io/process_runner.h"
#include "core/memory/gobject_ptr.h"
#include "core/text/ascii_text.h"
#include "data/keyring/key_store.h"
#include "data/keyring/secret_file_fallback.h"
#include "domain/agent_cli/agent_path_prefix.h"
#include "domain/linux_autostart/linux_host_tools.h"

namespace vessa {
namespace {

constexpr char probeKey[] = "host_setup_secure_storage_probe_v1";
constexpr char probeValue[] = "vessalink-secure-storage-probe";
constexpr char autostartFileName[] = "com.vessalink.VessaLink.desktop";

std::optional<std::string> homeDirectory() {
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') return std::nullopt;
  return std::string(home);
}

bool underSystemd() {
  const char* id = std::getenv("INVOCATION_ID");
  return id != nullptr && !trimAsciiSpace(id).empty();
}

// Reads a small text file off the loop; fails with the file's error.
Task<std::string> readTextFile(std::filesystem::path path) {
  // Named first: g++ 12 destroys a lambda written inside a co_await twice.
  auto read = [path]() -> std::string {
    std::ifstream stream(path, std::ios::binary);
    if (!stream) {
      throw PlatformError("file_read_failed", "Cannot read " + path.string() + ": " +
                                                   std::generic_category().message(errno));
    }
    std::ostringstream text;
    text << stream.rdbuf();
    return text.str();
  };
  co_return co_await WorkerPool::shared().run(std::move(read));
}

Task<bool> tcpPortOpens(int port, Duration limit) {
  struct Pending {
    Completer<bool> result;
  };
  GObjectPtr<GSocketClient> client(g_socket_client_new());
  GObjectPtr<GCancellable> cancellable(g_cancellable_new());
  GObjectPtr<GSocketConnectable> address(g_network_address_new("127.0.0.1", static_cast<guint16>(port)));
  auto* pending = new Pending();
  auto result = pending->result.future();
  auto& loop = EventLoop::current();
  loop.beginExternalWork();
  g_socket_client_connect_async(
      client.get(), address.get(), cancellable.get(),
      [](GObject* source, GAsyncResult* outcome, gpointer data) {
        std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
        GObjectPtr<GSocketConnection> connection(
            g_socket_client_connect_finish(G_SOCKET_CLIENT(source), outcome, nullptr));
        // Only whether it opened matters: the connection goes at once.
        if (connection) g_io_stream_close(G_IO_STREAM(connection.get()), nullptr, nullptr);
        pending->result.tryComplete(connection != nullptr);
        EventLoop::current().endExternalWork();
      },
      pending);
  auto* cancel = cancellable.get();
  auto timeUp = Timer::oneShot(limit, [cancel] { g_cancellable_cancel(cancel); });
  co_return co_await result;
}

bool isPlatformCode(const std::exception_ptr& error, std::string_view code) {
  const auto* platform = errorAs<PlatformError>(error);
  return platform != nullptr && platform->code() == code;
}

std::string errorText(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const AppError& failure) {
    return failure.message();
  } catch (const std::exception& failure) {
    return failure.what();
  } catch (...) {
    return "unknown error";
  }
}

Task<bool> fallbackInUse(std::shared_ptr<const LinuxSecretFallbackStore> fallback) {
  try {
    co_return co_await linuxSecretFallbackInUse(std::move(fallback));
  } catch (const std::exception&) {
    co_return false;
  }
}

Task<void> checkKeyringOnWorker(std::shared_ptr<SecureKeyring> keyring) {
  auto check = [keyring] {
    keyring->checkKeyring();
    return true;
  };
  co_await WorkerPool::shared().run(std::move(check));
}

}  // namespace

std::optional<std::filesystem::path> linuxAutostartEntryPath() {
  const auto home = homeDirectory();
  if (!home) return std::nullopt;
  return std::filesystem::path(*home) / ".config" / "autostart" / autostartFileName;
}

Task<std::string> tmuxStatus() {
  ProcessOptions options;
  options.argv = {"/bin/sh", "-lc",
                  agentPathPrefix() + "if command -v tmux >/dev/null 2>&1; then echo installed; else echo provisionable; fi"};
  options.timeLimit = seconds(10);
  try {
    const auto result = co_await runProcess(std::move(options));
    co_return std::string(trimAsciiSpace(result.standardOutput));
  } catch (const std::exception&) {
    co_return "provisionable";
  }
}

Task<bool> remoteLoginAvailable() { return remoteLoginAvailable(LinuxHostSystem{}); }

Task<bool> remoteLoginAvailable(LinuxHostSystem system) {
  try {
    co_return co_await tcpPortOpens(system.sshPort, seconds(2));
  } catch (const std::exception&) {
    co_return false;
  }
}

Task<std::string> autostartStatus() {
  const bool systemd = underSystemd();
  std::optional<std::string> unitOutput;
  if (systemd) {
    try {
      ProcessOptions options;
      options.argv = {"systemctl", "--user", "is-enabled", "vessalink-host.service"};
      options.timeLimit = seconds(2);
      const auto result = co_await runProcess(std::move(options));
      if (!result.timedOut) unitOutput = result.standardOutput;
    } catch (const std::exception&) {
      // Not started: the unit tells nothing.
    }
  }
  const auto withoutEntry = resolveLinuxAutostartStatus(systemd, unitOutput, false, false);
  if (withoutEntry == "enabled") co_return withoutEntry;
  const auto entry = linuxAutostartEntryPath();
  if (!entry) co_return withoutEntry;
  std::error_code error;
  if (!std::filesystem::exists(*entry, error)) co_return withoutEntry;
  bool valid = false;
  try {
    valid = linuxAutostartContentsValid(co_await readTextFile(*entry));
  } catch (const std::exception&) {
    valid = false;
  }
  co_return resolveLinuxAutostartStatus(systemd, unitOutput, true, valid);
}

Task<std::string> secureStorageStatus(KeyringFailureReport report) {
  co_return co_await secureStorageStatus(std::move(report), defaultSecureKeyring(), defaultLinuxSecretFallback());
}

Task<std::string> secureStorageStatus(KeyringFailureReport report, std::shared_ptr<SecureKeyring> keyring,
                                      std::shared_ptr<const LinuxSecretFallbackStore> fallback) {
  struct Outcome {
    std::optional<std::string> readBack;
    bool wrote = false;
    std::exception_ptr error;
  };
  // One job: check, write, read back and, whatever happened, remove.
  auto probe = [keyring]() -> Outcome {
    Outcome result;
    try {
      keyring->checkKeyring();
      keyring->write(probeKey, probeValue);
      result.wrote = true;
      result.readBack = keyring->read(probeKey);
    } catch (...) {
      result.error = std::current_exception();
    }
    if (result.wrote) {
      try {
        keyring->remove(probeKey);
      } catch (...) {
        // A failed removal counts as a failure only after a clean probe.
        if (!result.error) result.error = std::current_exception();
      }
    }
    return result;
  };
  const Outcome outcome = co_await WorkerPool::shared().run(std::move(probe));

  if (!outcome.error) {
    if (outcome.readBack == std::string(probeValue)) co_return "available";
    if (report) report("readFailed", "Secure storage verification failed");
    co_return "readFailed";
  }
  if (const auto* platform = errorAs<PlatformError>(outcome.error)) {
    std::string message = platform->message();
    if (message.empty()) message = platform->details();
    if (report) report(platform->code(), message);
    if (co_await fallbackInUse(fallback)) co_return "fileFallback";
    const auto& code = platform->code();
    if (code == keyringUnavailableCode) co_return "secretServiceUnavailable";
    if (code == keyringMissingCode) co_return "keyringMissing";
    if (code == keyringLockedCode) co_return "keyringLocked";
    co_return "unavailable";
  }
  if (report) report("unavailable", errorText(outcome.error));
  if (co_await fallbackInUse(fallback)) co_return "fileFallback";
  co_return "unavailable";
}

Task<std::optional<std::string>> linuxInstallCommand(std::string package) {
  return linuxInstallCommand(std::move(package), LinuxHostSystem{});
}

Task<std::optional<std::string>> linuxInstallCommand(std::string package, LinuxHostSystem system) {
  try {
    const auto text = co_await readTextFile(system.osRelease);
    co_return linuxInstallCommandFromOsRelease(text, package);
  } catch (const std::exception&) {
    co_return std::nullopt;
  }
}

Task<void> enableLinuxSsh() { return enableLinuxSsh(LinuxHostSystem{}); }

Task<void> enableLinuxSsh(LinuxHostSystem system) {
  const auto osRelease = co_await readTextFile(system.osRelease);
  const auto script = linuxSshEnableScript(osRelease);
  if (!script) throw StateError(std::string(kLinuxSshUnsupported));

  bool passwordFreeSudo = false;
  try {
    ProcessOptions probe;
    probe.argv = {"sudo", "-n", "true"};
    probe.timeLimit = seconds(10);
    passwordFreeSudo = (co_await runProcess(std::move(probe))).exitCode == 0;
  } catch (const std::exception&) {
    passwordFreeSudo = false;
  }

  auto runScript = [&]() -> Task<ProcessResult> {
    ProcessOptions options;
    if (passwordFreeSudo) {
      options.argv = {"sudo", "-n", "/bin/sh", "-c", *script};
    } else {
      options.argv = {"pkexec", "--disable-internal-agent", "/bin/sh", "-c", *script};
    }
    options.environment = {{"LC_ALL", "C"}};
    // Installing the server may download it; the user may also take time
    // to answer the authorization window.
    options.timeLimit = seconds(900);
    co_return co_await runProcess(std::move(options));
  };
  auto wantsAgent = [](const ProcessResult& result) {
    return result.exitCode == 127 && result.standardError.find("No authentication agent found.") != std::string::npos;
  };

  auto result = co_await runScript();
  if (!passwordFreeSudo && wantsAgent(result)) {
    std::optional<std::string> agentPath;
    for (const auto& candidate : system.polkitAgents) {
      std::error_code error;
      if (std::filesystem::exists(candidate, error)) {
        agentPath = candidate;
        break;
      }
    }
    if (!agentPath) throw StateError("The system authorization agent is unavailable.");
    ProcessOptions agentOptions;
    agentOptions.argv = {*agentPath};
    auto agent = startDetachedProcess(agentOptions);
    for (int attempt = 0; attempt < 20 && wantsAgent(result) && agent->running(); ++attempt) {
      co_await sleep(milliseconds(100));
      result = co_await runScript();
    }
    // An agent that helped stays for the rest of the desktop session.
    if (wantsAgent(result)) agent->terminate();
  }
  if (result.exitCode != 0) {
    const std::string message = "SSH setup was cancelled or failed (exit " + std::to_string(result.exitCode) + "). " +
                                result.standardError;
    throw StateError(std::string(trimAsciiSpace(message)));
  }
  if (!co_await remoteLoginAvailable(system)) {
    throw StateError("SSH is enabled but is not reachable on localhost port 22.");
  }
}

namespace {

std::filesystem::path autostartEntryOrThrow() {
  auto entry = linuxAutostartEntryPath();
  if (!entry) throw PlatformError("file_system", "Home directory is unavailable");
  return *entry;
}

// The file work runs off the loop; plain functions keep the paths out of
// the coroutine frames.
bool writeAutostartEntry(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  // A temporary file renamed over the entry: a link at the entry's path is
  // replaced, never written through.
  writePrivateFileAtomically(folder, autostartFileName, linuxAutostartEntryText(), 0644);
  return true;
}

bool removeAutostartEntry(const std::filesystem::path& entry) {
  std::filesystem::remove(entry);
  return true;
}

Task<void> onWorker(std::function<bool()> work) { co_await WorkerPool::shared().run(std::move(work)); }

}  // namespace

Task<void> enableLinuxAutostart() {
  const auto folder = autostartEntryOrThrow().parent_path();
  return onWorker([folder] { return writeAutostartEntry(folder); });
}

Task<void> disableLinuxAutostart() {
  const auto entry = autostartEntryOrThrow();
  return onWorker([entry] { return removeAutostartEntry(entry); });
}

Task<void> setHostAutostartEnabled(bool enabled) {
  if (enabled) {
    co_await enableLinuxAutostart();
  } else {
    co_await disableLinuxAutostart();
  }
}

Task<void> prepareLinuxKeyring() { co_await prepareLinuxKeyring(defaultSecureKeyring()); }

Task<void> prepareLinuxKeyring(std::shared_ptr<SecureKeyring> keyring) {
  std::exception_ptr first;
  try {
    co_await checkKeyringOnWorker(keyring);
  } catch (...) {
    first = std::current_exception();
  }
  if (first) {
    if (errorAs<PlatformError>(first) == nullptr) std::rethrow_exception(first);
    const bool missingOrLocked = isPlatformCode(first, keyringMissingCode) || isPlatformCode(first, keyringLockedCode);
    if (!missingOrLocked) {
      if (!isPlatformCode(first, keyringUnavailableCode)) std::rethrow_exception(first);
      bool daemonInstalled = false;
      try {
        ProcessOptions look;
        look.argv = {"/bin/sh", "-c", "command -v gnome-keyring-daemon >/dev/null 2>&1"};
        look.timeLimit = seconds(3);
        const auto found = co_await runProcess(std::move(look));
        daemonInstalled = found.exitCode == 0 && !found.timedOut;
      } catch (const std::exception&) {
        daemonInstalled = false;
      }
      if (!daemonInstalled) std::rethrow_exception(first);
      auto& clock = EventLoop::current().clock();
      const auto startedAt = clock.monotonicNow();
      try {
        ProcessOptions start;
        start.argv = {"gnome-keyring-daemon", "--start", "--components=secrets"};
        start.timeLimit = seconds(3);
        co_await runProcess(std::move(start));
      } catch (const std::exception& error) {
        logLine(std::string("gnome-keyring-daemon did not start: ") + error.what());
      }
      while (clock.monotonicNow() - startedAt < seconds(3)) {
        std::exception_ptr again;
        try {
          co_await checkKeyringOnWorker(keyring);
        } catch (...) {
          again = std::current_exception();
        }
        if (!again) break;
        if (errorAs<PlatformError>(again) == nullptr) std::rethrow_exception(again);
        if (!isPlatformCode(again, keyringUnavailableCode)) break;
        co_await sleep(milliseconds(100));
      }
    }
  }
  auto prepare = [keyring] {
    keyring->prepareKeyring();
    return true;
  };
  co_await WorkerPool::shared().run(std::move(prepare));
}

Task<void> openLinuxKeyringSettings() {
  ProcessOptions options;
  options.argv = {"seahorse"};
  startDetachedProcess(options);
  co_return;
}

Task<std::string> sshKeyscanLocal() { return sshKeyscanLocal(LinuxHostSystem{}); }

Task<std::string> sshKeyscanLocal(LinuxHostSystem system) {
  ProcessOptions options;
  options.argv = {system.keyscanProgram, "-T", "2", "-t", "ed25519"};
  // Only the test's own server listens elsewhere.
  if (system.sshPort != 22) {
    options.argv.push_back("-p");
    options.argv.push_back(std::to_string(system.sshPort));
  }
  options.argv.push_back("127.0.0.1");
  options.timeLimit = seconds(10);
  const auto result = co_await runProcess(std::move(options));
  co_return result.exitCode == 0 ? result.standardOutput : std::string();
}

}  // namespace vessa
