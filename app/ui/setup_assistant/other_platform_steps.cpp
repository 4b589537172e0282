/*
 * Builds setup steps whose whole content is laid out in the constructor: a model is computed from
 * the checks and texts, then turned into cards, rows, switches and buttons. No step here can
 * redraw itself, so new inputs need a new step. User actions travel from the widget's signal to an
 * idle call and from there to the owner's callback or, for permissions and relaunching, to a
 * background task that logs its failures. The idle calls hold copies of the callbacks and are not
 * tied to the widgets, so a callback can still run after its step is gone and must not depend on
 * it.
 */
#include "ui/setup_assistant/other_platform_steps.h"

#include <glibmm/main.h>
#include <gtkmm/switch.h>

#include <utility>

#include "core/async/task.h"
#include "core/base/log.h"
#include "core/providers/provider_container.h"
#include "l10n/gen/app_localizations.h"
#include "state/setup_assistant/host_setup_actions.h"
#include "state/setup_assistant/other_step_models.h"
#include "ui/kit/action_button.h"
#include "ui/kit/icon_glyph.h"
#include "ui/kit/label_attributes.h"
#include "ui/kit/pulse/pulse_spinner.h"
#include "ui/setup_assistant/add_phone_section.h"

namespace vessa::ui {

namespace {

constexpr int kStepSpacing = 24;
// Font sizes, since the icons are glyphs drawn as label text.
constexpr double kPrivacyIconSize = 20;
constexpr double kProjectsIconSize = 22;

// The relay sentence stays as written in every language.
constexpr char kRelayPrivacy[] =
    "When you're on the go, traffic goes through our relay — end-to-end encrypted; we can't read its contents.";

void setUpStep(Gtk::Box& step, const char* name) {
  step.set_name(name);
  step.set_spacing(kStepSpacing);
}

SetupCheckStatusRow* statusRow(const SetupStepContext& context, const SetupStatusRowModel& model) {
  return Gtk::make_managed<SetupCheckStatusRow>(context, model.label, model.status, model.detail);
}

Gtk::Label* mutedNote(const SetupStepContext& context, const std::string& text) {
  const AppTheme theme = context.theme();
  auto* note = Gtk::make_managed<Gtk::Label>();
  note->set_name("setup-step-note");
  setUpSetupText(*note, text, setupSmallStyle(theme), theme.colorScheme.onSurfaceVariant);
  return note;
}

// A switch showing `model`; a change by the user goes to `onChanged`.
Gtk::Switch* setupSwitch(const SetupSwitchModel& model, const char* name, std::function<void(bool)> onChanged) {
  auto* toggle = Gtk::make_managed<Gtk::Switch>();
  toggle->set_name(name);
  // The state is set before the handler is connected, so building the switch never calls
  // onChanged. Only later changes do, with the value the switch had when the signal fired.
  toggle->set_active(model.on);
  toggle->set_sensitive(model.enabled);
  toggle->set_tooltip_text(model.tooltip);
  toggle->get_accessible()->set_description(model.tooltip);
  toggle->set_valign(Gtk::ALIGN_CENTER);
  toggle->property_active().signal_changed().connect([toggle, onChanged = std::move(onChanged)] {
    if (!onChanged) return;
    // After the signal: the owner may rebuild the step, switch and all.
    Glib::signal_idle().connect_once([onChanged, on = toggle->get_active()] { onChanged(on); });
  });
  return toggle;
}

AppActionButton* stepButton(const SetupStepContext& context, const std::string& label, ActionStyle style,
                            const char* name, std::function<void()> onPressed) {
  auto* button = Gtk::make_managed<AppActionButton>(label, style, context.theme);
  button->set_name(name);
  button->set_valign(Gtk::ALIGN_CENTER);
  // Each click queues its own copy of onPressed, so the call survives the deletion of the button
  // and its handler. An empty function makes the click do nothing, which lets callers pass one for
  // a button without an action.
  button->signal_clicked().connect([onPressed = std::move(onPressed)] {
    if (onPressed) Glib::signal_idle().connect_once(onPressed);
  });
  return button;
}

// Runs a permission or relaunch action; they report nothing, so a failure
// is only logged.
void runQuietly(std::function<Task<void>()> action, std::string what) {
  // Host actions are optional functions; an unset one ends here without a task or a log entry.
  if (!action) return;
  // This lambda is a coroutine and must not capture: the closure is gone once runQuietly returns,
  // while the task may still be waiting. Parameters taken by value are kept in the coroutine's own
  // frame instead. That also keeps action alive during the wait, and with it whatever the action's
  // own lambda captured.
  auto run = [](std::function<Task<void>()> action, std::string what) -> Task<void> {
    try {
      co_await action();
    } catch (...) {
      logFailure("setup", what, std::current_exception());
    }
  };
  // what is copied, not moved, into the coroutine because spawn takes it as well and the order in
  // which arguments are evaluated is not fixed.
  spawn(run(std::move(action), what), what);
}

// One line of the welcome list: an icon at the left and a text that takes the rest of the width.
class PrivacyPoint : public Gtk::Box {
 public:
  PrivacyPoint(const SetupStepContext& context, KitIcon glyph, const std::string& text)
      : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 12) {
    const AppTheme theme = context.theme();
    set_name("setup-privacy-point");
    set_margin_top(6);
    set_margin_bottom(6);
    auto* icon = Gtk::make_managed<Gtk::Label>();
    setIconGlyph(*icon, glyph);
    setLabelAttributes(*icon, {.family = std::string(kitIconFontFamily), .size = kPrivacyIconSize},
                       theme.colorScheme.primary);
    // Icon and text both sit at the top, so the icon stays beside the first line when the text
    // needs several.
    icon->set_valign(Gtk::ALIGN_START);
    auto* label = Gtk::make_managed<Gtk::Label>();
    setUpSetupText(*label, text, setupBodyStyle(theme), theme.colorScheme.onSurface);
    label->set_valign(Gtk::ALIGN_START);
    pack_start(*icon, Gtk::PACK_SHRINK);
    pack_start(*label, Gtk::PACK_EXPAND_WIDGET);
  }
};

}  // namespace

WelcomeStep::WelcomeStep(const SetupStepContext& context) : Gtk::Box(Gtk::ORIENTATION_VERTICAL) {
  setUpStep(*this, "setup-welcome-step");
  const auto texts = context.l10n.l10n();
  pack_start(*Gtk::make_managed<SetupStepHeading>(context, std::string(texts->setupWelcomeVessaLink()),
                                                  std::string(texts->setupAccessComputerSAi())),
             Gtk::PACK_SHRINK);
  // This box has no spacing of its own; the points bring margins of 6 above and below. Two
  // neighbours are thus 6 + 6 = 12 apart, and the first one starts 24 + 6 = 30 below the heading.
  auto* points = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  points->pack_start(*Gtk::make_managed<PrivacyPoint>(context, KitIcon::key,
                                                      std::string(texts->setupEverythingRunsOverSsh())),
                     Gtk::PACK_SHRINK);
  points->pack_start(*Gtk::make_managed<PrivacyPoint>(context, KitIcon::devices,
                                                      std::string(texts->setupAccountLinksDevicesSo())),
                     Gtk::PACK_SHRINK);
  points->pack_start(*Gtk::make_managed<PrivacyPoint>(context, KitIcon::lock, kRelayPrivacy), Gtk::PACK_SHRINK);
  pack_start(*points, Gtk::PACK_SHRINK);
  show_all_children();
}

// SSH and tmux share one card here, each with its own row. Only the tmux row can get a control at
// its end.
ConnectStep::ConnectStep(const SetupStepContext& context, std::optional<SetupCheck> remoteLogin,
                         std::optional<SetupCheck> tmux, bool installingTmux, bool autoInstallAttempted,
                         std::function<void()> install)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL) {
  setUpStep(*this, "setup-connect-step");
  const auto texts = context.l10n.l10n();
  const ConnectStepModel model = connectStepModel(*texts, remoteLogin, tmux, installingTmux, autoInstallAttempted);
  pack_start(*Gtk::make_managed<SetupStepHeading>(context, std::string(texts->setupConnectComputer()),
                                                  std::string(texts->setupConnectComputerOverSsh())),
             Gtk::PACK_SHRINK);
  auto* card = Gtk::make_managed<SetupCard>(context.theme);
  card->content().pack_start(*statusRow(context, model.ssh), Gtk::PACK_SHRINK);
  auto* tmuxRow = statusRow(context, model.tmux);
  // A running installation wins over the button, so a second one cannot be started from here
  // meanwhile. install is moved into the button because this is its single use; in the other cases
  // it is dropped with the constructor's arguments.
  if (model.installSpinner) {
    auto* spinner = Gtk::make_managed<PulseSpinner>(nullptr, context.theme, 20);
    spinner->set_name("setup-tmux-installing");
    tmuxRow->trailing().pack_start(*spinner, Gtk::PACK_SHRINK);
  } else if (model.installButton) {
    tmuxRow->trailing().pack_start(*stepButton(context, std::string(texts->setupInstallTmux()), ActionStyle::normal,
                                               "setup-tmux-install", std::move(install)),
                                   Gtk::PACK_SHRINK);
  }
  card->content().pack_start(*tmuxRow, Gtk::PACK_SHRINK);
  pack_start(*card, Gtk::PACK_SHRINK);
  // The hint is text only; nullopt stands where a command to show could be given.
  if (model.remoteLoginHint) {
    pack_start(*Gtk::make_managed<LinuxFixHint>(context, std::string(texts->setupTurnRemoteLoginSystem()),
                                                std::nullopt),
               Gtk::PACK_SHRINK);
  }
  show_all_children();
}

AddRecentProjectsRow::AddRecentProjectsRow(const SetupStepContext& context, bool value,
                                           std::function<void(bool)> onChanged) {
  set_name("setup-add-recent-projects");
  // An event box normally has a window of its own that can paint a background; without it only the
  // card inside is seen.
  set_visible_window(false);
  const AppTheme theme = context.theme();
  const auto texts = context.l10n.l10n();
  auto* card = Gtk::make_managed<SetupCard>(context.theme);
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
  auto* icon = Gtk::make_managed<Gtk::Label>();
  setIconGlyph(*icon, KitIcon::folderOpen);
  setLabelAttributes(*icon, {.family = std::string(kitIconFontFamily), .size = kProjectsIconSize},
                     theme.colorScheme.primary);
  icon->set_valign(Gtk::ALIGN_CENTER);
  auto* textColumn = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
  textColumn->set_valign(Gtk::ALIGN_CENTER);
  auto* title = Gtk::make_managed<Gtk::Label>();
  setUpSetupText(*title, std::string(texts->setupAddRecentProjects()), setupBodyStyle(theme),
                 theme.colorScheme.onSurface);
  auto* detail = Gtk::make_managed<Gtk::Label>();
  setUpSetupText(*detail, std::string(texts->setupAddRecentProjectsDetail()), setupSmallStyle(theme),
                 theme.colorScheme.onSurfaceVariant);
  textColumn->pack_start(*title, Gtk::PACK_SHRINK);
  textColumn->pack_start(*detail, Gtk::PACK_SHRINK);
  // The switch starts at value and is enabled in either state. Its tooltip repeats the title,
  // which setupSwitch also makes the accessible description.
  auto* toggle = setupSwitch({value, true, std::string(texts->setupAddRecentProjects())},
                             "setup-add-recent-projects-switch", std::move(onChanged));
  // The visible title is a separate label that assistive tools do not link to the switch, so the
  // switch needs the name itself.
  toggle->get_accessible()->set_name(std::string(texts->setupAddRecentProjects()));
  row->pack_start(*icon, Gtk::PACK_SHRINK);
  row->pack_start(*textColumn, Gtk::PACK_EXPAND_WIDGET);
  // Packed from the end, so the switch stays at the far edge while the text column takes the space
  // between.
  row->pack_end(*toggle, Gtk::PACK_SHRINK);
  card->content().pack_start(*row, Gtk::PACK_SHRINK);
  // An event box holds a single child, so everything has to go into the card first.
  add(*card);
  show_all_children();
}

DoneStep::DoneStep(const SetupStepContext& context, ProviderContainer& container, std::vector<SetupCheck> checks,
                   bool importRecentProjects, std::function<void(bool)> onImportChanged)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL) {
  setUpStep(*this, "setup-done-step");
  const auto texts = context.l10n.l10n();
  pack_start(*Gtk::make_managed<SetupStepHeading>(context, std::string(texts->setupHostReady()),
                                                  std::string(texts->setupOpenVessaLinkAny())),
             Gtk::PACK_SHRINK);
  auto* card = Gtk::make_managed<SetupCard>(context.theme);
  // The rows come from the model, not straight from checks, so the model decides which are listed
  // and in what order. If it returns none, the card stays empty.
  for (const DoneStepRow& row : doneStepRows(*texts, checks)) {
    card->content().pack_start(*Gtk::make_managed<SetupCheckStatusRow>(context, row.label, row.status, row.detail),
                               Gtk::PACK_SHRINK);
  }
  pack_start(*card, Gtk::PACK_SHRINK);
  // Unlike the other widgets this one is not managed: the step owns it, and packing it gives the
  // box no right to delete it. That is what keeps the reference from addPhone() valid for as long
  // as the step lives.
  addPhone_ = std::make_unique<AddPhoneSection>(context, container);
  pack_start(*addPhone_, Gtk::PACK_SHRINK);
  pack_start(*Gtk::make_managed<AddRecentProjectsRow>(context, importRecentProjects, std::move(onImportChanged)),
             Gtk::PACK_SHRINK);
  show_all_children();
}

// Defined here because AddPhoneSection is only declared in the header, and deleting it needs the
// full type.
DoneStep::~DoneStep() = default;

KeepAvailableStep::KeepAvailableStep(const SetupStepContext& context, std::optional<SetupCheck> loginItem,
                                     std::optional<bool> keepInMenuBar, std::function<void(bool)> onLoginItem,
                                     std::function<void(bool)> onKeepInMenuBar)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL) {
  setUpStep(*this, "setup-keep-available-step");
  const auto texts = context.l10n.l10n();
  // Both inputs may be nullopt; the model turns that into row texts and switch states, so nothing
  // below has to test for it.
  const KeepAvailableStepModel model = keepAvailableStepModel(*texts, loginItem, keepInMenuBar);
  pack_start(*Gtk::make_managed<SetupStepHeading>(context, std::string(texts->setupKeepVessaLinkRunning()),
                                                  std::string(texts->setupStartAtLoginStay())),
             Gtk::PACK_SHRINK);
  // The cards get a box of their own to stand 12 apart, closer than the 24 between the step's
  // other parts.
  auto* cards = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 12);
  auto* loginCard = Gtk::make_managed<SetupCard>(context.theme);
  auto* loginRow = statusRow(context, model.loginItem);
  // The two switches are independent: each reports to its own callback, and neither changes the
  // other. A new state that should alter the rows takes a newly built step.
  loginRow->trailing().pack_start(*setupSwitch(model.loginItemSwitch, "setup-login-item-switch", std::move(onLoginItem)),
                                  Gtk::PACK_SHRINK);
  loginCard->content().pack_start(*loginRow, Gtk::PACK_SHRINK);
  auto* menuCard = Gtk::make_managed<SetupCard>(context.theme);
  auto* menuRow = statusRow(context, model.menuBar);
  menuRow->trailing().pack_start(*setupSwitch(model.menuBarSwitch, "setup-menu-bar-switch", std::move(onKeepInMenuBar)),
                                 Gtk::PACK_SHRINK);
  menuCard->content().pack_start(*menuRow, Gtk::PACK_SHRINK);
  cards->pack_start(*loginCard, Gtk::PACK_SHRINK);
  cards->pack_start(*menuCard, Gtk::PACK_SHRINK);
  pack_start(*cards, Gtk::PACK_SHRINK);
  pack_start(*mutedNote(context, model.note), Gtk::PACK_SHRINK);
  show_all_children();
}

PermissionsStep::PermissionsStep(const SetupStepContext& context, ProviderContainer& container,
                                 std::optional<SetupCheck> screenRecording, std::optional<SetupCheck> accessibility,
                                 std::optional<SetupCheck> fullDiskAccess, bool offerRelaunch,
                                 std::function<void()> openRemoteLoginSettings)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL) {
  setUpStep(*this, "setup-permissions-step");
  const auto texts = context.l10n.l10n();
  const PermissionsStepModel model =
      permissionsStepModel(*texts, screenRecording, accessibility, fullDiskAccess, offerRelaunch);
  // The click handlers below capture this shared pointer, so the actions stay alive for a request
  // that is still running after the step has been replaced.
  const std::shared_ptr<const HostSetupActions> actions = container.read(hostSetupActionsProvider);
  pack_start(*Gtk::make_managed<SetupStepHeading>(context, std::string(texts->setupSeeControlComputer()),
                                                  std::string(texts->setupSeeComputerSScreen())),
             Gtk::PACK_SHRINK);
  auto* card = Gtk::make_managed<SetupCard>(context.theme);
  for (const PermissionRowModel& permission : model.rows) {
    auto* row = statusRow(context, permission.row);
    if (permission.action) {
      // Starts empty for each row, and a case that assigns nothing leaves it so. stepButton
      // accepts that and ignores the click.
      std::function<void()> act;
      switch (*permission.action) {
        case PermissionAction::allowScreenRecording:
          act = [actions] {
            runQuietly(
                [actions]() -> Task<void> {
                  // Counts as not granted until the request says otherwise, so a missing request
                  // function leads straight to the settings. If the request returns true, nothing
                  // more happens; if it returns false, the settings are opened where that function
                  // is set. If the request throws, the settings are skipped and runQuietly logs
                  // the failure.
                  bool granted = false;
                  if (actions->requestScreenRecording) granted = co_await actions->requestScreenRecording();
                  if (!granted && actions->openScreenRecordingSettings) co_await actions->openScreenRecordingSettings();
                },
                "request screen recording");
          };
          break;
        case PermissionAction::openSharingSettings:
          // Copied rather than moved because this runs inside the loop, and another row could ask
          // for the same action.
          act = openRemoteLoginSettings;
          break;
        case PermissionAction::openAccessibilitySettings:
        case PermissionAction::openFullDiskAccessSettings:
          // This desktop has no such settings page; the button stays for the layout the other desktops share.
          break;
      }
      row->trailing().pack_start(
          *stepButton(context, permission.actionLabel, ActionStyle::normal, "setup-permission-action", std::move(act)),
          Gtk::PACK_SHRINK);
    }
    card->content().pack_start(*row, Gtk::PACK_SHRINK);
  }
  pack_start(*card, Gtk::PACK_SHRINK);
  if (model.note) pack_start(*mutedNote(context, *model.note), Gtk::PACK_SHRINK);
  // Shown independently of the rows above, as the model decides. The button is packed from the end
  // so that it keeps its natural width while the text takes the rest.
  if (model.relaunchCard) {
    const AppTheme theme = context.theme();
    auto* relaunchCard = Gtk::make_managed<SetupCard>(context.theme);
    relaunchCard->set_name("setup-relaunch-card");
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
    auto* text = Gtk::make_managed<Gtk::Label>();
    setUpSetupText(*text, std::string(texts->setupRelaunchVessaLinkIf()), setupBodyStyle(theme),
                   theme.colorScheme.onSurface);
    row->pack_start(*text, Gtk::PACK_EXPAND_WIDGET);
    // relaunch is looked up when the click is handled, not when the step is built, and runQuietly
    // gets a copy. If it is unset, the click has no effect.
    row->pack_end(*stepButton(context, std::string(texts->setupRelaunch()), ActionStyle::normal, "setup-relaunch",
                              [actions] { runQuietly(actions->relaunch, "relaunch"); }),
                  Gtk::PACK_SHRINK);
    relaunchCard->content().pack_start(*row, Gtk::PACK_SHRINK);
    pack_start(*relaunchCard, Gtk::PACK_SHRINK);
  }
  // Comes last because it shows only the widgets already packed; any added after it would stay
  // hidden.
  show_all_children();
}

}  // namespace vessa::ui
