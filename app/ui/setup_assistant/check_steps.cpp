/*
 * Builds setup steps that each show one host check together with the controls that act on it. A
 * constructor names the box and draws; setCheck and setInputs draw again by deleting all children
 * and building new ones from a model of the current inputs and texts. A redraw can delete the very
 * button or switch that was just used, so clicks and toggles are passed on from an idle call that
 * is tied to the widget and dropped with it. Whatever has to survive a redraw is therefore held in
 * the step's fields, never in its widgets.
 */
#include "ui/setup_assistant/check_steps.h"

#include <glibmm/main.h>
#include <gtkmm/switch.h>

#include <string>
#include <utility>

#include "core/providers/providers.h"
#include "l10n/gen/app_localizations.h"
#include "state/setup_assistant/host_setup_actions.h"
#include "state/setup_assistant/check_step_actions.h"
#include "state/setup_assistant/check_step_models.h"
#include "ui/kit/accessible_id.h"
#include "ui/kit/action_button.h"
#include "ui/kit/pulse/pulse_spinner.h"

namespace vessa::ui {
namespace {

constexpr int kStepSpacing = 24;
constexpr double kInstallSpinnerSize = 20;
constexpr char kTmuxPackage[] = "tmux";

// Empties the step before it draws its inputs again.
void clear(Gtk::Box& step) {
  // get_children() returns its own list, so the box can be changed inside the loop. gtkmm takes a
  // managed widget out of a container without destroying it, so the delete is needed too; the
  // child's own managed children go with it. No widget pointer from an earlier drawing may be used
  // after this.
  for (auto* child : step.get_children()) {
    step.remove(*child);
    delete child;
  }
}

void setUpStep(Gtk::Box& step, const char* name) {
  step.set_name(name);
  step.set_spacing(kStepSpacing);
}

SetupCard* cardWith(const SetupStepContext& context, Gtk::Widget& content) {
  auto* card = Gtk::make_managed<SetupCard>(context.theme);
  card->content().pack_start(content, Gtk::PACK_SHRINK);
  return card;
}

SetupCheckStatusRow* statusRow(const SetupStepContext& context, const SetupStatusRowModel& row) {
  return Gtk::make_managed<SetupCheckStatusRow>(context, row.label, row.status, row.detail);
}

Gtk::Label* note(const SetupStepContext& context, const std::string& text, const char* name) {
  // The theme is read once here, so the label keeps these colours until the step is drawn again.
  const AppTheme theme = context.theme();
  auto* label = Gtk::make_managed<Gtk::Label>();
  label->set_name(name);
  setUpSetupText(*label, text, setupSmallStyle(theme), theme.colorScheme.onSurfaceVariant);
  return label;
}

Gtk::Label* advice(const SetupStepContext& context, const std::string& text, const char* name) {
  const AppTheme theme = context.theme();
  auto* label = Gtk::make_managed<Gtk::Label>();
  label->set_name(name);
  setUpSetupText(*label, text, setupBodyStyle(theme), theme.colorScheme.onSurface);
  return label;
}

// Runs after the click: the step may draw itself again, button and all.
AppActionButton* button(const SetupStepContext& context, const std::string& label, ActionStyle style,
                        const char* name, std::function<void()> onPressed, std::optional<KitIcon> icon = std::nullopt) {
  auto* widget = Gtk::make_managed<AppActionButton>(label, style, context.theme, icon);
  widget->set_name(name);
  widget->set_halign(Gtk::ALIGN_START);
  widget->set_valign(Gtk::ALIGN_CENTER);
  // The handler keeps onPressed for later clicks and gives each idle call a copy; an empty one
  // leaves the button without effect. Two quick clicks queue two calls, but if the first redraws
  // the step, the second is dropped with the deleted button.
  widget->signal_clicked().connect([widget, onPressed = std::move(onPressed)] {
    // Dropped when the step went away before the idle call.
    if (onPressed) Glib::signal_idle().connect_once(sigc::track_obj(onPressed, *widget));
  });
  return widget;
}

void heading(Gtk::Box& step, const SetupStepContext& context, const std::string& title, const std::string& subtitle) {
  step.pack_start(*Gtk::make_managed<SetupStepHeading>(context, title, subtitle), Gtk::PACK_SHRINK);
}

}  // namespace

SecureStorageStep::SecureStorageStep(const SetupStepContext& context, ProviderContainer& container,
                                     std::optional<SetupCheck> check)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), context_(context), actions_(std::make_unique<CheckStepActions>(container)) {
  setUpStep(*this, "setup-secure-storage-step");
  setCheck(std::move(check));
}

// Defined here because the header only declares CheckStepActions, and unique_ptr needs the full
// type to delete it.
SecureStorageStep::~SecureStorageStep() = default;

// The check is used for this drawing and not stored, so a redraw for another reason, such as
// changed texts, needs the caller to pass it again. The model also takes nullopt.
void SecureStorageStep::setCheck(std::optional<SetupCheck> check) {
  clear(*this);
  const auto model = secureStorageStepModel(check, *context_.l10n.l10n());
  heading(*this, context_, model.title, model.subtitle);
  pack_start(*cardWith(context_, *statusRow(context_, model.row)), Gtk::PACK_SHRINK);
  // The buttons hang on the advice: without it neither is shown, whatever showsOpenKeyring says.
  // The 12 pixels inside this box keep advice and buttons closer to each other than to the card,
  // which is 24 away.
  if (model.advice) {
    auto* fix = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 12);
    fix->pack_start(*advice(context_, *model.advice, "setup-secure-storage-advice"), Gtk::PACK_SHRINK);
    auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
    // The click handlers hold a plain pointer. It stays valid across redraws because the step owns
    // the actions, and the buttons are the step's children.
    auto* actions = actions_.get();
    buttons->pack_start(*button(context_, model.setUpLabel, ActionStyle::normal, "setup-secure-storage-prepare",
                                [actions] { actions->prepareKeyring(); }),
                        Gtk::PACK_SHRINK);
    if (model.showsOpenKeyring) {
      buttons->pack_start(*button(context_, model.openKeyringLabel, ActionStyle::transparent,
                                  "setup-secure-storage-open-keyring", [actions] { actions->openKeyringSettings(); }),
                          Gtk::PACK_SHRINK);
    }
    fix->pack_start(*buttons, Gtk::PACK_SHRINK);
    pack_start(*fix, Gtk::PACK_SHRINK);
  }
  // GTK 3 creates widgets hidden, and the step itself may already be on screen, so every drawing
  // has to show its new children.
  show_all_children();
}

AutostartStep::AutostartStep(const SetupStepContext& context, std::optional<SetupCheck> check,
                             std::function<void(bool)> onToggle)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), context_(context), onToggle_(std::move(onToggle)) {
  setUpStep(*this, "setup-autostart-step");
  setCheck(std::move(check));
}

void AutostartStep::setCheck(std::optional<SetupCheck> check) {
  clear(*this);
  const auto model = autostartStepModel(check, *context_.l10n.l10n());
  heading(*this, context_, model.title, model.subtitle);
  auto* row = statusRow(context_, model.row);
  auto* toggle = Gtk::make_managed<Gtk::Switch>();
  toggle->set_name("setup-autostart-switch");
  setAccessibleId(*toggle, "setup-autostart-switch");
  // Set before the signal is connected below; otherwise drawing a switch that is on would report a
  // toggle the user never made.
  toggle->set_active(model.switchOn);
  toggle->set_sensitive(model.switchEnabled);
  toggle->set_tooltip_text(model.switchTooltip);
  toggle->get_accessible()->set_description(model.switchTooltip);
  toggle->set_valign(Gtk::ALIGN_CENTER);
  // The new value is read when the signal fires, not when the idle call runs: switching from off
  // to on queues onToggle(true), and switching straight back queues onToggle(false) after it.
  // onToggle_ is copied because the next drawing needs it again.
  toggle->property_active().signal_changed().connect([toggle, onToggle = onToggle_] {
    if (!onToggle) return;
    Glib::signal_idle().connect_once(
        sigc::track_obj([onToggle, on = toggle->get_active()] { onToggle(on); }, *toggle));
  });
  row->trailing().pack_start(*toggle, Gtk::PACK_SHRINK);
  pack_start(*cardWith(context_, *row), Gtk::PACK_SHRINK);
  pack_start(*note(context_, model.footnote, "setup-autostart-entry"), Gtk::PACK_SHRINK);
  show_all_children();
}

// The fields are filled before the body runs because draw() reads both check_ and actions_. The
// redraw callback is tracked to the step, so one still waiting when the step is destroyed does not
// run.
RemoteLoginStep::RemoteLoginStep(const SetupStepContext& context, ProviderContainer& container,
                                 std::optional<SetupCheck> check)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL),
      context_(context),
      check_(std::move(check)),
      actions_(std::make_unique<CheckStepActions>(container, [this] {
        // The button that was pressed is still in its click handler.
        Glib::signal_idle().connect_once(sigc::track_obj([this] { draw(); }, *this));
      })) {
  setUpStep(*this, "setup-remote-login-step");
  draw();
}

RemoteLoginStep::~RemoteLoginStep() = default;

void RemoteLoginStep::setCheck(std::optional<SetupCheck> check) {
  check_ = std::move(check);
  draw();
}

void RemoteLoginStep::draw() {
  clear(*this);
  // The busy flag comes from actions_, which clear() leaves alone, so a setCheck while SSH is
  // being enabled still draws the button in its current state.
  const auto model = remoteLoginStepModel(check_, actions_->enablingSsh(), *context_.l10n.l10n());
  heading(*this, context_, model.title, model.subtitle);
  pack_start(*cardWith(context_, *statusRow(context_, model.row)), Gtk::PACK_SHRINK);
  if (model.showsEnable) {
    auto* fix = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 12);
    fix->pack_start(*advice(context_, model.explanation, "setup-remote-login-explanation"), Gtk::PACK_SHRINK);
    auto* actions = actions_.get();
    auto* enable = button(context_, model.enableLabel, ActionStyle::normal, "setup-remote-login-enable",
                          [actions] { actions->enableSsh(); });
    enable->set_sensitive(model.enableEnabled);
    fix->pack_start(*enable, Gtk::PACK_SHRINK);
    pack_start(*fix, Gtk::PACK_SHRINK);
  }
  show_all_children();
}

// The container is kept by reference and is read at each drawing, so it has to outlive the step.
TmuxStep::TmuxStep(const SetupStepContext& context, ProviderContainer& container, std::optional<SetupCheck> check,
                   bool installing, bool autoInstallAttempted, std::function<void()> install)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL),
      context_(context),
      container_(container),
      check_(std::move(check)),
      installing_(installing),
      autoInstallAttempted_(autoInstallAttempted),
      install_(std::move(install)) {
  setUpStep(*this, "setup-tmux-step");
  // draw() reads the provider itself, so the listener ignores the values it is given and only uses
  // the change as a signal.
  command_ = container_.listen(linuxInstallCommandProvider(kTmuxPackage), [this](const auto&, const auto&) { draw(); });
  draw();
}

// The listener captures this, so it is closed before the fields that draw() uses are destroyed.
TmuxStep::~TmuxStep() { command_.close(); }

// All the inputs are stored before the single draw, so the model never sees a mix of old and new
// ones.
void TmuxStep::setInputs(std::optional<SetupCheck> check, bool installing, bool autoInstallAttempted) {
  check_ = std::move(check);
  installing_ = installing;
  autoInstallAttempted_ = autoInstallAttempted;
  draw();
}

void TmuxStep::draw() {
  clear(*this);
  const auto command = container_.read(linuxInstallCommandProvider(kTmuxPackage));
  // There are two ways to have no command: the provider has no value yet, or its value is itself
  // empty. Both reach the model as nullopt.
  const auto* known = command.valueOrNull();
  const auto model = tmuxStepModel(check_, installing_, autoInstallAttempted_,
                                   known ? *known : std::nullopt, *context_.l10n.l10n());
  heading(*this, context_, model.title, model.subtitle);
  auto* row = statusRow(context_, model.row);
  // Progress wins over the install button, so the row's trailing end holds one of them or nothing.
  // install_ is copied into the button because a later drawing may need it again.
  if (model.showsProgress) {
    auto* spinner = Gtk::make_managed<PulseSpinner>(nullptr, context_.theme, kInstallSpinnerSize);
    spinner->set_name("setup-tmux-installing");
    spinner->set_size_request(int(kInstallSpinnerSize), int(kInstallSpinnerSize));
    row->trailing().pack_start(*spinner, Gtk::PACK_SHRINK);
  } else if (model.showsInstall) {
    row->trailing().pack_start(
        *button(context_, model.installLabel, ActionStyle::normal, "setup-tmux-install", install_, KitIcon::cloudDownload),
        Gtk::PACK_SHRINK);
  }
  pack_start(*cardWith(context_, *row), Gtk::PACK_SHRINK);
  if (model.showsHint) {
    pack_start(*Gtk::make_managed<LinuxFixHint>(context_, model.hint, model.command), Gtk::PACK_SHRINK);
  }
  show_all_children();
}

}  // namespace vessa::ui
