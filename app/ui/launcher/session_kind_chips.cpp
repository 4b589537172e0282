/*
 * Shows a heading over a row of session-kind chips that scrolls sideways and can be worked by
 * keyboard. The model decides which chips there are and asks, through hooks, for a rebuild, a
 * centring or a hint; the view sends it taps, arrow steps and its width. A chosen kind goes out
 * through onSelected_, and the row marks the kind held in the model's inputs. Centring runs as a
 * glide on a tick callback, which the destructor has to remove.
 */
#include "ui/launcher/session_kind_chips.h"

#include <atk/atk.h>
#include <gdk/gdkkeysyms.h>
#include <gtkmm/window.h>

#include <cmath>

#include "core/async/event_loop.h"
#include "domain/kit/animation_curves.h"
#include "l10n/gen/app_localizations.h"
#include "state/session_cards/card_shell_painter.h"
#include "ui/agent_cli/agent_brand_icon.h"
#include "ui/kit/accessible_id.h"
#include "ui/kit/frame_end.h"
#include "ui/kit/label_attributes.h"
#include "ui/kit/segmented_control.h"
#include "ui/kit/sideways_scroller.h"

namespace vessa::ui {
namespace {

constexpr int kHeadingGap = 6;
constexpr int kBandHeight = 40;
constexpr double kHeadingSize = 14;
constexpr double kHeadingLineHeight = 1.4;

}  // namespace

LauncherAppIcon::LauncherAppIcon(SessionKindChipMark mark, AgentKind agent, std::optional<PiFlavor> piFlavor,
                                 std::function<AppTheme()> theme)
    : mark_(mark), agent_(agent), piFlavor_(piFlavor), theme_(std::move(theme)) {
  const int size = static_cast<int>(kAppIconBadgeSize);
  set_size_request(size, size);
  set_halign(Gtk::ALIGN_CENTER);
  set_valign(Gtk::ALIGN_CENTER);
  // The chip's label already says what the icon shows, so assistive technology is told to skip the
  // icon.
  atk_object_set_role(gtk_widget_get_accessible(GTK_WIDGET(gobj())), ATK_ROLE_REDUNDANT_OBJECT);
}

bool LauncherAppIcon::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const auto& pictures = shippedBrandPictures();
  paintAppIconBadge(
      cr->cobj(),
      [&](cairo_t* icon, double size) {
        // The agent and Pi flavour matter only for the agent mark; the other two have a fixed
        // picture.
        switch (mark_) {
          case SessionKindChipMark::deepseek: paintBrandMark(icon, BrandMark::deepseek, size, pictures); break;
          case SessionKindChipMark::zai: paintBrandMark(icon, BrandMark::zai, size, pictures); break;
          case SessionKindChipMark::agent:
            paintAgentBrandIcon(icon, brandIconChoice(agent_, std::nullopt, std::nullopt, piFlavor_), size, pictures);
            break;
        }
      },
      false, theme_().colorScheme);
  return true;
}

// The model is made before the segmented control, since both the segments and the first selection
// are read from it. The first rebuild() waits until the control exists.
SessionKindChips::SessionKindChips(std::shared_ptr<const AppLocalizations> texts, SessionKindChipsInputs inputs,
                                   std::function<void(NewSessionKind)> onSelected, SessionKindChipsTrailing trailing,
                                   std::function<AppTheme()> theme)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, kHeadingGap),
      onSelected_(std::move(onSelected)),
      trailing_(std::move(trailing)),
      theme_(std::move(theme)) {
  set_name("new-session-kind-chips");
  const auto look = theme_();
  heading_.set_text(std::string(texts->sessionStartAgentChat()));
  heading_.set_halign(Gtk::ALIGN_CENTER);
  heading_.set_justify(Gtk::JUSTIFY_CENTER);
  heading_.set_line_wrap(false);
  heading_.set_single_line_mode(true);
  heading_.set_size_request(-1, static_cast<int>(std::ceil(kHeadingSize * kHeadingLineHeight)));
  setLabelAttributes(heading_, {look.fontFamily, kHeadingSize, 500, kHeadingLineHeight},
                     withOpacity(look.colorScheme.onSurfaceVariant, 0.72));
  pack_start(heading_, Gtk::PACK_SHRINK);

  SessionKindChipsModel::Hooks hooks;
  // A step asked for after the view has gone is dropped. The other hooks can hold this directly,
  // because the view owns the model and destroys it first.
  hooks.afterFrame = [weak = weak_.weakRef()](std::function<void()> step) {
    if (auto* self = weak.get()) afterNextFrame(*self, std::move(step));
  };
  hooks.changed = [this] { rebuild(); };
  hooks.centre = [this] { centre(); };
  hooks.showHint = [this](NewSessionKind kind) { showHint(kind); };
  model_ = std::make_unique<SessionKindChipsModel>(std::move(texts), std::move(inputs), std::move(hooks));

  segments_ = Gtk::make_managed<AppSegmentedControl>(
      segmentsOf(model_->chips()), std::string(newSessionKindName(model_->inputs().selected)),
      [this](const std::string& value) {
        const auto kind = newSessionKindNamed(value);
        if (!kind) return;
        // The model decides whether a tap counts as a choice; when it returns nothing, nobody is
        // told.
        if (const auto reported = model_->tap(*kind); reported && onSelected_) onSelected_(*reported);
      },
      theme_);
  segments_->set_halign(Gtk::ALIGN_CENTER);
  // Left and Right move the selection along the row, as in a radio group;
  // the focus follows it.
  signal_key_press_event().connect(
      [this](GdkEventKey* event) {
        // The handler is connected ahead of the default one, so it gets the arrows before GTK uses
        // them to move the focus.
        const int step = event->keyval == GDK_KEY_Left || event->keyval == GDK_KEY_KP_Left     ? -1
                         : event->keyval == GDK_KEY_Right || event->keyval == GDK_KEY_KP_Right ? 1
                                                                                               : 0;
        // With Ctrl, Alt or Shift held, the arrows are left to other handlers.
        if (step == 0 || (event->state & (GDK_CONTROL_MASK | GDK_MOD1_MASK | GDK_SHIFT_MASK)) != 0) return false;
        const auto next = model_->neighbour(step);
        // With no neighbour on that side the key is still taken, so the focus does not leave the
        // row.
        if (!next) return true;
        if (onSelected_) onSelected_(*next);
        return true;
      },
      false);
  scroller_ = Gtk::make_managed<SidewaysScroller>(withOpacity(look.colorScheme.onSurface, 0.35));
  scroller_->set_size_request(-1, kBandHeight);
  scroller_->add(*segments_);
  pack_start(*scroller_, Gtk::PACK_SHRINK);
  // The control already has its segments; this pass puts names and accessible ids on their
  // widgets.
  rebuild();
  show_all();
}

SessionKindChips::~SessionKindChips() {
  // Done first, so that the frame hook finds no view from here on.
  weak_.invalidate();
  // The model's timers and frame steps go before the views they touch.
  model_.reset();
  // The tick callback holds this. Once the GTK object is gone there is nothing left to remove it
  // from.
  if (glideTick_ != 0 && gobj() != nullptr) remove_tick_callback(glideTick_);
}

void SessionKindChips::setInputs(SessionKindChipsInputs inputs) { model_->setInputs(std::move(inputs)); }

void SessionKindChips::setTrailing(SessionKindChipsTrailing trailing) {
  trailing_ = std::move(trailing);
  // The trailing builders are no part of the model's inputs, so the model would not ask for this
  // rebuild.
  rebuild();
}

std::vector<AppSegmentedSegment> SessionKindChips::segmentsOf(const std::vector<SessionKindChip>& chips) {
  // The key changes only when the model counts a new hint; rebuilds in between keep the one in
  // use.
  if (model_->hintGeneration() != hintGeneration_) {
    hintGeneration_ = model_->hintGeneration();
    // A fresh key per hint: a replaced chip never shows an older one.
    hintKey_ = TooltipKey();
  }
  std::vector<AppSegmentedSegment> segments;
  for (const auto& chip : chips) {
    AppSegmentedSegment segment{.value = std::string(newSessionKindName(chip.kind)), .label = chip.label};
    segment.leading = [mark = chip.mark, agent = chip.agent, flavor = chip.piFlavor, theme = theme_] {
      return Gtk::make_managed<LauncherAppIcon>(mark, agent, flavor, theme);
    };
    if (chip.takesTrailing) {
      // Claude and Codex have a builder each; any other chip that takes a trailing part gets the
      // Pi one.
      const auto& builder = chip.kind == NewSessionKind::claude  ? trailing_.claude
                            : chip.kind == NewSessionKind::codex ? trailing_.codex
                                                                 : trailing_.pi;
      if (builder) segment.trailingBuilder = builder;
    }
    if (chip.hint) {
      segment.tooltip = chip.hint;
      segment.tooltipKey = hintKey_;
    }
    // Kept across rebuilds, so the focus stays on a chip chosen by keyboard.
    segment.key = segment.value;
    segment.globalKey = chip.key;
    segments.push_back(std::move(segment));
  }
  return segments;
}

// Runs when the model reports a change and when the trailing parts are replaced. Names and ids are
// set again each time, as the control may have made new segment widgets.
void SessionKindChips::rebuild() {
  const auto chips = model_->chips();
  // The row lays its chips out again; the keyboard stays on the selection.
  auto* window = dynamic_cast<Gtk::Window*>(get_toplevel());
  // Read before setSegments(), which may remove the focused widget.
  auto* focused = window != nullptr ? window->get_focus() : nullptr;
  const bool hadFocus = focused != nullptr && (focused == segments_ || focused->is_ancestor(*segments_));
  segments_->setSegments(segmentsOf(chips));
  segments_->setSelected(std::string(newSessionKindName(model_->inputs().selected)));
  for (const auto& chip : chips) {
    if (auto* segment = segments_->segmentWithGlobalKey(chip.key)) {
      segment->set_name(chip.key);
      setAccessibleId(*segment, chip.key);
    }
  }
  // Only a focus that was already in the row is moved, so a rebuild does not pull it away from
  // another part of the window. This is also how the focus follows an arrow key to the new
  // selection.
  if (hadFocus) {
    if (auto* selected = segments_->segmentWithGlobalKey(sessionKindChipKey(model_->inputs().selected))) {
      selected->grab_focus();
    }
  }
}

void SessionKindChips::on_size_allocate(Gtk::Allocation& allocation) {
  Gtk::Box::on_size_allocate(allocation);
  // The width goes to the model after the children have been laid out, so their positions are
  // current if it asks for a centring.
  model_->laidOut(allocation.get_width());
}

// The offset a running glide is heading for, or none while the row is at rest.
std::optional<double> SessionKindChips::centringTarget() const {
  if (!glide_) return std::nullopt;
  return glide_->to;
}

// Starts a glide that brings the selected chip towards the middle of the row. It does nothing
// while the row is unmapped or the chip has no real size yet; GTK reports a width of 1 before the
// first layout.
void SessionKindChips::centre() {
  if (!get_mapped()) return;
  auto* chip = segments_->segmentWithGlobalKey(sessionKindChipKey(model_->inputs().selected));
  if (chip == nullptr || chip->get_allocated_width() <= 1) return;
  int x = 0, y = 0;
  if (!chip->translate_coordinates(*scroller_, 0, 0, x, y)) return;
  const double current = scroller_->offset();
  // x is measured from the scroller's visible edge, so the offset is added to get the place in the
  // row: a chip seen at 50 with the row scrolled by 120 lies at 170. The limits 0 and maxOffset()
  // go along with it.
  const auto target = centredChipOffset(x + current, chip->get_allocated_width(), scroller_->viewWidth(), 0,
                                        scroller_->maxOffset(), current);
  if (!target) return;
  // Starts from the present offset, so a new target in mid-glide takes over without a jump.
  glide_ = Glide{current, *target, EventLoop::current().clock().monotonicNow()};
  // A tick already running reads glide_ afresh on each frame, so a second one is not needed.
  if (glideTick_ != 0) return;
  glideTick_ = addLoopClockTick(*this, [this](MonoTime now) {
    if (!glide_) {
      glideTick_ = 0;
      return false;
    }
    // Capped at 1, so a late frame, say at 1.3 times the duration, lands on the target instead of
    // running past it.
    const double t = std::min(1.0, static_cast<double>((now - glide_->start).count()) /
                                        static_cast<double>(Duration(kCentringDuration).count()));
    scroller_->setOffset(glide_->from + (glide_->to - glide_->from) * easeOutCubic(t));
    if (t < 1) return true;
    glide_.reset();
    // Returning false ends the tick callback, so its id is cleared along with it. Otherwise the
    // next centre() would start no tick, and the destructor would remove one that has ended.
    glideTick_ = 0;
    return false;
  });
}

void SessionKindChips::showHint(NewSessionKind kind) {
  // segmentsOf() uses the kind's name as both the value and the key of its segment, so the name is
  // enough to find the chip.
  segments_->showTooltip(std::string(newSessionKindName(kind)));
}

}  // namespace vessa::ui
