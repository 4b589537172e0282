/*
 * Turns a bootstrap state into plain data that a view can lay out: texts, boxes, buttons and stage
 * chips. bootstrapCardBody picks one branch for the state, and hands a login in progress to
 * loginBody, which does the same for the login steps. signInChoices and
 * bootstrapOtherLoginProviders share preferredProviderIndex, so the provider on the main button is
 * the one the picker leaves out. BootstrapCardVisibility alone keeps memory between calls, so it
 * has to see the states in the order they occur.
 */
#include "state/agent_cli/agent_bootstrap_card_model.h"

#include <algorithm>

#include "core/text/text_trim.h"
#include "domain/agent_cli/agent_login_flow.h"
#include "l10n/gen/app_localizations.h"
#include "state/agent_cli/agent_bootstrap.h"
#include "state/agent_cli/agent_brand_label.h"

namespace vessa {

// Z.ai and DeepSeek run on another brand's CLI, so here the name differs from brandLabel; for the
// other brands the two are the same text.
std::string bootstrapCliName(AgentBrand brand, const AppLocalizations& texts) {
  if (brand == AgentBrand::zai) return "Claude Code";
  if (brand == AgentBrand::deepseek) return "Codex";
  return brandLabel(brand, &texts);
}

std::string bootstrapAccountSuffix(const std::optional<std::string>& email) {
  if (!email || isBlank(*email)) return {};
  return " \u2014 " + std::string(trimWhiteSpace(*email));
}

namespace {

std::optional<std::string> nonBlank(const std::optional<std::string>& text) {
  // Blank text becomes none and the rest is trimmed, so a box or field that is set in the body has
  // something to show.
  if (!text || isBlank(*text)) return std::nullopt;
  return std::string(trimWhiteSpace(*text));
}

BootstrapCardButton button(BootstrapCardAction action, std::string_view label, bool filled = false,
                           std::optional<std::string> providerId = std::nullopt) {
  return {action, std::string(label), filled, std::move(providerId)};
}

BootstrapCardStatus busyRow(std::string text) { return {std::move(text), true, false, std::nullopt}; }

// The provider on the main button: the CLI's default one, else the first.
std::size_t preferredProviderIndex(AgentCliTool tool, const std::vector<AgentLoginProvider>& providers) {
  // Without a match the answer is 0, and it is 0 for an empty list too, so callers check for empty
  // before they index with it.
  const auto preferredId = defaultLoginProviderFor(tool);
  for (std::size_t index = 0; index < providers.size(); ++index) {
    if (providers[index].id == preferredId) return index;
  }
  return 0;
}

void signInChoices(const AppLocalizations& texts, AgentBrand brand, BootstrapCardBody& body) {
  const auto tool = cliToolOfBrand(brand);
  const auto& providers = loginProvidersFor(tool);
  // With no providers to choose from, the button carries no providerId and the sign-in is left to
  // the CLI's own.
  if (providers.empty()) {
    body.actions.push_back(button(BootstrapCardAction::startLogin, texts.setupSign(), true));
    return;
  }
  const AgentLoginProvider* preferred = &providers[preferredProviderIndex(tool, providers)];
  // The picker needs at least two providers, since its list is all but the preferred one. With
  // three providers and the second preferred, the body gets the picker button, then a filled
  // button for the second, and the picker offers the first and third.
  if (providers.size() > 1) body.actions.push_back(button(BootstrapCardAction::openProviderPicker, texts.bootstrapOtherProvider()));
  body.actions.push_back(button(BootstrapCardAction::startLogin, texts.bootstrapSignInWithProvider(preferred->label), true,
                                preferred->id));
}

BootstrapCardBody loginBody(const AppLocalizations& texts, AgentBrand brand, const AgentLoginState& login) {
  const auto label = brandLabel(brand, &texts);
  BootstrapCardBody body;
  const auto retry = [&](std::string_view text) { return button(BootstrapCardAction::startLogin, text, true); };
  // The generic lambda is compiled once for each login state, and if constexpr drops the branches
  // of the others, so a branch can use fields that only its own state has. A state without a
  // branch would still compile and give an empty body.
  std::visit(
      [&](const auto& state) {
        using S = std::decay_t<decltype(state)>;
        if constexpr (std::is_same_v<S, LoginIdle> || std::is_same_v<S, LoginStarting>) {
          body.status = busyRow(texts.bootstrapStartingSign(label));
        } else if constexpr (std::is_same_v<S, LoginAwaitingUser>) {
          // The instructions that came with the login win; the general text stands in when they
          // are absent or blank.
          body.texts.push_back(nonBlank(state.instructions).value_or(std::string(texts.bootstrapOpenBrowserAuthorizeThen())));
          // The hint about the callback page goes with the code field: it needs manual code entry,
          // and applies to these two brands alone.
          if ((brand == AgentBrand::pi || brand == AgentBrand::omp) && state.manualCodeEntry) {
            body.hint = std::string(texts.bootstrapCallbackPageMayFail());
          }
          body.codeDisplay = nonBlank(state.userCode);
          body.loginAddress = state.url;
          body.actions.push_back(button(BootstrapCardAction::cancelLogin, texts.commonCancel()));
          body.actions.push_back(button(BootstrapCardAction::openBrowser, texts.bootstrapOpenBrowser(), true));
          body.codeField = state.manualCodeEntry;
        } else if constexpr (std::is_same_v<S, LoginSubmittingCode>) {
          body.status = busyRow(std::string(texts.bootstrapSubmittingCode()));
        } else if constexpr (std::is_same_v<S, LoginWaitingForAuthorization>) {
          body.status = busyRow(std::string(texts.bootstrapWaitingAuthorization()));
          body.texts.push_back(std::string(texts.bootstrapFinishAuthorizingBrowserPage()));
          body.actions.push_back(button(BootstrapCardAction::cancelLogin, texts.commonCancel()));
        } else if constexpr (std::is_same_v<S, LoginVerifying>) {
          body.status = busyRow(std::string(texts.bootstrapVerifyingSign()));
        } else if constexpr (std::is_same_v<S, LoginReady>) {
          body.status = busyRow(texts.bootstrapSigned(label));
        } else if constexpr (std::is_same_v<S, LoginFailed>) {
          body.texts.push_back(texts.bootstrapCouldnTSign(label));
          // The message is trimmed but otherwise shown as it came; a blank one leaves the box out.
          body.detailBox = nonBlank(state.message);
          body.actions.push_back(retry(texts.bootstrapTryAgain()));
        } else if constexpr (std::is_same_v<S, LoginCancelled>) {
          body.texts.push_back(std::string(texts.bootstrapSignCancelled()));
          body.actions.push_back(retry(texts.setupSign()));
        } else if constexpr (std::is_same_v<S, LoginDisconnected>) {
          body.texts.push_back(std::string(texts.bootstrapLostConnectionComputerDuring()));
          body.actions.push_back(retry(texts.bootstrapTryAgain()));
        }
      },
      login);
  return body;
}

BootstrapCardStages stageStrip(const AppLocalizations& texts, AgentCliInstallStage stage) {
  // The stage's numeric value is used as the index into these labels, so the enum has to keep
  // their order and start at 0: a stage of value 2 marks the install chip as current. Adding or
  // moving a stage means changing both.
  return {{std::string(texts.bootstrapPreflight()), std::string(texts.commonDownload()),
           std::string(texts.bootstrapInstall()), std::string(texts.bootstrapVerify())},
          static_cast<std::size_t>(stage)};
}

}  // namespace

std::optional<BootstrapCardBody> bootstrapCardBody(const AppLocalizations& texts, AgentBrand brand,
                                                   const AgentBootstrapState& state) {
  const auto cli = bootstrapCliName(brand, texts);
  const auto label = brandLabel(brand, &texts);
  BootstrapCardBody body;
  // No body at all, rather than an empty one, tells the view that there is nothing to draw.
  // BootstrapCardVisibility::observe answers false for these states as well, and for a hidden
  // unsupported host; keep the two in step.
  if (std::holds_alternative<BootstrapUnknown>(state) || std::holds_alternative<BootstrapProbing>(state)) {
    return std::nullopt;
  }
  if (const auto* unsupported = std::get_if<BootstrapUnsupported>(&state)) {
    if (unsupported->hidden) return std::nullopt;
    body.status = BootstrapCardStatus{nonBlank(unsupported->message).value_or(texts.bootstrapCliNotSupportedComputer(cli)),
                                      false, true, std::nullopt};
  } else if (std::holds_alternative<BootstrapOffline>(state)) {
    body.status = BootstrapCardStatus{std::string(texts.bootstrapWaitingConnectionComputer()), false, false,
                                      button(BootstrapCardAction::probe, texts.bootstrapTryAgain())};
  } else if (const auto* missing = std::get_if<BootstrapNotInstalled>(&state)) {
    if (brand == AgentBrand::zai) {
      body.texts.push_back(std::string(texts.bootstrapZAiUsesClaude()));
    } else if (brand == AgentBrand::deepseek) {
      body.texts.push_back(std::string(texts.bootstrapDeepseekUsesCodexCli()));
    } else {
      body.texts.push_back(texts.bootstrapCliNotInstalledComputer(label));
    }
    // The box, the copied text and the copy button stand or fall together: a blank command gives
    // none of them, and the install button is then the only action.
    body.commandBox = nonBlank(missing->installCommand);
    body.copyCommand = body.commandBox;
    if (body.commandBox) body.actions.push_back(button(BootstrapCardAction::copyCommand, texts.bootstrapCopyCommand()));
    body.actions.push_back(button(BootstrapCardAction::install, texts.bootstrapInstall(), true));
    body.installAsksFirst = missing->hostUserIsRoot;
  } else if (const auto* installing = std::get_if<BootstrapInstalling>(&state)) {
    // Names the CLI that is really being installed, so for DeepSeek it says Codex, while the
    // not-installed text above explains that link in words of its own.
    body.texts.push_back(texts.bootstrapInstallingCli(cli));
    body.commandBox = nonBlank(installing->installCommand);
    body.stages = stageStrip(texts, installing->stage);
  } else if (const auto* needsLogin = std::get_if<BootstrapNeedsLogin>(&state)) {
    body.texts.push_back(texts.bootstrapInstalledSignIn(toolVersionSuffix(needsLogin->version)));
    if (brand == AgentBrand::antigravity) body.texts.push_back(std::string(texts.bootstrapSignInWithGoogleThenPasteCode()));
    signInChoices(texts, brand, body);
  } else if (const auto* authenticating = std::get_if<BootstrapAuthenticating>(&state)) {
    // Replaces the whole body, so anything set on it before this line would be lost.
    body = loginBody(texts, brand, authenticating->loginState);
  } else if (const auto* signInFailed = std::get_if<BootstrapSignInFailed>(&state)) {
    body.texts.push_back(signInMessageText(texts, signInFailed->reason));
    // The detail passes through signInMessageText like the reason does, but only if something is
    // left after trimming; otherwise there is no detail box.
    if (const auto detail = nonBlank(signInFailed->detail)) body.detailBox = signInMessageText(texts, *detail);
    body.actions.push_back(button(BootstrapCardAction::startLogin, texts.bootstrapTryAgain(), true));
  } else if (const auto* failed = std::get_if<BootstrapFailed>(&state)) {
    body.texts.push_back(texts.bootstrapCouldnTSetUp(cli));
    if (const auto detail = nonBlank(failed->message)) body.detailBox = signInMessageText(texts, *detail);
    body.copyCommand = nonBlank(failed->installCommand);
    // Unlike the not-installed branch this one sets no commandBox, so the button depends on
    // copyCommand itself.
    if (body.copyCommand) {
      body.actions.push_back(button(BootstrapCardAction::copyCommand, texts.bootstrapCopyCommand()));
    }
    body.actions.push_back(button(BootstrapCardAction::probe, texts.bootstrapTryAgain(), true));
  } else if (const auto* ready = std::get_if<BootstrapReady>(&state)) {
    // Ready fills this line and nothing else. The account suffix brings its own separator, so an
    // absent or blank e-mail leaves no dangling dash.
    body.readyLine =
        texts.bootstrapCliReady(cli, toolVersionSuffix(ready->version)) + bootstrapAccountSuffix(ready->email);
  }
  return body;
}

std::vector<AgentLoginProvider> bootstrapOtherLoginProviders(AgentBrand brand) {
  const auto tool = cliToolOfBrand(brand);
  const auto& providers = loginProvidersFor(tool);
  // Returns before indexing: for an empty list preferredProviderIndex would still answer 0.
  if (providers.empty()) return {};
  const auto preferred = preferredProviderIndex(tool, providers);
  std::vector<AgentLoginProvider> others;
  for (std::size_t index = 0; index < providers.size(); ++index) {
    if (index != preferred) others.push_back(providers[index]);
  }
  return others;
}

// Works in two passes: the first finds where lines break and how wide they are, the second places
// the chips, since a line can't be centred before its full width is known. Chips of 50, 50 and 50
// with a chevron of 10 in a row of 120 fill a first line of 110 and a second of 60. The first
// starts at x 5 and the second at x 30, where the third chip's chevron comes first and the chip
// follows at 40.
InstallStageLayout layoutInstallStages(const std::vector<double>& chipWidths, double chipHeight, double chevronWidth,
                                       double lineGap, double available) {
  InstallStageLayout layout;
  // Lines as runs of chip indices with their widths, chevrons included.
  std::vector<std::pair<std::size_t, double>> lineEnds;
  double lineWidth = 0;
  for (std::size_t index = 0; index < chipWidths.size(); ++index) {
    // The chevron counts as part of its chip's width, so a break can't separate the two, and a
    // wrapped line starts with a chevron.
    const double width = chipWidths[index] + (index == 0 ? 0 : chevronWidth);
    // The check for a non-empty line keeps a chip wider than the row from closing a line with
    // nothing on it.
    if (lineWidth > 0 && lineWidth + width > available) {
      // Stores the index after the line's last chip, which is also the first chip of the next
      // line.
      lineEnds.emplace_back(index, lineWidth);
      lineWidth = 0;
    }
    lineWidth += width;
  }
  // Closes the line still open after the loop. With no chips there is no line, so the layout stays
  // empty with height 0.
  if (!chipWidths.empty()) lineEnds.emplace_back(chipWidths.size(), lineWidth);
  std::size_t index = 0;
  for (std::size_t line = 0; line < lineEnds.size(); ++line) {
    const double y = static_cast<double>(line) * (chipHeight + lineGap);
    // A line wider than the row would get a negative start, so it begins at the left edge and runs
    // over on the right.
    double x = std::max(0.0, (available - lineEnds[line].second) / 2);
    // The index carries on from line to line and is not reset, so each pass takes up where the
    // last line ended.
    for (; index < lineEnds[line].first; ++index) {
      InstallStageLayout::Chip chip;
      if (index > 0) {
        chip.chevronX = x;
        x += chevronWidth;
      }
      chip.x = x;
      chip.y = y;
      x += chipWidths[index];
      layout.chips.push_back(chip);
    }
    // Overwritten for each line, so the last one decides: two lines of height 20 with a gap of 4
    // give 24 + 20 = 44.
    layout.height = y + chipHeight;
  }
  return layout;
}

// Changes the memory as well as answering, so it is to be called for the states as they come and
// not as a plain query. Probing, then not installed, then ready answers false, true, true; probing
// and then straight to ready answers false both times.
bool BootstrapCardVisibility::observe(const AgentBootstrapState& state) {
  if (!first_) {
    first_ = state;
  } else if (!(*first_ == state)) {
    changed_ = true;
  }
  // These early answers come before shown_ is touched, so a hidden or still unknown state doesn't
  // count as the card having been shown.
  if (const auto* unsupported = std::get_if<BootstrapUnsupported>(&state); unsupported && unsupported->hidden) {
    return false;
  }
  if (std::holds_alternative<BootstrapUnknown>(state) || std::holds_alternative<BootstrapProbing>(state)) return false;
  const bool readyOrUnsupported =
      std::holds_alternative<BootstrapReady>(state) || std::holds_alternative<BootstrapUnsupported>(state);
  // A login or install under way counts even as the first state seen; the other states count only
  // after a change. Ready and unsupported are left out, or a host that goes from probing to ready
  // would show its ready line.
  if (!readyOrUnsupported && (changed_ || std::holds_alternative<BootstrapAuthenticating>(state) ||
                              std::holds_alternative<BootstrapInstalling>(state))) {
    shown_ = true;
  }
  if (std::holds_alternative<BootstrapReady>(state)) return shown_;
  return true;
}

void BootstrapCardVisibility::reset() {
  // All three go together: the next state observed becomes the new base for comparison, and what
  // was shown for the old key no longer keeps a ready card visible.
  first_.reset();
  changed_ = false;
  shown_ = false;
}

}  // namespace vessa
