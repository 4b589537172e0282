#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/providers/listenable.h"
#include "core/providers/providers.h"
#include "core/async/stream.h"
#include "core/async/task.h"
#include "core/async/timer.h"
#include "domain/agent_cli/agent_bootstrap_state.h"
#include "domain/agent_cli/agent_brand.h"
#include "domain/agent_cli/agent_cli_install.h"
#include "domain/agent_cli/agent_login_flow.h"
#include "terminal/ansi_text_sanitizer.h"

namespace vessa {

class AppLocalizations;

class ExecStream;
class HostConnection;
class SshHandle;

// Where CLIs are installed from; tests and administrators put their own.
extern const Provider<const AgentCliInstallSources> agentCliInstallSourcesProvider;

// The time a CLI has to print its first cue after its login starts.
inline constexpr Duration agentSignInStartTimeout = std::chrono::seconds(18);

// Whether an agent brand can be started on a host (with a CLI profile), and
// what is missing otherwise: probes, installs and signs the CLI in. Every
// step after a wait checks that its attempt is still current. Main-loop only.
class AgentBootstrapNotifier : public Notifier<AgentBootstrapState>,
                               public std::enable_shared_from_this<AgentBootstrapNotifier> {
 public:
  explicit AgentBootstrapNotifier(AgentBrandProfileKey key) : key_(std::move(key)) {}
  ~AgentBootstrapNotifier() override;

  AgentBootstrapState build() override;

  // A visible probe, unless one runs or the state is busy.
  void probe();
  // Brings the state up to date without showing a busy state.
  void reconcile();
  // Installs the CLI (the card has shown the command and had it confirmed).
  void install();
  void startLogin(std::optional<std::string> providerId = std::nullopt);
  void submitCode(std::string code);
  void cancelLogin();

  const AgentBrandProfileKey& key() const { return key_; }

 private:
  struct ProbeAnswer {
    BootstrapProbeResult result;
    std::shared_ptr<SshHandle> handle;
  };
  AgentCliTool tool() const { return cliToolOfBrand(key_.brand); }
  bool busy() const;
  bool attemptIsCurrent(std::uint64_t generation) const;
  void watchConnection();
  void failSignIn(std::string reason, std::optional<std::string> detail);
  // A failed step of the current attempt: its reason shown, the attempt ended.
  void failAttempt(std::uint64_t generation, const std::string& errorText);
  void armSignInTimeout(std::uint64_t generation);
  void onLoginBytes(std::uint64_t generation, const std::vector<std::uint8_t>& bytes);
  void onLoginLine(std::uint64_t generation, std::string_view line);
  void applyLoginState(std::uint64_t generation, AgentLoginState state);
  // Ends the attempt once; the host's login session and files are removed.
  void finishLogin(std::uint64_t generation);

  static Task<std::shared_ptr<SshHandle>> readyHandle(std::weak_ptr<AgentBootstrapNotifier> weak);
  static Task<ProbeAnswer> runProbe(std::weak_ptr<AgentBootstrapNotifier> weak, std::shared_ptr<SshHandle> handle);
  static Task<void> probeAndCommit(std::weak_ptr<AgentBootstrapNotifier> weak,
                                   std::shared_ptr<const AgentBootstrapState> expected, bool quiet);
  static Task<void> runVisibleProbe(std::weak_ptr<AgentBootstrapNotifier> weak);
  static Task<void> runInstall(std::weak_ptr<AgentBootstrapNotifier> weak);
  static Task<void> prepareAgentHost(std::weak_ptr<AgentBootstrapNotifier> weak, std::shared_ptr<SshHandle> handle,
                                     bool initializeOnboarding);
  static Task<void> runStartLogin(std::weak_ptr<AgentBootstrapNotifier> weak, std::optional<std::string> providerId);
  static Task<void> runSubmitCode(std::weak_ptr<AgentBootstrapNotifier> weak, std::string code);
  static Task<void> pressAntigravityEnter(std::weak_ptr<AgentBootstrapNotifier> weak, std::uint64_t generation);
  static Task<void> verifyLogin(std::weak_ptr<AgentBootstrapNotifier> weak, std::uint64_t generation);
  static Task<void> verifyDisconnectedLogin(std::weak_ptr<AgentBootstrapNotifier> weak, std::uint64_t generation);
  static Task<void> cleanUpHost(std::shared_ptr<SshHandle> handle, AgentCliTool tool);

  AgentBrandProfileKey key_;
  bool probeInFlight_ = false;
  // Sign-in attempt state.
  std::uint64_t loginGeneration_ = 0;
  std::shared_ptr<ExecStream> logStream_;
  std::optional<StreamSubscription> logSubscription_;
  std::shared_ptr<SshHandle> loginHandle_;
  std::optional<AgentLoginFlow> loginFlow_;
  std::optional<std::string> loginPath_;
  std::optional<std::string> loginVersion_;
  // The log is the raw bytes of the login's terminal; sequences may span
  // reads and lines, so they are removed before the text is cut into lines.
  AnsiTextSanitizer loginText_;
  std::string lineBuffer_;
  bool verifying_ = false;
  Timer signInTimer_;
  // Connection watching.
  ListenerRegistration managerListener_;
  ListenerRegistration connectionListener_;
  std::weak_ptr<HostConnection> watchedConnection_;
  bool wasConnected_ = false;
};

extern const ProviderFamily<NotifierProvider<AgentBootstrapNotifier>, AgentBrandProfileKey> agentBootstrapProvider;

// The reason shown for a sign-in error's text.
std::string signInFailureReason(std::string_view errorText);
// A reason or detail the sign-in keeps in English, in the words of `texts`;
// any other text (host output) as it stands.
std::string signInMessageText(const AppLocalizations& texts, std::string_view text);

}  // namespace vessa
