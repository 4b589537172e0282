/*
 * Checks from this host whether its SSH service can be reached and how it is configured. The path
 * starts in probeHostSsh, which launches the loopback and advertised-address connects first and
 * runs the two programs while those are out. The programs go one after the other, because the user
 * name printed by the first shapes the arguments of the second. Every probe turns failure into a
 * value, a word such as "unknown" or an empty optional, so one failed probe does not stop the
 * others.
 */
#include "services/diagnostics/host_connection_health_io.h"

#include <gio/gio.h>

#include <chrono>
#include <exception>
#include <memory>
#include <utility>

#include "core/async/event_loop.h"
#include "core/async/future.h"
#include "core/io/process_runner.h"
#include "core/memory/gobject_ptr.h"
#include "core/text/utf8.h"

namespace vessa {
namespace {

constexpr char kIdProgram[] = "/usr/bin/id";
constexpr char kSshdProgram[] = "/usr/sbin/sshd";

// The domain is compared before the code because GError codes are only distinct within one domain.
std::string connectOutcome(const GError* error) {
  if (error == nullptr) return "ok";
  if (error->domain == G_IO_ERROR && error->code == G_IO_ERROR_CONNECTION_REFUSED) return "refused";
  if (error->domain == G_IO_ERROR && error->code == G_IO_ERROR_TIMED_OUT) return "timeout";
  return "unknown";
}

// Text that does not parse as an IP literal counts as not link-local, so it stays in the
// advertised list and sshPortHealth later answers "unknown" for it.
bool linkLocal(const std::string& address) {
  GObjectPtr<GInetAddress> parsed(g_inet_address_new_from_string(address.c_str()));
  return parsed && g_inet_address_get_is_link_local(parsed.get());
}

Future<std::optional<HealthProgramAnswer>> startProgram(std::vector<std::string> argv) {
  return runHealthProgram(std::move(argv)).start();
}

}  // namespace

Task<std::string> sshPortHealth(std::string address, int port) {
  // Checked before the cast to guint16, which would wrap: 65558 would become 22 and probe a
  // different port.
  if (port <= 0 || port > 65535) co_return "unknown";
  GObjectPtr<GInetAddress> inet(g_inet_address_new_from_string(address.c_str()));
  if (!inet) co_return "unknown";
  GObjectPtr<GSocketAddress> target(g_inet_socket_address_new(inet.get(), static_cast<guint16>(port)));
  GObjectPtr<GSocketClient> client(g_socket_client_new());
  // The socket's own limit, in real time: it also bounds the connect.
  g_socket_client_set_timeout(
      client.get(), static_cast<guint>(std::chrono::duration_cast<std::chrono::seconds>(kHostHealthProbeLimit).count()));
  auto outcome = std::make_shared<Completer<std::string>>();
  // Balanced by endExternalWork in the callback, which GIO runs once for success, failure and
  // timeout alike.
  EventLoop::current().beginExternalWork();
  g_socket_client_connect_async(
      client.get(), G_SOCKET_CONNECTABLE(target.get()), nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        // Takes back the heap-allocated shared_ptr passed as user data, so it is freed on every
        // way out. That extra share keeps the completer alive until GIO calls back.
        std::unique_ptr<std::shared_ptr<Completer<std::string>>> held(
            static_cast<std::shared_ptr<Completer<std::string>>*>(data));
        GError* rawError = nullptr;
        GObjectPtr<GSocketConnection> connection(
            g_socket_client_connect_finish(G_SOCKET_CLIENT(source), result, &rawError));
        const std::unique_ptr<GError, ReleaseWith<g_error_free>> error(rawError);
        if (connection) g_io_stream_close(G_IO_STREAM(connection.get()), nullptr, nullptr);
        (*held)->tryComplete(connectOutcome(error.get()));
        EventLoop::current().endExternalWork();
      },
      new std::shared_ptr<Completer<std::string>>(outcome));
  Future<std::string> answer = outcome->future();
  co_return co_await answer;
}

std::vector<std::string> advertisedSshAddresses(const InterfaceLister& interfaces) {
  std::vector<InterfaceAddress> listed;
  try {
    listed = interfaces();
  } catch (const std::exception&) {
    // Without the list there is nothing to probe; the outcome says unknown.
    return {};
  }
  std::vector<std::string> addresses;
  for (const auto& entry : listed) {
    // The order of the list is kept, and an address listed twice is probed twice.
    if (entry.loopback || linkLocal(entry.address)) continue;
    addresses.push_back(entry.address);
  }
  return addresses;
}

// A non-zero exit is still an answer and is returned with its status; callers decide what it
// means. Only a failed run or an overrun gives none.
Task<std::optional<HealthProgramAnswer>> runHealthProgram(std::vector<std::string> argv, Duration limit) {
  ProcessOptions options;
  options.argv = std::move(argv);
  options.timeLimit = limit;
  ProcessResult result;
  try {
    result = co_await runProcess(std::move(options));
  } catch (const std::exception&) {
    // A program that is not installed tells nothing either way.
    co_return std::nullopt;
  }
  if (result.timedOut) co_return std::nullopt;
  HealthProgramAnswer answer;
  answer.exitStatus = result.exitCode;
  answer.output = decodeUtf8Lenient(result.standardOutput);
  co_return answer;
}

Task<HostSshProbeFindings> probeHostSsh(int advertisedPort, HostSshProbeSetup setup) {
  // Every connect starts before any is awaited, so they run side by side.
  Future<std::string> loopback = sshPortHealth("127.0.0.1", setup.loopbackPort).start();
  std::vector<Future<std::string>> advertised;
  for (const auto& address : advertisedSshAddresses(setup.interfaces)) {
    // The address is passed by value, so the running probe owns its copy after this loop's list is
    // gone.
    advertised.push_back(sshPortHealth(address, advertisedPort).start());
  }
  HostSshProbeFindings findings;
  Future<std::optional<HealthProgramAnswer>> loginUser = startProgram({kIdProgram, "-un"});
  // Awaited before sshd starts, since the "-C" argument below needs the name. The connects go on
  // meanwhile.
  findings.loginUser = co_await loginUser;
  std::vector<std::string> sshdArguments = {kSshdProgram, "-T"};
  if (setup.sshdConfigFile) {
    sshdArguments.push_back("-f");
    sshdArguments.push_back(*setup.sshdConfigFile);
  }
  // Only a plain name goes into "-C": sshd splits its value at commas.
  const auto name = healthLoginUser(findings.loginUser);
  if (name && healthLoginNameUsable(*name)) {
    sshdArguments.push_back("-C");
    sshdArguments.push_back("user=" + *name + ",host=localhost,addr=127.0.0.1");
  }
  Future<std::optional<HealthProgramAnswer>> sshdConfig = startProgram(std::move(sshdArguments));
  findings.sshdConfig = co_await sshdConfig;
  findings.loopback = co_await loopback;
  // Awaited in the order they were started, not the order they finish. The outcomes carry no
  // address, so position is the only link back to the address list.
  for (auto& probe : advertised) {
    std::string outcome = co_await probe;
    findings.advertised.push_back(std::move(outcome));
  }
  co_return findings;
}

}  // namespace vessa
