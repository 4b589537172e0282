// The sign-in operations of AgentBootstrapNotifier: the CLI's own login run
// in a tmux session on the host, its log followed line by line.
#include <exception>

#include "core/text/ascii_text.h"
#include "core/base/errors.h"
#include "core/base/log.h"
#include "core/text/regex.h"
#include "core/io/shell_quote.h"
#include "core/text/text_trim.h"
#include "domain/virtual_display/host_screen_access.h"
#include "l10n/english_kept_texts.h"
#include "l10n/gen/app_localizations.h"
#include "services/ssh/ssh_handle.h"
#include "state/agent_cli/agent_bootstrap.h"
#include "state/agent_cli/agent_bootstrap_steps.h"
#include "state/virtual_display/host_screen_access_tokens.h"

namespace vessa {

namespace {

// The notifier's reasons are English: they are logged and kept in the state
// the card reads, which words them through signInMessageText.
constexpr FixedText kSignInMessages[] = {
    &AppLocalizations::bootstrapHostUnreachableTryAgain, &AppLocalizations::bootstrapSignInFailedNetwork,
    &AppLocalizations::bootstrapSignInFailedOnHost,      &AppLocalizations::bootstrapProbeBeforeLogin,
    &AppLocalizations::bootstrapCouldNotStartLogin,      &AppLocalizations::bootstrapCouldNotTypeCode,
    &AppLocalizations::bootstrapLostConnectionSignIn,    &AppLocalizations::sessionHostNotConnected,
};

std::string englishText(FixedText message) { return std::string((englishAppLocalizations().*message)()); }

bool isBrandWithoutLogin(AgentBrand brand) { return brand == AgentBrand::zai || brand == AgentBrand::deepseek; }

bool countsAsSignedIn(AgentBrand brand, ToolProbeStatus status) {
  if (status == ToolProbeStatus::ready) return true;
  return status == ToolProbeStatus::credentialsPresentUnverified &&
         (brand == AgentBrand::grok || brand == AgentBrand::antigravity);
}

}  // namespace

std::string signInFailureReason(std::string_view errorText) {
  const auto lowered = lowerCaseAscii(errorText);
  auto any = [&](std::initializer_list<std::string_view> cues) {
    for (auto cue : cues) {
      if (lowered.find(cue) != std::string::npos) return true;
    }
    return false;
  };
  if (any({"not connected", "unreachable", "no route", "timed out", "timeout"}))
    return englishText(&AppLocalizations::bootstrapHostUnreachableTryAgain);
  if (any({"sending request", "network", "connection", "socket", "dns"})) {
    return englishText(&AppLocalizations::bootstrapSignInFailedNetwork);
  }
  return englishText(&AppLocalizations::bootstrapSignInFailedOnHost);
}

std::string signInMessageText(const AppLocalizations& texts, std::string_view text) {
  return rewordedFromEnglish(texts, text, kSignInMessages).value_or(std::string(text));
}

bool AgentBootstrapNotifier::attemptIsCurrent(std::uint64_t generation) const {
  return generation == loginGeneration_ && ref().mounted();
}

void AgentBootstrapNotifier::startLogin(std::optional<std::string> providerId) {
  if (isBrandWithoutLogin(key_.brand) || std::holds_alternative<BootstrapAuthenticating>(state())) return;
  spawn(runStartLogin(weak_from_this(), std::move(providerId)), "agent sign-in");
}

void AgentBootstrapNotifier::failSignIn(std::string reason, std::optional<std::string> detail) {
  if (!loginPath_) {
    auto trimmed = detail ? std::string(trimWhiteSpace(*detail)) : std::string();
    setState(BootstrapFailed{trimmed.empty() ? reason : trimmed, std::nullopt});
    return;
  }
  setState(BootstrapSignInFailed{*loginPath_, loginVersion_, std::move(reason), std::move(detail)});
}

void AgentBootstrapNotifier::failAttempt(std::uint64_t generation, const std::string& errorText) {
  if (!attemptIsCurrent(generation)) return;
  failSignIn(signInFailureReason(errorText), errorText);
  finishLogin(generation);
}

void AgentBootstrapNotifier::armSignInTimeout(std::uint64_t generation) {
  std::weak_ptr<AgentBootstrapNotifier> weak = weak_from_this();
  signInTimer_ = Timer::oneShot(agentSignInStartTimeout, [weak, generation] {
    auto self = weak.lock();
    if (!self || !self->attemptIsCurrent(generation)) return;
    self->failSignIn(englishText(&AppLocalizations::bootstrapHostUnreachableTryAgain), std::nullopt);
    self->finishLogin(generation);
  });
}

Task<void> AgentBootstrapNotifier::runStartLogin(std::weak_ptr<AgentBootstrapNotifier> weak,
                                                 std::optional<std::string> providerId) {
  std::optional<std::string> path;
  std::optional<std::string> version;
  {
    auto self = weak.lock();
    if (!self || !self->ref().mounted()) co_return;
    if (const auto* needs = std::get_if<BootstrapNeedsLogin>(&self->state())) {
      path = needs->path;
      version = needs->version;
    } else if (const auto* failed = std::get_if<BootstrapSignInFailed>(&self->state())) {
      path = failed->path;
      version = failed->version;
    }
    if (!path) {
      self->setState(BootstrapFailed{englishText(&AppLocalizations::bootstrapProbeBeforeLogin), std::nullopt});
      co_return;
    }
  }
  // Signed in at a terminal meanwhile: nothing to start.
  try {
    auto answer = co_await runProbe(weak, nullptr);
    auto self = weak.lock();
    if (!self || !self->ref().mounted()) co_return;
    auto mapped = mapBootstrapProbe(self->key_.brand, answer.result, *self->ref().read(agentCliInstallSourcesProvider));
    if (std::holds_alternative<BootstrapReady>(mapped)) {
      self->setState(std::move(mapped));
      co_return;
    }
  } catch (const std::exception& error) {
    logFailure("agentSignIn", "probe before the login", error.what());
  }

  std::uint64_t generation = 0;
  ProviderContainer* container = nullptr;
  AgentBrandProfileKey key;
  {
    auto self = weak.lock();
    if (!self || !self->ref().mounted()) co_return;
    generation = ++self->loginGeneration_;
    container = &self->ref().container();
    key = self->key_;
  }
  auto profile = co_await selectedAgentCliProfile(*container, key);
  {
    auto self = weak.lock();
    if (!self || !self->attemptIsCurrent(generation)) co_return;
    const auto tool = self->tool();
    if (!providerId && (tool == AgentCliTool::pi || tool == AgentCliTool::omp)) providerId = defaultLoginProviderFor(tool);
    self->loginFlow_.emplace(tool, profile, providerId);
    self->loginPath_ = path;
    self->loginVersion_ = version;
    self->loginText_ = AnsiTextSanitizer();
    self->lineBuffer_.clear();
    self->verifying_ = false;
    self->setState(BootstrapAuthenticating{self->loginFlow_->start()});
    self->armSignInTimeout(generation);
  }
  std::optional<std::string> failure;
  try {
    auto handle = co_await readyHandle(weak);
    auto self = weak.lock();
    if (!self || !self->attemptIsCurrent(generation)) co_return;
    self->loginHandle_ = handle;
    const auto tool = self->tool();
    const auto token = generateSessionToken();
    self->ref().read(hostScreenAccessTokenRegistryProvider)->record(loginSessionName(tool), token, key.hostId);
    const auto script = loginStartScript(tool, *path, self->loginFlow_->profileExport(), self->loginFlow_->providerId());
    self.reset();
    // The token goes in on standard input, so it is never an argument.
    auto started = co_await handle->runWithInput("sh -c " + shellQuote(script), loginStartInput(token));
    if (started.exitCode && *started.exitCode != 0) {
      auto text = std::string(trimWhiteSpace(started.stderrText));
      throw StateError(text.empty() ? englishText(&AppLocalizations::bootstrapCouldNotStartLogin) : text);
    }
    self = weak.lock();
    if (!self || !self->attemptIsCurrent(generation)) co_return;
    self.reset();
    auto stream = co_await handle->openExecStream(loginLogFollowerCommand(tool));
    self = weak.lock();
    if (!self || !self->attemptIsCurrent(generation)) {
      stream->close();
      co_return;
    }
    self->logStream_ = stream;
    auto onData = [weak, generation](const std::vector<std::uint8_t>& bytes) {
      if (auto live = weak.lock()) live->onLoginBytes(generation, bytes);
    };
    auto onEnded = [weak, generation] {
      auto live = weak.lock();
      if (!live || !live->attemptIsCurrent(generation) || !live->loginFlow_) return;
      live->applyLoginState(generation, live->loginFlow_->onExit(std::nullopt));
    };
    auto onError = [onEnded](std::exception_ptr) { onEnded(); };
    self->logSubscription_.emplace(stream->stdoutStream().listen(std::move(onData), std::move(onError), std::move(onEnded)));
  } catch (...) {
    failure = errorMessage(std::current_exception());
  }
  if (auto self = weak.lock(); self && failure) self->failAttempt(generation, *failure);
}

void AgentBootstrapNotifier::onLoginBytes(std::uint64_t generation, const std::vector<std::uint8_t>& bytes) {
  if (!attemptIsCurrent(generation)) return;
  lineBuffer_ += loginText_.feed(std::span<const std::uint8_t>(bytes));
  for (auto end = lineBuffer_.find('\n'); end != std::string::npos; end = lineBuffer_.find('\n')) {
    std::string line = lineBuffer_.substr(0, end);
    lineBuffer_.erase(0, end + 1);
    if (line.ends_with('\r')) line.pop_back();
    onLoginLine(generation, line);
    if (!attemptIsCurrent(generation)) return;
  }
}

void AgentBootstrapNotifier::onLoginLine(std::uint64_t generation, std::string_view line) {
  static const Regex exitLine(R"(^EXIT:(-?\d{1,9})$)");
  if (!attemptIsCurrent(generation) || !loginFlow_) return;
  const auto trimmed = trimWhiteSpace(line);
  AgentLoginState next;
  if (auto found = exitLine.match(trimmed)) {
    next = loginFlow_->onExit(std::stoi(std::string(*found->group(1))));
  } else {
    next = loginFlow_->onLine(line);
  }
  if (loginFlow_->consumePendingEnter()) spawn(pressAntigravityEnter(weak_from_this(), generation), "agy enter");
  applyLoginState(generation, std::move(next));
}

Task<void> AgentBootstrapNotifier::pressAntigravityEnter(std::weak_ptr<AgentBootstrapNotifier> weak,
                                                         std::uint64_t generation) {
  std::shared_ptr<SshHandle> handle;
  {
    auto self = weak.lock();
    if (!self || !self->attemptIsCurrent(generation) || !self->loginHandle_) co_return;
    handle = self->loginHandle_;
  }
  std::optional<std::string> failure;
  try {
    co_await handle->run(antigravityEnterCommand());
  } catch (...) {
    failure = errorMessage(std::current_exception());
  }
  if (auto self = weak.lock(); self && failure) self->failAttempt(generation, *failure);
}

void AgentBootstrapNotifier::applyLoginState(std::uint64_t generation, AgentLoginState next) {
  if (!attemptIsCurrent(generation)) return;
  if (!std::holds_alternative<LoginStarting>(next) && !std::holds_alternative<LoginIdle>(next)) signInTimer_.cancel();
  if (const auto* failed = std::get_if<LoginFailed>(&next)) {
    failSignIn(signInFailureReason(failed->message), failed->message);
    finishLogin(generation);
  } else if (std::holds_alternative<LoginDisconnected>(next)) {
    setState(BootstrapAuthenticating{LoginVerifying{}});
    spawn(verifyDisconnectedLogin(weak_from_this(), generation), "agent sign-in verification");
  } else if (std::holds_alternative<LoginCancelled>(next)) {
    setState(BootstrapAuthenticating{next});
    finishLogin(generation);
  } else if (std::holds_alternative<LoginVerifying>(next)) {
    setState(BootstrapAuthenticating{next});
    spawn(verifyLogin(weak_from_this(), generation), "agent sign-in verification");
  } else {
    setState(BootstrapAuthenticating{std::move(next)});
  }
}

Task<void> AgentBootstrapNotifier::verifyLogin(std::weak_ptr<AgentBootstrapNotifier> weak, std::uint64_t generation) {
  std::shared_ptr<SshHandle> handle;
  {
    auto self = weak.lock();
    if (!self || self->verifying_ || !self->attemptIsCurrent(generation)) co_return;
    if (!self->loginHandle_ || !self->loginFlow_) co_return;
    self->verifying_ = true;
    handle = self->loginHandle_;
  }
  std::optional<std::string> failure;
  try {
    auto answer = co_await runProbe(weak, handle);
    auto self = weak.lock();
    if (!self || !self->attemptIsCurrent(generation) || !self->loginFlow_) {
      if (self) self->verifying_ = false;
      co_return;
    }
    const auto* probe = answer.result.tool(agentCliToolName(self->tool()));
    const bool verified = probe && countsAsSignedIn(self->key_.brand, probe->status);
    auto next = self->loginFlow_->onVerificationResult(verified);
    if (const auto* failed = std::get_if<LoginFailed>(&next)) {
      self->failSignIn(signInFailureReason(failed->message), failed->message);
      self->verifying_ = false;
      self->finishLogin(generation);
      co_return;
    }
    self->setState(BootstrapAuthenticating{next});
    if (std::holds_alternative<LoginReady>(next) && probe && probe->path) {
      const bool withEmail = self->key_.brand == AgentBrand::claude || self->key_.brand == AgentBrand::antigravity;
      BootstrapReady ready{*probe->path, probe->version,
                           withEmail ? emailFromAuthDetail(probe->authDetail) : std::nullopt};
      self.reset();
      co_await prepareAgentHost(weak, handle, false);
      self = weak.lock();
      if (!self || !self->attemptIsCurrent(generation)) co_return;
      self->verifying_ = false;
      self->finishLogin(generation);
      self->setState(std::move(ready));
      co_return;
    }
    self->verifying_ = false;
  } catch (...) {
    failure = errorMessage(std::current_exception());
  }
  auto self = weak.lock();
  if (!self) co_return;
  self->verifying_ = false;
  if (failure) self->failAttempt(generation, *failure);
}

Task<void> AgentBootstrapNotifier::verifyDisconnectedLogin(std::weak_ptr<AgentBootstrapNotifier> weak,
                                                           std::uint64_t generation) {
  std::optional<AgentBootstrapState> ready;
  try {
    auto answer = co_await runProbe(weak, nullptr);
    auto self = weak.lock();
    if (!self || !self->attemptIsCurrent(generation)) co_return;
    auto mapped = mapBootstrapProbe(self->key_.brand, answer.result, *self->ref().read(agentCliInstallSourcesProvider));
    if (std::holds_alternative<BootstrapReady>(mapped)) {
      self.reset();
      co_await prepareAgentHost(weak, answer.handle, false);
      ready = std::move(mapped);
    }
  } catch (const std::exception& error) {
    logFailure("agentSignIn", "verifying after the log ended", error.what());
  }
  auto self = weak.lock();
  if (!self || !self->attemptIsCurrent(generation)) co_return;
  if (!ready) self->failSignIn(englishText(&AppLocalizations::bootstrapLostConnectionSignIn), std::nullopt);
  self->finishLogin(generation);
  if (ready) self->setState(std::move(*ready));
}

void AgentBootstrapNotifier::finishLogin(std::uint64_t generation) {
  if (!attemptIsCurrent(generation)) return;
  ++loginGeneration_;
  signInTimer_.cancel();
  logSubscription_.reset();
  if (logStream_) logStream_->close();
  logStream_.reset();
  auto handle = std::move(loginHandle_);
  loginHandle_.reset();
  loginFlow_.reset();
  loginText_ = AnsiTextSanitizer();
  lineBuffer_.clear();
  if (handle) spawn(cleanUpHost(std::move(handle), tool()), "agent sign-in cleanup");
}

Task<void> AgentBootstrapNotifier::cleanUpHost(std::shared_ptr<SshHandle> handle, AgentCliTool tool) {
  try {
    co_await handle->runWithInput("sh -s", loginCleanupScript(tool));
  } catch (const std::exception& error) {
    // The host may be gone; its session then ended with the connection.
    logFailure("agentSignIn", "removing the login session", error.what());
  }
}

void AgentBootstrapNotifier::cancelLogin() {
  if (isBrandWithoutLogin(key_.brand)) return;
  auto path = loginPath_;
  auto version = loginVersion_;
  if (loginFlow_) loginFlow_->cancel();
  finishLogin(loginGeneration_);
  if (path) setState(BootstrapNeedsLogin{*path, version});
}

void AgentBootstrapNotifier::submitCode(std::string code) {
  if (trimWhiteSpace(code).empty()) return;
  spawn(runSubmitCode(weak_from_this(), std::move(code)), "agent sign-in code");
}

Task<void> AgentBootstrapNotifier::runSubmitCode(std::weak_ptr<AgentBootstrapNotifier> weak, std::string code) {
  std::optional<std::string> failure;
  std::uint64_t generation = 0;
  try {
    std::shared_ptr<SshHandle> handle;
    bool antigravity = false;
    AgentCliTool tool = AgentCliTool::claude;
    {
      auto self = weak.lock();
      if (!self || !self->ref().mounted()) co_return;
      antigravity = self->key_.brand == AgentBrand::antigravity;
      tool = self->tool();
      generation = self->loginGeneration_;
      if (!antigravity) {
        if (!self->loginHandle_ || !self->loginFlow_) co_return;
        handle = self->loginHandle_;
      }
    }
    if (antigravity) {
      handle = co_await readyHandle(weak);
      auto answer = co_await handle->runWithInput(antigravityCodeSubmitCommand(), code);
      if (answer.exitCode && *answer.exitCode != 0) {
        auto text = std::string(trimWhiteSpace(answer.stderrText));
        throw StateError(text.empty() ? englishText(&AppLocalizations::bootstrapCouldNotTypeCode) : text);
      }
      co_return;
    }
    co_await handle->runWithInput(loginPipeSubmitCommand(tool), code + "\n");
  } catch (...) {
    failure = errorMessage(std::current_exception());
  }
  auto self = weak.lock();
  if (!self || !self->ref().mounted()) co_return;
  if (failure) {
    self->failSignIn(signInFailureReason(*failure), *failure);
    if (self->key_.brand != AgentBrand::antigravity) self->finishLogin(self->loginGeneration_);
    co_return;
  }
  if (!self->attemptIsCurrent(generation) || !self->loginFlow_) co_return;
  self->setState(BootstrapAuthenticating{self->loginFlow_->onCodeSubmitted()});
  self->setState(BootstrapAuthenticating{self->loginFlow_->onInputClosed()});
}

}  // namespace vessa
