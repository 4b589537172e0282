/*
 * Builds the list of ways to get a host computer and carries out the one pressed. The view depends
 * on the target, the texts and the busy and copied flags; those flags change through setFlags,
 * which reports the change so the view can be read again. A press is logged, then opens a link,
 * selects a mission mode or the profile, or spawns a coroutine. The email and agent coroutines
 * share the busy flag, so one excludes the other, and they hold the list weakly because it may be
 * destroyed while they wait.
 */
#include "state/host_mission_pane/host_mission_list.h"

#include <exception>
#include <utility>

#include "core/base/log.h"
#include "core/providers/provider_container.h"
#include "l10n/gen/app_localizations.h"
#include "state/auth/auth_providers.h"
#include "state/diagnostics/client_events.h"
#include "state/host_mission_pane/host_mission_mode.h"
#include "state/install_handoff/install_handoff.h"
#include "state/kit/overlays/snack_bars.h"
#include "state/navigation/shell_nav.h"
#include "state/pairing/pairing_service.h"

namespace vessa {

namespace {

// Main loop only, like every list half that asks for it.
bool activationShownClaimed = false;

// The first list constructed takes the claim and it is never given back, so a list built again
// later does not count as another showing.
bool claimActivationShown() {
  if (activationShownClaimed) return false;
  activationShownClaimed = true;
  return true;
}

// The code for a text handed on: a failure leaves the code out of the text
// and is shown nowhere, only logged without the code.
Task<std::optional<std::string>> issueQuietly(std::shared_ptr<PairingService> pairing, std::string carrier) {
  try {
    auto code = co_await pairing->issue(std::move(carrier));
    co_return std::move(code.code);
  } catch (...) {
    logFailure("host mission", "no code for the handoff", std::current_exception());
  }
  co_return std::nullopt;
}

}  // namespace

// These names go into the logged events, so renaming one splits its records. The switch has no
// default, which lets compilers point out an action that was not added here; the last return
// covers values outside the enum.
std::string_view hostMissionActionName(HostMissionAction action) {
  switch (action) {
    case HostMissionAction::download: return "download";
    case HostMissionAction::email: return "email";
    case HostMissionAction::code: return "code";
    case HostMissionAction::agent: return "agent";
    case HostMissionAction::later: return "later";
    case HostMissionAction::account: return "account";
  }
  return "download";
}

// Every target but the Mac, the unknown one included, gets the general computer wording. Busy
// disables email and agent only, and copied changes nothing but the agent's icon.
HostMissionListView hostMissionListView(HostInstallTarget target, bool busy, bool copied,
                                        const AppLocalizations& texts) {
  const bool mac = target == HostInstallTarget::mac;
  const auto text = [&](std::string_view macText, std::string_view computerText) {
    return std::string(mac ? macText : computerText);
  };
  HostMissionListView view;
  view.icon = mac ? KitIcon::laptopMac : KitIcon::desktopWindows;
  view.title = std::string(texts.commonVessaLinkNeedsComputer());
  view.body = text(texts.commonInstallHostMacRuns(), texts.commonInstallHostComputerRuns());
  const auto pairCaption = text(texts.commonMacOpenVessaLink(), texts.commonComputerOpenVessaLink());
  const auto pasteCaption = text(texts.commonPasteIntoClaudeCode(), texts.commonPasteIntoClaudeCodeComputer());
  view.actions = {
      {HostMissionAction::download, text(texts.commonDownloadMac(), texts.commonDownloadComputer()),
       ActionStyle::primary, KitIcon::cloudDownload, true, std::nullopt},
      {HostMissionAction::email, std::string(texts.commonEmailMeLink()), ActionStyle::normal, KitIcon::link, !busy,
       std::nullopt},
      {HostMissionAction::code, std::string(texts.commonShowPairingCode()), ActionStyle::normal, KitIcon::password, true,
       pairCaption},
      {HostMissionAction::agent, std::string(texts.commonCopyMyAgent()), ActionStyle::normal,
       copied ? KitIcon::check : KitIcon::contentCopy, !busy, pasteCaption},
      {HostMissionAction::later, text(texts.commonIDonTHave(), texts.commonMyComputerIsnT()), ActionStyle::transparent,
       KitIcon::schedule, true, std::nullopt},
      {HostMissionAction::account, std::string(texts.commonAccountSettings()), ActionStyle::transparent,
       KitIcon::accountCircle, true, std::nullopt},
  };
  switch (target) {
    case HostInstallTarget::linux:
      view.commandCaption = std::string(texts.commonInstalledDebWith());
      view.command = "sudo apt install ./vessalink_*.deb";
      break;
    case HostInstallTarget::mac:
      view.commandCaption = std::string(texts.commonPreferTerminal());
      view.command = "brew install --cask pellwick/tap/vessalink";
      break;
    // Without a known system there is no install command to offer, so caption and command keep
    // their defaults.
    case HostInstallTarget::unknown:
      break;
  }
  return view;
}

// The target is read once here, so this list keeps its wording and download link even if the
// provider changes later.
HostMissionList::HostMissionList(ProviderContainer& container, std::shared_ptr<const AppLocalizations> texts,
                                 HostMissionDesktop desktop, std::function<void()> onOpenDetail,
                                 std::function<void()> changed)
    : container_(container),
      desktop_(std::move(desktop)),
      onOpenDetail_(std::move(onOpenDetail)),
      changed_(std::move(changed)),
      texts_(std::move(texts)),
      target_(*container.read(hostInstallTargetProvider)),
      firstOfRun_(claimActivationShown()) {}

HostMissionList::~HostMissionList() = default;

HostMissionListView HostMissionList::view() const { return hostMissionListView(target_, busy_, copied_, *texts_); }

// Sets both flags at once; a caller that means to change one passes the other's current value.
// Equal values return early, so the callback runs only on a real change.
void HostMissionList::setFlags(bool busy, bool copied) {
  if (busy == busy_ && copied == copied_) return;
  busy_ = busy;
  copied_ = copied;
  if (changed_) changed_();
}

void HostMissionList::logEvent(std::string name, std::optional<std::string> action) {
  Json props = Json::object();
  if (action) props["action"] = *action;
  spawn(container_.read(clientEventsProvider)->log(std::move(name), std::move(props)), "host mission event");
}

// The flag is cleared whether or not the list was in view, so only the first call can log the
// showing.
void HostMissionList::firstFrameDrawn(bool shownNow) {
  if (firstOfRun_ && shownNow) logEvent("activation_shown", std::nullopt);
  firstOfRun_ = false;
}

void HostMissionList::press(HostMissionAction action) {
  // Logged before the busy checks, so a press that is then refused is recorded as well.
  logEvent("activation_action", std::string(hostMissionActionName(action)));
  auto& mode = *container_.read(hostMissionModeProvider.notifier());
  switch (action) {
    case HostMissionAction::download:
      desktop_.openUrl(hostInstallDownloadUrl(target_, std::string("mission")));
      break;
    case HostMissionAction::email:
      if (busy_) return;
      // Set before the spawn, because the coroutine clears it at its end. In the other order, one
      // that finished at once would leave the list busy for good.
      setFlags(true, copied_);
      spawn(email(weak_.weakRef()), "host mission email");
      break;
    case HostMissionAction::code:
      // The mode is selected before the detail opens, so the detail finds it already in place.
      mode.select(HostMissionMode::code);
      if (onOpenDetail_) onOpenDetail_();
      break;
    case HostMissionAction::agent:
      if (busy_) return;
      setFlags(true, copied_);
      spawn(copyForAgent(weak_.weakRef()), "host mission agent prompt");
      break;
    case HostMissionAction::later:
      mode.select(HostMissionMode::later);
      if (onOpenDetail_) onOpenDetail_();
      break;
    case HostMissionAction::account:
      spawn(container_.read(shellNavProvider.notifier())->openProfile(), "host mission account");
      break;
  }
}

// Services, texts and address are fetched before the first await. Afterwards the list is needed
// only for its desktop hooks and flags, and is checked before each such use.
Task<void> HostMissionList::email(WeakRef<HostMissionList> weak) {
  auto& container = weak->container_;
  const auto texts = weak->texts_;
  const auto handoff = container.read(installHandoffProvider);
  const auto pairing = container.read(pairingProvider);
  const auto bars = container.read(snackBarSlotProvider);
  const auto user = container.read(authUserProvider);
  const auto* signedIn = user.valueOrNull();
  // A user who is not loaded, not signed in or without an email gives an empty address, used only
  // in the success message.
  const std::string address = signedIn != nullptr && *signedIn ? (*signedIn)->email.value_or("") : "";
  const auto result = co_await handoff->emailInstallLink();
  if (!weak) co_return;
  if (result == InstallHandoffResult::sent) {
    AppSnackBars::showSuccess(*bars, texts->commonSent(address));
  } else {
    // Every result but sent ends here. The failure is told at once, before the wait for a code,
    // and the second message follows only if the copy worked.
    AppSnackBars::showInfo(*bars, std::string(texts->commonCouldnTSendEmail()));
    // This build has no share sheet: the text goes to the clipboard instead.
    const auto code = co_await issueQuietly(pairing, "email");
    if (!weak) co_return;
    if (weak->desktop_.copy(handoff->shareText(code))) {
      AppSnackBars::showInfo(*bars, std::string(texts->previewLinkCopied()));
    }
  }
  // Reads copied now instead of a value from before the awaits, since its timer may have reset it
  // meanwhile.
  weak->setFlags(false, weak->copied_);
}

Task<void> HostMissionList::copyForAgent(WeakRef<HostMissionList> weak) {
  const auto handoff = weak->container_.read(installHandoffProvider);
  const auto pairing = weak->container_.read(pairingProvider);
  // Without a code the prompt is still built and copied.
  const auto code = co_await issueQuietly(pairing, "agent");
  if (!weak) co_return;
  auto* self = weak.get();
  // A failed copy only ends the busy state: no message and no check mark claim a success.
  if (!self->desktop_.copy(handoff->agentInstallPrompt(code))) {
    self->setFlags(false, self->copied_);
    co_return;
  }
  AppSnackBars::showInfo(*self->container_.read(snackBarSlotProvider),
                         std::string(self->texts_->commonInstallPromptCopied()));
  // Passes on the current busy flag: if an email was started after the copy, the check mark goes
  // but the list stays busy.
  self->copiedTimer_ = Timer::oneShot(copiedFor, [weak] {
    if (weak) weak->setFlags(weak->busy_, false);
  });
  // Ends busy and shows the check mark in one call, so the view is reported once.
  self->setFlags(false, true);
}

}  // namespace vessa
