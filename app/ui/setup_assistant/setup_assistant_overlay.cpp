/*
 * Shows the model's current step as a page in a stack, with dots and a label above it and a row of
 * buttons below. Each change in the model comes in through onModelChanged, which brings in a new
 * page when the step differs from the one shown and otherwise updates the view in place. Clicks
 * and the step views' callbacks go back into the model, which closes the loop. The views and the
 * frame callbacks hold plain pointers to the model and the overlay, so the destructor takes them
 * down in a fixed order.
 */
#include "ui/setup_assistant/setup_assistant_overlay.h"

#include <gdkmm/frameclock.h>
#include <glibmm/main.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "l10n/gen/app_localizations.h"
#include "state/kit/kit_paint.h"
#include "ui/kit/accessible_id.h"
#include "ui/kit/action_button.h"
#include "ui/kit/label_attributes.h"
#include "ui/kit/overlays/unified_overlay.h"
#include "ui/setup_assistant/check_steps.h"
#include "ui/setup_assistant/other_platform_steps.h"
#include "ui/setup_assistant/sign_in_step.h"
#include "ui/setup_assistant/windows_host_step.h"

namespace vessa::ui {
namespace {

constexpr double kBackdropOpacity = 0.55;
constexpr int kCardMaxWidth = 560;
constexpr int kCardMargin = 24;
constexpr int kCardPadding = 24;
constexpr double kCardRadius = 24;
constexpr double kDotHeight = 8;
constexpr double kDotWidth = 8;
constexpr double kCurrentDotWidth = 20;
constexpr double kDotGap = 6;
// In microseconds, the unit of the frame clock's times.
constexpr gint64 kDotMicros = 150'000;
// Used for both the stack's crossfade and the slide, so the two run for the same time.
constexpr guint kStepChangeMillis = 300;
// A stack 512 pixels wide starts the page about 20 pixels to the right.
constexpr double kSlideShare = 0.04;

// Fast at first, then slowing: t = 0.5 gives 1 - 0.125 = 0.875. The clamp keeps a late last frame
// from running past 1.
double easeOut(double t) { return 1 - std::pow(1 - std::clamp(t, 0.0, 1.0), 3); }

// A step's page, drawn shifted while it slides in.
class SlidingPage : public Gtk::Box {
 public:
  SlidingPage() : Gtk::Box(Gtk::ORIENTATION_VERTICAL) { set_name("setup-step-page"); }
  // Pixels to the right. It moves only the drawing, not the allocation, so a slide needs redraws
  // but no new layout.
  double offset = 0;

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
    if (offset != 0) cr->translate(offset, 0);
    return Gtk::Box::on_draw(cr);
  }
};

// The list of children is a copy, so removing from the box inside the loop does not disturb it.
// Taking a managed child out does not destroy it, hence the delete.
void clear(Gtk::Box& box) {
  for (auto* child : box.get_children()) {
    box.remove(*child);
    delete child;
  }
}

}  // namespace

// The card: rounded, on the surface colour, at most 560 wide.
class SetupAssistantOverlay::Card : public Gtk::EventBox {
 public:
  explicit Card(std::function<AppTheme()> theme) : theme_(std::move(theme)) {
    set_name("setup-assistant-card");
    setAccessibleId(*this, "setup-assistant-card");
    set_visible_window(false);
    set_app_paintable(true);
    set_halign(Gtk::ALIGN_CENTER);
    set_valign(Gtk::ALIGN_CENTER);
    set_margin_start(kCardMargin);
    set_margin_end(kCardMargin);
    set_margin_top(kCardMargin);
    set_margin_bottom(kCardMargin);
  }

 protected:
  void get_preferred_width_vfunc(int& minimum, int& natural) const override {
    Gtk::EventBox::get_preferred_width_vfunc(minimum, natural);
    // The natural width is the full 560 whatever the content wants, and the minimum is capped so
    // that it cannot exceed it. In a window 400 wide the margins leave the card 352, provided the
    // content's minimum allows it.
    minimum = std::min(minimum, kCardMaxWidth);
    natural = kCardMaxWidth;
  }
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
    const auto& scheme = theme_().colorScheme;
    // A colour of 0 counts as not set, and the plain surface colour stands in.
    const Argb fill = scheme.surfaceContainerHigh != 0 ? scheme.surfaceContainerHigh : scheme.surface;
    roundedRectangle(cr->cobj(), {0, 0, double(get_allocated_width()), double(get_allocated_height())}, kCardRadius);
    setSourceArgb(cr->cobj(), fill);
    cr->fill();
    return Gtk::EventBox::on_draw(cr);
  }

 private:
  std::function<AppTheme()> theme_;
};

SetupStepDots::SetupStepDots(std::function<AppTheme()> theme) : theme_(std::move(theme)) {
  set_name("setup-step-dots");
  set_valign(Gtk::ALIGN_CENTER);
}

SetupStepDots::~SetupStepDots() {
  if (tick_ != 0) remove_tick_callback(tick_);
}

// The change animates only between two steps of an equally long row that is on screen. Otherwise
// previous_ becomes -1, which means that no dot is shrinking, and the new state is drawn at once.
void SetupStepDots::setSteps(int count, int current) {
  if (count == count_ && current == current_) return;
  const bool animate = count == count_ && get_mapped();
  previous_ = animate ? current_ : -1;
  count_ = count;
  current_ = current;
  // Room for one long dot and the rest short: five steps need 4 * 14 + 20 = 76 pixels.
  const int width = int(std::ceil(std::max(0, count - 1) * (kDotWidth + kDotGap) + kCurrentDotWidth));
  set_size_request(width, int(kDotHeight));
  if (!animate) {
    queue_draw();
    return;
  }
  // Zero asks the next frame to set the start time. A change that comes while a tick is still
  // running thus restarts the animation on the same callback instead of adding a second one.
  startedAt_ = 0;
  if (tick_ == 0) {
    tick_ = add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>& clock) {
      const gint64 now = clock->get_frame_time();
      if (startedAt_ == 0) startedAt_ = now;
      queue_draw();
      if (now - startedAt_ < kDotMicros) return true;
      // The redraw queued above comes after this, so the last frame already shows the final
      // widths.
      previous_ = -1;
      tick_ = 0;
      return false;
    });
  }
}

double SetupStepDots::progress() const {
  // With no change under way the dots are at their final widths (1); before the first tick of a
  // change they still have the old ones (0).
  if (previous_ < 0 || startedAt_ == 0) return previous_ < 0 ? 1 : 0;
  auto clock = get_frame_clock();
  if (!clock) return 1;
  return easeOut(double(clock->get_frame_time() - startedAt_) / double(kDotMicros));
}

bool SetupStepDots::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const AppTheme theme = theme_();
  const double t = progress();
  double x = 0;
  for (int i = 0; i < count_; ++i) {
    const double target = i == current_ ? kCurrentDotWidth : kDotWidth;
    // The old dot shrinks from 20 to 8 while the new one grows from 8 to 20, so their sum stays 28
    // and the row keeps its width. At t = 0.5 both are 14 wide.
    const double from = i == previous_ ? kCurrentDotWidth : (i == current_ && previous_ >= 0 ? kDotWidth : target);
    const double width = from + (target - from) * t;
    roundedRectangle(cr->cobj(), {x, 0, width, kDotHeight}, kDotHeight / 2);
    if (i == current_) {
      setSourceArgb(cr->cobj(), theme.colorScheme.primary);
    } else {
      setSourceArgb(cr->cobj(), theme.colorScheme.onSurface, 0.2);
    }
    cr->fill();
    x += width + kDotGap;
  }
  return true;
}

// The dialogs' context is a shared copy of the caller's, or null if there is none. It is declared
// ahead of the model because the model is given it on construction.
SetupAssistantOverlay::SetupAssistantOverlay(ProviderContainer& container, const SetupStepContext& context,
                                             std::vector<SetupAssistantStep> steps)
    : container_(container),
      context_(context),
      dialogs_(context.overlay != nullptr ? std::make_shared<UnifiedOverlayContext>(*context.overlay) : nullptr),
      model_(std::make_unique<SetupAssistantModel>(container, context.l10n.l10n(), std::move(steps), dialogs_)),
      card_(std::make_unique<Card>(context.theme)),
      dots_(context.theme) {
  // The step views get this context, so a container the caller left out is filled in before the
  // first view is built.
  if (context_.container == nullptr) context_.container = &container;
  set_name("setup-assistant-overlay");
  set_visible_window(false);
  set_app_paintable(true);
  set_above_child(false);
  add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::SCROLL_MASK | Gdk::SMOOTH_SCROLL_MASK);

  const AppTheme theme = context_.theme();
  stepLabel_.set_name("setup-step-label");
  setLabelAttributes(stepLabel_, setupSmallStyle(theme), theme.colorScheme.onSurfaceVariant);
  header_.pack_start(dots_, Gtk::PACK_SHRINK);
  header_.pack_end(stepLabel_, Gtk::PACK_SHRINK);

  stack_.set_name("setup-step-body");
  stack_.set_transition_duration(kStepChangeMillis);
  // All pages share one width, while the height follows the visible page, so a short step does not
  // keep the height of a tall one.
  stack_.set_hhomogeneous(true);
  stack_.set_vhomogeneous(false);
  scroller_.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  // The card grows with the step until the window has no more room; only then does the body
  // scroll.
  scroller_.set_propagate_natural_height(true);
  scroller_.add(stack_);
  actions_.set_name("setup-actions");

  column_.set_margin_start(kCardPadding);
  column_.set_margin_end(kCardPadding);
  column_.set_margin_top(kCardPadding);
  column_.set_margin_bottom(kCardPadding);
  column_.pack_start(header_, Gtk::PACK_SHRINK);
  column_.pack_start(scroller_, Gtk::PACK_EXPAND_WIDGET);
  column_.pack_start(actions_, Gtk::PACK_SHRINK);
  card_->add(column_);
  add(*card_);

  // The outgoing page is still drawn during the crossfade, so it can be deleted only once the
  // transition has stopped.
  transition_ = stack_.property_transition_running().signal_changed().connect([this] {
    if (!stack_.get_transition_running()) dropHiddenPages();
  });
  model_->setOnChanged([this] { onModelChanged(); });
  // The first page, header and buttons are drawn by hand, as the callback reports only later
  // changes. There is nothing to fade from, so no animation.
  showStep(false);
  drawHeader();
  drawActions();
  show_all();

  firstFrame_ = signal_draw().connect(
      [this](const Cairo::RefPtr<Cairo::Context>&) {
        // Disconnecting here makes this run for the first draw only. The model is told from an
        // idle call, outside the drawing, and track_obj drops that call if the overlay is
        // destroyed before it runs.
        firstFrame_.disconnect();
        Glib::signal_idle().connect_once(sigc::track_obj([this] { model_->onFirstFrame(); }, *this));
        return false;
      },
      true);
}

// Everything that could call back into the overlay is cut off first: the draw and transition
// signals, the slide's tick and the model's change callback. Only then are the pages removed, so
// that taking them out cannot start dropHiddenPages or a redraw halfway through.
SetupAssistantOverlay::~SetupAssistantOverlay() {
  firstFrame_.disconnect();
  transition_.disconnect();
  if (slideTick_ != 0 && page_ != nullptr) page_->remove_tick_callback(slideTick_);
  model_->setOnChanged({});
  if (dialogs_) dialogs_->unmount();
  // The step views hold callbacks into the model; they go first.
  for (auto* child : stack_.get_children()) {
    stack_.remove(*child);
    delete child;
  }
}

Gtk::Widget& SetupAssistantOverlay::card() { return *card_; }

// The crossfade and the slide end on their own, not always in the same frame, so both have to be
// over.
bool SetupAssistantOverlay::changingStep() const { return stack_.get_transition_running() || slideTick_ != 0; }

bool SetupAssistantOverlay::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  cr->set_source_rgba(0, 0, 0, kBackdropOpacity);
  cr->paint();
  // The base class draws the card, so it must come after the dimming or the card would be dimmed
  // too.
  return Gtk::EventBox::on_draw(cr);
}

// The backdrop closes nothing and lets nothing through to the frame.
bool SetupAssistantOverlay::on_button_press_event(GdkEventButton*) { return true; }
bool SetupAssistantOverlay::on_button_release_event(GdkEventButton*) { return true; }
bool SetupAssistantOverlay::on_scroll_event(GdkEventScroll*) { return true; }

void SetupAssistantOverlay::onModelChanged() {
  // A different step index means a new page, animated only when the overlay is on screen. The same
  // index means that at most the step's inputs have changed.
  if (model_->step() != shownStep_) {
    showStep(get_mapped());
  } else {
    refreshBody();
  }
  drawHeader();
  drawActions();
}

void SetupAssistantOverlay::drawHeader() {
  dots_.setSteps(static_cast<int>(model_->steps().size()), model_->step());
  stepLabel_.set_text(model_->stepLabel());
}

// The row is built anew on every model change, so a button never outlives the state it was made
// from.
void SetupAssistantOverlay::drawActions() {
  clear(actions_);
  const auto row = model_->actionRow();
  auto make = [this](const SetupAssistantButton& each, const char* name) {
    auto* button = Gtk::make_managed<AppActionButton>(each.label, each.primary ? ActionStyle::primary : ActionStyle::normal,
                                                      context_.theme);
    button->set_name(name);
    button->set_sensitive(each.enabled);
    // The delayed call is tied to the button: if the row is rebuilt before it runs, the button is
    // gone and the action is dropped with it.
    button->signal_clicked().connect([this, button, action = each.action] {
      // After the click: the row is drawn again when the step changes.
      Glib::signal_idle().connect_once(sigc::track_obj([this, action] { model_->run(action); }, *button));
    });
    return button;
  };
  if (row.back) actions_.pack_start(*make(*row.back, "setup-back"), Gtk::PACK_SHRINK);
  // pack_end fills from the right edge inwards, so going backwards keeps the model's order from
  // left to right: of A and B, B is packed first and ends up rightmost.
  for (auto each = row.actions.rbegin(); each != row.actions.rend(); ++each) {
    const char* name = each->action == SetupAssistantAction::advance ? "setup-advance"
                       : each->action == SetupAssistantAction::finishFromDone ? "setup-done"
                                                                               : "setup-open-sharing-settings";
    actions_.pack_end(*make(*each, name), Gtk::PACK_SHRINK);
  }
  actions_.show_all();
}

// Lists what buildBody reads from the model for each step, and the two must stay in line: a value
// used there but missing here would change without the view being updated. Steps with no inputs
// give an empty result, which compares equal each time, so refreshBody leaves their views alone.
SetupAssistantOverlay::BodyInputs SetupAssistantOverlay::inputsOf(SetupAssistantStep kind) const {
  const auto& m = *model_;
  using Step = SetupAssistantStep;
  switch (kind) {
    case Step::secureStorage:
      return {{m.check(setup_check::secureStorage)}, {}};
    case Step::autostart:
      return {{m.check(setup_check::autostart)}, {}};
    case Step::remoteLogin:
      return {{m.check(setup_check::remoteLogin)}, {}};
    case Step::tmux:
      return {{m.check(setup_check::tmux)}, {m.installingTmux(), m.autoInstallAttempted()}};
    case Step::connect:
      return {{m.check(setup_check::remoteLogin), m.check(setup_check::tmux)},
              {m.installingTmux(), m.autoInstallAttempted()}};
    case Step::keepAvailable: {
      const auto keep = m.keepInMenuBar();
      // No value becomes -1, so that it differs from off (0) as well as from on (1).
      return {{m.check(setup_check::loginItem)}, {keep ? int(*keep) : -1}};
    }
    case Step::permissions:
      return {{m.check(setup_check::screenRecording), m.check(setup_check::accessibility),
               m.check(setup_check::fullDiskAccess)},
              {m.screenRecordingGranted()}};
    case Step::done: {
      BodyInputs inputs;
      for (const auto& each : m.checks()) inputs.checks.emplace_back(each);
      inputs.values = {m.importRecentProjects()};
      return inputs;
    }
    case Step::welcome:
    case Step::signIn:
    case Step::windowsHost:
      break;
  }
  return {};
}

// Builds the view of a step and, for the steps that can take new inputs in place, sets
// refreshView_ to do so. That function holds a plain pointer to the view just built, so it is
// reset first and must not be called once the view is deleted.
Gtk::Widget* SetupAssistantOverlay::buildBody(SetupAssistantStep kind) {
  auto* model = model_.get();
  using Step = SetupAssistantStep;
  refreshView_ = nullptr;
  switch (kind) {
    case Step::secureStorage: {
      auto* step = Gtk::make_managed<SecureStorageStep>(context_, container_, model->check(setup_check::secureStorage));
      refreshView_ = [step, model] { step->setCheck(model->check(setup_check::secureStorage)); };
      return step;
    }
    case Step::autostart: {
      auto* step = Gtk::make_managed<AutostartStep>(context_, model->check(setup_check::autostart),
                                                    [model](bool on) { model->toggleAutostart(on); });
      refreshView_ = [step, model] { step->setCheck(model->check(setup_check::autostart)); };
      return step;
    }
    case Step::remoteLogin: {
      auto* step = Gtk::make_managed<RemoteLoginStep>(context_, container_, model->check(setup_check::remoteLogin));
      refreshView_ = [step, model] { step->setCheck(model->check(setup_check::remoteLogin)); };
      return step;
    }
    case Step::tmux: {
      auto* step = Gtk::make_managed<TmuxStep>(context_, container_, model->check(setup_check::tmux),
                                               model->installingTmux(), model->autoInstallAttempted(),
                                               [model] { model->installTmux(); });
      refreshView_ = [step, model] {
        step->setInputs(model->check(setup_check::tmux), model->installingTmux(), model->autoInstallAttempted());
      };
      return step;
    }
    // From here on no refresh function is set: these views either have no inputs to follow or are
    // replaced by refreshBody when their inputs change.
    case Step::signIn:
      return Gtk::make_managed<SignInStep>(context_, container_);
    case Step::welcome:
      return Gtk::make_managed<WelcomeStep>(context_);
    case Step::windowsHost:
      return Gtk::make_managed<WindowsHostStep>(context_, container_);
    case Step::connect:
      return Gtk::make_managed<ConnectStep>(context_, model->check(setup_check::remoteLogin),
                                            model->check(setup_check::tmux), model->installingTmux(),
                                            model->autoInstallAttempted(), [model] { model->installTmux(); });
    case Step::keepAvailable:
      return Gtk::make_managed<KeepAvailableStep>(
          context_, model->check(setup_check::loginItem), model->keepInMenuBar(),
          [model](bool on) { model->toggleLoginItem(on); }, [model](bool keep) { model->toggleKeepInMenuBar(keep); });
    case Step::permissions:
      return Gtk::make_managed<PermissionsStep>(context_, container_, model->check(setup_check::screenRecording),
                                                model->check(setup_check::accessibility),
                                                model->check(setup_check::fullDiskAccess),
                                                model->screenRecordingGranted(),
                                                [model] { model->openRemoteLoginSettingsWithFeedback(); });
    case Step::done:
      return Gtk::make_managed<DoneStep>(context_, container_, model->checks(), model->importRecentProjects(),
                                         [model](bool import) { model->setImportRecentProjects(import); });
  }
  // A kind that matches no case gets an empty box, so callers can pack the result without a null
  // check.
  return Gtk::make_managed<Gtk::Box>();
}

void SetupAssistantOverlay::showStep(bool animate) {
  // Each visit of a step starts from a fresh view.
  if (slideTick_ != 0 && page_ != nullptr) page_->remove_tick_callback(slideTick_);
  // The tick belonged to the page being left. With a stale id here, changingStep would go on
  // reporting a change.
  slideTick_ = 0;
  shownStep_ = model_->step();
  const auto kind = model_->currentStep();
  auto* page = Gtk::make_managed<SlidingPage>();
  body_ = buildBody(kind);
  bodyInputs_ = inputsOf(kind);
  page->pack_start(*body_, Gtk::PACK_EXPAND_WIDGET);
  // The counter keeps the names in the stack unique even when a step is entered again while its
  // earlier page is still fading out.
  stack_.add(*page, "step-" + std::to_string(++pages_));
  // GTK makes a child the visible one only if it is itself shown, so this has to come before
  // set_visible_child.
  page->show();
  body_->show();
  // Set before the stack switches, because dropHiddenPages spares only page_ and may be called by
  // the transition signal.
  page_ = page;
  stack_.set_transition_type(animate ? Gtk::STACK_TRANSITION_TYPE_CROSSFADE : Gtk::STACK_TRANSITION_TYPE_NONE);
  stack_.set_visible_child(*page);
  // The scroll position belongs to the scroller, not the page, so a new step would otherwise open
  // as far down as the last one was left.
  scroller_.get_vadjustment()->set_value(0);
  if (animate) {
    slideIn(*page);
  } else {
    // No transition runs in this case, so the old page is dropped here instead of at its end.
    dropHiddenPages();
  }
}

void SetupAssistantOverlay::slideIn(Gtk::Widget& widget) {
  // The cast relies on being given a page made by showStep.
  auto& page = static_cast<SlidingPage&>(widget);
  // At least one pixel, also when the stack has no width yet.
  const double distance = std::max(1.0, stack_.get_allocated_width() * kSlideShare);
  page.offset = distance;
  // Held through a pointer because the callback may be copied and cannot write to its own
  // captures. Zero means the first frame has not come yet.
  auto startedAt = std::make_shared<gint64>(0);
  slideTick_ = page.add_tick_callback([this, &page, distance, startedAt](const Glib::RefPtr<Gdk::FrameClock>& clock) {
    const gint64 now = clock->get_frame_time();
    if (*startedAt == 0) *startedAt = now;
    const double t = double(now - *startedAt) / (kStepChangeMillis * 1000.0);
    // Halfway through, at 150 ms, a distance of 20 has shrunk to 20 * 0.125 = 2.5 pixels.
    page.offset = distance * (1 - easeOut(t));
    page.queue_draw();
    if (t < 1) return true;
    page.offset = 0;
    slideTick_ = 0;
    return false;
  });
}

void SetupAssistantOverlay::dropHiddenPages() {
  for (auto* child : stack_.get_children()) {
    if (child == page_) continue;
    stack_.remove(*child);
    delete child;
  }
}

void SetupAssistantOverlay::refreshBody() {
  if (page_ == nullptr) return;
  const auto kind = model_->currentStep();
  auto inputs = inputsOf(kind);
  // The model reports changes of any kind; when none concerns this step the view is left as it is,
  // with whatever state its widgets hold.
  if (bodyInputs_ && *bodyInputs_ == inputs) return;
  bodyInputs_ = std::move(inputs);
  if (refreshView_) {
    refreshView_();
    return;
  }
  // The other steps keep no state of their own: a new view shows the inputs.
  page_->remove(*body_);
  delete body_;
  // Only the body is replaced. The page stays in the stack, so no transition runs and the scroll
  // position is not reset here.
  body_ = buildBody(kind);
  page_->pack_start(*body_, Gtk::PACK_EXPAND_WIDGET);
  body_->show();
}

}  // namespace vessa::ui
