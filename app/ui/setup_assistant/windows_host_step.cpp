#include "ui/setup_assistant/windows_host_step.h"

#include <glibmm/main.h>
#include <gtkmm/comboboxtext.h>
#include <gtkmm/expander.h>

#include <utility>

#include "state/setup_assistant/windows_host_step_model.h"
#include "ui/kit/action_button.h"
#include "ui/kit/label_attributes.h"
#include "ui/setup_assistant/centred_wrap_row.h"

namespace vessa::ui {

struct WindowsHostStep::Parts {
  Gtk::Expander expander;
  Gtk::Box header{Gtk::ORIENTATION_VERTICAL, 2};
  // Replaced whole on every change of the model.
  std::unique_ptr<Gtk::Box> body;
};

namespace {

Gtk::Label* bodyText(Gtk::Box& body, const std::string& text, const KitTextStyle& style, Argb color,
                     const char* name, int maxLines = 0) {
  auto* label = Gtk::make_managed<Gtk::Label>();
  label->set_name(name);
  setUpSetupText(*label, text, style, color);
  if (maxLines > 0) {
    label->set_lines(maxLines);
    label->set_ellipsize(Pango::ELLIPSIZE_END);
  }
  body.pack_start(*label, Gtk::PACK_SHRINK);
  return label;
}

const char* buttonName(WindowsHostButtonKind kind) {
  switch (kind) {
    case WindowsHostButtonKind::setUpLinux:
      return "windows-host-set-up-linux";
    case WindowsHostButtonKind::repairLinux:
      return "windows-host-repair-linux";
    case WindowsHostButtonKind::prepareLinux:
      return "windows-host-prepare-linux";
    case WindowsHostButtonKind::enableHost:
      return "windows-host-enable";
    case WindowsHostButtonKind::disableHost:
      return "windows-host-disable";
    case WindowsHostButtonKind::checkAgain:
      break;
  }
  return "windows-host-check-again";
}

}  // namespace

WindowsHostStep::WindowsHostStep(const SetupStepContext& context, ProviderContainer& container)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 24), context_(context), parts_(std::make_unique<Parts>()) {
  set_name("setup-windows-host-step");
  const AppTheme theme = context.theme();
  pack_start(*Gtk::make_managed<SetupStepHeading>(
                 context, "Vessa Link on Windows",
                 "This Windows PC connects to your other computers. Sign in next, then pick a Mac or Linux host to "
                 "start working."),
             Gtk::PACK_SHRINK);

  auto* card = Gtk::make_managed<SetupCard>(context.theme);
  auto* title = Gtk::make_managed<Gtk::Label>();
  setUpSetupText(*title, "Turn this PC into a host (alpha)", KitTextStyle{theme.fontFamily, 15, 600, 1.3},
                 theme.colorScheme.onSurface);
  auto* subtitle = Gtk::make_managed<Gtk::Label>();
  setUpSetupText(*subtitle, "Optional. Uses WSL 2 and Windows OpenSSH; asks for administrator approval.",
                 setupSmallStyle(theme), theme.colorScheme.onSurfaceVariant);
  parts_->header.pack_start(*title, Gtk::PACK_SHRINK);
  parts_->header.pack_start(*subtitle, Gtk::PACK_SHRINK);
  parts_->expander.set_name("windows-host-section");
  parts_->expander.set_label_widget(parts_->header);
  parts_->expander.set_label_fill(true);
  parts_->header.set_margin_start(6);
  parts_->expander.property_expanded().signal_changed().connect([this] {
    if (parts_->expander.get_expanded()) model_->expand();
  });
  card->content().pack_start(parts_->expander, Gtk::PACK_SHRINK);
  pack_start(*card, Gtk::PACK_SHRINK);

  model_ = std::make_unique<WindowsHostStepModel>(windowsHostOperations(container), [this] { rebuildBody(); });
  rebuildBody();
  show_all_children();
}

WindowsHostStep::~WindowsHostStep() = default;

void WindowsHostStep::rebuildBody() {
  const AppTheme theme = context_.theme();
  const WindowsHostSectionView view = model_->view();
  if (parts_->body) parts_->expander.remove();
  parts_->body = std::make_unique<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 10);
  Gtk::Box& body = *parts_->body;
  body.set_name("windows-host-body");
  body.set_margin_top(16);
  // Widget signals reach the model after they return: the model's change
  // rebuilds this body, the widget that signalled with it.
  const auto later = [this](std::function<void(WindowsHostStepModel&)> act) {
    Glib::signal_idle().connect_once([weak = alive_.weakRef(), act = std::move(act)] {
      if (auto* step = weak.get()) act(*step->model_);
    });
  };

  if (!view.distributions.empty()) {
    auto* hint = Gtk::make_managed<Gtk::Label>();
    setUpSetupText(*hint, "Choose a Linux environment", setupSmallStyle(theme), theme.colorScheme.onSurfaceVariant);
    body.pack_start(*hint, Gtk::PACK_SHRINK);
    auto* chooser = Gtk::make_managed<Gtk::ComboBoxText>();
    chooser->set_name("windows-host-distribution");
    chooser->get_accessible()->set_name("Choose a Linux environment");
    chooser->set_halign(Gtk::ALIGN_START);
    for (const auto& name : view.distributions) {
      chooser->append(name, name);
    }
    if (view.chosenDistribution) chooser->set_active_id(*view.chosenDistribution);
    chooser->set_sensitive(view.controlsEnabled);
    chooser->signal_changed().connect([chooser, later] {
      const std::string chosen = chooser->get_active_id();
      if (!chosen.empty()) later([chosen](WindowsHostStepModel& model) { model.chooseDistribution(chosen); });
    });
    body.pack_start(*chooser, Gtk::PACK_SHRINK);
  }
  const Argb muted = theme.colorScheme.onSurfaceVariant;
  bodyText(body, view.explanation, setupBodyStyle(theme), theme.colorScheme.onSurface, "windows-host-explanation");
  if (view.working) bodyText(body, *view.working, setupSmallStyle(theme), muted, "windows-host-working");
  if (view.environment) bodyText(body, *view.environment, setupSmallStyle(theme), muted, "windows-host-environment");
  if (view.linuxError) {
    bodyText(body, *view.linuxError, setupSmallStyle(theme), theme.colorScheme.error, "windows-host-linux-error", 4);
  }
  if (view.linuxUser) bodyText(body, *view.linuxUser, setupSmallStyle(theme), muted, "windows-host-linux-user");
  if (view.sshService) bodyText(body, *view.sshService, setupSmallStyle(theme), muted, "windows-host-ssh-service");
  if (view.error) bodyText(body, *view.error, setupSmallStyle(theme), theme.colorScheme.error, "windows-host-error", 4);

  std::vector<Gtk::Widget*> shownButtons;
  for (const WindowsHostButton& shown : view.buttons) {
    auto* button = Gtk::make_managed<AppActionButton>(
        shown.label, shown.filled ? ActionStyle::primary : ActionStyle::transparent, context_.theme);
    button->set_name(buttonName(shown.kind));
    button->set_sensitive(shown.enabled);
    button->signal_clicked().connect(
        [later, kind = shown.kind] { later([kind](WindowsHostStepModel& model) { model.press(kind); }); });
    shownButtons.push_back(button);
  }
  auto* buttons = Gtk::make_managed<CentredWrapRow>(shownButtons, 12);
  buttons->set_name("windows-host-buttons");
  buttons->set_margin_top(6);
  body.pack_start(*buttons, Gtk::PACK_SHRINK);
  if (view.restartNote) bodyText(body, *view.restartNote, setupSmallStyle(theme), muted, "windows-host-restart-note");
  parts_->expander.add(body);
  body.show_all();
}

}  // namespace vessa::ui
