#pragma once

// The host preview page without its widgets. In file mode it starts a
// preview server on the host for a file, waits until the server answers,
// opens a local tunnel to it and hands the local address to the system
// browser; in address mode it tunnels a host-local address the same way.
// Every start raises the generation; a step that finds the generation
// moved (or the page gone) after a wait closes what it opened and stops.

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/async/future.h"
#include "core/async/task.h"
#include "core/memory/weak_ref.h"
#include "core/providers/listenable.h"
#include "domain/hosts/account_host.h"
#include "domain/hosts/host_config.h"
#include "domain/web_preview/web_preview_commands.h"

namespace vessa {

class AppLocalizations;
class HostConnection;
class PreviewTunnel;
class ProviderContainer;
class SshHandle;
class WebPreviewController;

struct WebPreviewPageParams {
  std::string hostId;
  // The host file of file mode; empty in address mode.
  std::string filePath;
  bool forceStatic = false;
  // Set in address mode.
  std::optional<std::string> address;
  // The view has a body to show when the file is not for the web.
  bool hasFallback = false;

  bool operator==(const WebPreviewPageParams&) const = default;
};

// What the page shows, in this order of precedence.
enum class WebPreviewPageBody { loading, unavailable, openedInBrowser, nothing, message };

struct WebPreviewPageShown {
  bool loading = true;
  bool unavailable = false;
  bool openedInBrowser = false;
  std::optional<std::string> openedAddress;
  std::optional<std::string> message;
  std::optional<std::string> logText;

  WebPreviewPageBody body() const;
  bool operator==(const WebPreviewPageShown&) const = default;
};

// Hands an address to a browser; true when it was taken.
using UrlLauncher = std::function<Task<bool>(std::string address)>;

// Everything the page reaches outside itself.
struct WebPreviewPageEnvironment {
  std::function<Future<std::shared_ptr<HostConnection>>(const std::string& hostId)> connection;
  std::function<Task<std::vector<HostConfig>>()> hosts;
  std::function<Task<std::vector<AccountHost>>()> accountHosts;
  UrlLauncher openUrl;
  std::function<Task<void>(std::shared_ptr<SshHandle> handle, std::string kind)> ensureVendor;
  // The host command that starts the server; the start script by default.
  std::function<std::string(bool forceStatic, std::string_view filePath, int port)> startCommand;
};

// The application's: the connection manager, the configured and account
// hosts, the system browser, the bundled vendor files and the start script.
WebPreviewPageEnvironment webPreviewPageEnvironment(ProviderContainer& container);

// The message for a failed start, as the catalogue words it.
std::string webPreviewFailureMessage(const std::exception_ptr& error, const AppLocalizations& texts);

class WebPreviewPage {
 public:
  WebPreviewPage(WebPreviewPageParams params, WebPreviewPageEnvironment environment,
                 std::shared_ptr<WebPreviewController> controller, std::shared_ptr<const AppLocalizations> texts);
  ~WebPreviewPage();
  WebPreviewPage(const WebPreviewPage&) = delete;
  WebPreviewPage& operator=(const WebPreviewPage&) = delete;

  ValueNotifier<WebPreviewPageShown>& shown() { return shown_; }
  const WebPreviewPageParams& params() const { return params_; }

  // The first start, when the page is first shown; later calls do nothing.
  void start();
  // Stops whatever runs and starts again (the retry button, new params).
  void restart();
  void restart(WebPreviewPageParams params);
  // The page leaves the screen: everything it opened ends.
  void remove();

  // For tests: what the page holds now.
  std::uint64_t generation() const { return generation_; }
  std::optional<int> serverPid() const { return pid_; }
  std::optional<int> tunnelPort() const;

 private:
  static WebPreviewPage* live(const WeakRef<WebPreviewPage>& weak, std::uint64_t generation);
  void launch();
  void stopPage();
  void publish(std::optional<std::string> address, bool loading);
  void showOpened(std::string address);

  static Task<void> run(WeakRef<WebPreviewPage> weak, std::uint64_t generation);
  static Task<void> fileStart(WeakRef<WebPreviewPage> weak, std::uint64_t generation);
  static Task<void> addressStart(WeakRef<WebPreviewPage> weak, std::uint64_t generation);
  static Task<std::shared_ptr<SshHandle>> ensureConnected(WeakRef<WebPreviewPage> weak, std::uint64_t generation);
  static Task<std::optional<WebPreviewStartResult>> startServer(WeakRef<WebPreviewPage> weak,
                                                                std::uint64_t generation,
                                                                std::shared_ptr<SshHandle> handle);
  static Task<bool> openTunnel(WeakRef<WebPreviewPage> weak, std::uint64_t generation, std::string targetHost,
                               int targetPort);
  static Task<void> failed(WeakRef<WebPreviewPage> weak, std::uint64_t generation, std::exception_ptr error);

  WebPreviewPageParams params_;
  WebPreviewPageEnvironment environment_;
  std::shared_ptr<WebPreviewController> controller_;
  std::shared_ptr<const AppLocalizations> texts_;
  ValueNotifier<WebPreviewPageShown> shown_{WebPreviewPageShown{}};
  std::uint64_t generation_ = 0;
  bool started_ = false;
  bool removed_ = false;
  std::shared_ptr<HostConnection> connection_;
  std::shared_ptr<PreviewTunnel> tunnel_;
  std::optional<int> pid_;
  std::string kind_;
  WeakRefFactory<WebPreviewPage> weak_{this};
};

}  // namespace vessa
