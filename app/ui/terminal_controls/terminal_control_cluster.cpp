/*
 * Shows a row of round controls for the current terminal and turns taps, holds and drags on them
 * into calls on the model. The public class only forwards to Impl, which owns the model and the
 * widgets. Input goes from a CircleControl through its handlers to the model; the model's change
 * callback then runs sync(), which copies the new layout to the circles, the attachment band and
 * the floating label. Morph, spinner and label fade each run on a frame tick that exists only
 * while needed and is removed before its owner goes.
 */
#include "ui/terminal_controls/terminal_control_cluster.h"

#include <gtkmm/adjustment.h>
#include <gtkmm/clipboard.h>
#include <gtkmm/gesturelongpress.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>

#include "core/async/event_loop.h"
#include "domain/kit/animation_curves.h"
#include "domain/terminal_controls/terminal_control_bar.h"
#include "domain/terminal_controls/terminal_control_morph.h"
#include "l10n/gen/app_localizations.h"
#include "state/kit/kit_paint.h"
#include "state/kit/pulse/pulse_painter.h"
#include "state/terminal/open_tabs.h"
#include "theme/status_colors.h"
#include "ui/composer/attachments/composer_attachment_strip.h"
#include "ui/files/file_upload_picker.h"
#include "ui/kit/accessible_id.h"
#include "ui/kit/frame_end.h"
#include "ui/kit/horizontal_pointer_scroll.h"
#include "ui/voice_input/voice_input_button.h"

namespace vessa::ui {
namespace {

// The shared sizes are floating point, while GTK size requests and margins take whole pixels.
constexpr int kBarHeight = static_cast<int>(kTerminalControlBarHeight);
constexpr int kControlSize = static_cast<int>(kTerminalControlSize);
constexpr int kGap = static_cast<int>(kTerminalControlGap);
constexpr int kBandHeight = 84;
constexpr double kIconSize = 22;
constexpr double kGlyphSize = 13;
constexpr double kSpinnerSize = 20;
constexpr double kSpinnerPeriodSeconds = 1.2;
constexpr double kSquareCorner = 12;
constexpr double kLabelTextSize = 10;
constexpr double kLabelCorner = 10;
constexpr double kLabelPaddingX = 8;
constexpr double kLabelPaddingY = 4;
// The label's lower edge stands this far above the control's lower edge.
constexpr double kLabelLift = 46;
constexpr double kLabelFadeSeconds = 0.18;
// Moving this far with the button down is a drag of the strip, not a tap.
constexpr double kTapSlop = 6;

// The order here is the order in the row. Dictation is absent because it has a widget of its own,
// which the Impl constructor inserts just before send.
constexpr TerminalControlKind kCircleKinds[] = {
    TerminalControlKind::esc,   TerminalControlKind::offset,  TerminalControlKind::inputAssist,
    TerminalControlKind::paste, TerminalControlKind::upload,  TerminalControlKind::newLine,
    TerminalControlKind::clear, TerminalControlKind::send};

double seconds(Duration duration) { return std::chrono::duration<double>(duration).count(); }

// Sets colour, width, caps and joins together, so an icon can call it again midway to change the
// width for its next stroke.
void strokeStyle(cairo_t* cr, Argb color, double width = 2) {
  setSourceArgb(cr, color);
  cairo_set_line_width(cr, width);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
}

// Icons the kit's icon font lacks, drawn in a 22 × 22 box at the origin.
void paintClipboard(cairo_t* cr, Argb color) {
  strokeStyle(cr, color);
  roundedRectangle(cr, {4, 4, 14, 16}, 2);
  cairo_stroke(cr);
  setSourceArgb(cr, color);
  roundedRectangle(cr, {7.5, 2, 7, 4}, 1.5);
  cairo_fill(cr);
  // Thinner than the outline, so the two text lines stay apart inside the board.
  strokeStyle(cr, color, 1.6);
  for (const double y : {11.0, 15.0}) {
    cairo_move_to(cr, 8, y);
    cairo_line_to(cr, 14, y);
  }
  cairo_stroke(cr);
}

// An arrow rising out of a tray that is open at the top, all stroked as one path.
void paintUpload(cairo_t* cr, Argb color) {
  strokeStyle(cr, color);
  cairo_move_to(cr, 11, 15);
  cairo_line_to(cr, 11, 4);
  cairo_move_to(cr, 6.5, 8.5);
  cairo_line_to(cr, 11, 4);
  cairo_line_to(cr, 15.5, 8.5);
  cairo_move_to(cr, 4, 14);
  cairo_line_to(cr, 4, 18);
  cairo_line_to(cr, 18, 18);
  cairo_line_to(cr, 18, 14);
  cairo_stroke(cr);
}

void paintOffset(cairo_t* cr, Argb color) {
  strokeStyle(cr, color);
  cairo_move_to(cr, 4, 4);
  cairo_line_to(cr, 18, 4);
  cairo_move_to(cr, 11, 7);
  cairo_line_to(cr, 11, 18);
  cairo_move_to(cr, 7, 14);
  cairo_line_to(cr, 11, 18);
  cairo_line_to(cr, 15, 14);
  cairo_stroke(cr);
}

void paintClear(cairo_t* cr, Argb color) {
  strokeStyle(cr, color);
  cairo_move_to(cr, 8, 5);
  cairo_line_to(cr, 19, 5);
  cairo_line_to(cr, 19, 17);
  cairo_line_to(cr, 8, 17);
  cairo_line_to(cr, 3, 11);
  // Closes the outline from the left tip at (3, 11) back to (8, 5); the cross that follows is
  // separate subpaths of the same stroke.
  cairo_close_path(cr);
  cairo_move_to(cr, 11, 8.5);
  cairo_line_to(cr, 16, 13.5);
  cairo_move_to(cr, 16, 8.5);
  cairo_line_to(cr, 11, 13.5);
  cairo_stroke(cr);
}

// The keyboard glyph, smaller and raised, over a downward chevron.
void paintHideKeyboard(cairo_t* cr, Argb color) {
  auto keyboard = KitText::icon(cr, KitIcon::keyboard, 17);
  keyboard.paint(cr, 11 - keyboard.width() / 2, 8 - keyboard.height() / 2, color);
  strokeStyle(cr, color, 1.8);
  cairo_move_to(cr, 8, 17);
  cairo_line_to(cr, 11, 20);
  cairo_line_to(cr, 14, 17);
  cairo_stroke(cr);
}

// Centres the glyph in the icon box by its measured size. The caller must already have moved the
// origin to the box's top left corner.
void paintFontIcon(cairo_t* cr, KitIcon icon, Argb color) {
  auto glyph = KitText::icon(cr, icon, kIconSize);
  glyph.paint(cr, (kIconSize - glyph.width()) / 2, (kIconSize - glyph.height()) / 2, color);
}

// One 40 × 40 control: a circle that turns into a rounded square while
// active, with an icon or the "esc" glyph, or a spinner while busy.
class CircleControl : public Gtk::DrawingArea {
 public:
  struct Handlers {
    std::function<void()> onTap;
    std::function<void()> onHoldStart;
    std::function<void(double dy)> onHoldMove;
    std::function<void()> onHoldEnd;
  };

  // The theme comes as a function that on_draw calls each time, so a redraw is enough to pick up a
  // changed theme.
  CircleControl(TerminalControlKind kind, std::function<AppTheme()> theme, Handlers handlers)
      : kind_(kind), theme_(std::move(theme)), handlers_(std::move(handlers)) {
    set_size_request(kControlSize, kControlSize);
    set_halign(Gtk::ALIGN_CENTER);
    set_valign(Gtk::ALIGN_CENTER);
    set_can_focus(false);
    add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::BUTTON1_MOTION_MASK);
    get_accessible()->set_role(Atk::ROLE_PUSH_BUTTON);
    // Only kinds with a hold handler get the gesture. For the others held_ stays false and a long
    // press still ends as a tap.
    if (handlers_.onHoldStart) {
      hold_ = Gtk::GestureLongPress::create(*this);
      hold_->set_propagation_phase(Gtk::PHASE_CAPTURE);
      hold_->signal_pressed().connect([this](double, double) {
        // The press handler sets pressY_ and a drag beyond the slop clears it, so a finger that is
        // already scrolling the strip cannot begin a hold.
        if (!pressY_ || busy_) return;
        held_ = true;
        handlers_.onHoldStart();
      });
    }
  }
  ~CircleControl() override {
    // A container may have destroyed the widget underneath already.
    if (gobj() == nullptr) return;
    // Both callbacks capture this, so they must be gone before the members they read.
    if (morphTick_ != 0) remove_tick_callback(morphTick_);
    if (spinTick_ != 0) remove_tick_callback(spinTick_);
  }

  // Takes over one entry of the model's layout. The tooltip doubles as the accessible name, and
  // both are touched only when the text changes. The final redraw covers changes that start no
  // tick, such as muted.
  void update(const TerminalControl& control, bool muted) {
    if (control.tooltip != tooltip_) {
      tooltip_ = control.tooltip;
      set_tooltip_text(tooltip_);
      get_accessible()->set_name(tooltip_);
    }
    muted_ = muted;
    setBusy(control.busy);
    setActive(control.active);
    queue_draw();
  }

 protected:
  // Remembers where the press began, in screen coordinates, which stay valid when the control
  // itself moves with the scrolling strip. The extra events GTK sends for double and triple clicks
  // are skipped. Returning false lets the press travel on to the parent widgets.
  bool on_button_press_event(GdkEventButton* event) override {
    if (event->button != 1 || event->type != GDK_BUTTON_PRESS) return false;
    pressY_ = event->y_root;
    pressX_ = event->x_root;
    held_ = false;
    return false;
  }
  bool on_motion_notify_event(GdkEventMotion* event) override {
    if (!pressY_) return false;
    // During a hold the handler gets the whole distance from the press point, not the step since
    // the last event: pressed at 500 and now at 470 gives -30. Returning true keeps the parents
    // from acting on the same movement.
    if (held_) {
      if (handlers_.onHoldMove) handlers_.onHoldMove(event->y_root - *pressY_);
      return true;
    }
    // Each axis is checked alone: 6 pixels sideways is still a tap, 7 is not. Clearing pressY_
    // cancels both the tap on release and a hold that has not started.
    if (std::abs(event->x_root - pressX_) > kTapSlop || std::abs(event->y_root - *pressY_) > kTapSlop) {
      pressY_.reset();
    }
    return false;
  }
  bool on_button_release_event(GdkEventButton* event) override {
    if (event->button != 1 || !pressY_) return false;
    pressY_.reset();
    // A hold never ends as a tap, even for a kind without an onHoldEnd handler.
    if (held_) {
      held_ = false;
      if (handlers_.onHoldEnd) handlers_.onHoldEnd();
      return true;
    }
    // A busy control swallows the tap.
    if (!busy_ && handlers_.onTap) handlers_.onTap();
    return false;
  }
  // Jumps to the final shape, so a control hidden in mid-morph does not come back half changed.
  void on_unmap() override {
    Gtk::DrawingArea::on_unmap();
    morph_.settle(active_ ? 1 : 0);
  }

  bool on_draw(const Cairo::RefPtr<Cairo::Context>& context) override {
    cairo_t* cr = context->cobj();
    const auto theme = theme_();
    const auto& scheme = theme.colorScheme;
    const double m = morph_.shown();
    Argb face = lerpColor(scheme.primaryContainer, scheme.primary, m);
    Argb ink = lerpColor(scheme.onPrimaryContainer, scheme.onPrimary, m);
    // Muting replaces both colours whatever the morph says; the corner radius below still follows
    // it.
    if (muted_) {
      face = scheme.surfaceContainerHighest;
      ink = scheme.onSurfaceVariant;
    }
    const double size = kControlSize;
    // The allocation can be larger than the control, so the square is centred in it.
    const double x = (get_allocated_width() - size) / 2, y = (get_allocated_height() - size) / 2;
    // Goes from half the size to kSquareCorner: with a 40 pixel control the radius is 20 at m = 0,
    // 16 at 0.5 and 12 at 1.
    const double radius = size / 2 + (kSquareCorner - size / 2) * m;
    roundedRectangle(cr, {x, y, size, size}, radius);
    setSourceArgb(cr, face);
    cairo_fill(cr);

    const double cx = x + size / 2, cy = y + size / 2;
    if (busy_) {
      // The phase follows elapsed time, not the number of frames, so dropped frames do not slow
      // the spinner. After 3.0 s the remainder is 0.6 s, which gives a phase of 0.5.
      const double phase =
          std::fmod(seconds(EventLoop::current().clock().monotonicNow() - busySince_), kSpinnerPeriodSeconds) /
          kSpinnerPeriodSeconds;
      cairo_save(cr);
      cairo_translate(cr, cx - kSpinnerSize / 2, cy - kSpinnerSize / 2);
      paintPulseSpinner(cr, kSpinnerSize, ink, phase);
      cairo_restore(cr);
      return true;
    }
    // Drawn as text in the theme's font, hence outside the icon box and the switch below.
    if (kind_ == TerminalControlKind::esc) {
      KitText glyph(cr, "esc", {.family = theme.fontFamily, .size = kGlyphSize, .weight = 600});
      glyph.paint(cr, cx - glyph.width() / 2, cy - glyph.height() / 2, ink);
      return true;
    }
    cairo_save(cr);
    cairo_translate(cr, cx - kIconSize / 2, cy - kIconSize / 2);
    switch (kind_) {
      case TerminalControlKind::offset: paintOffset(cr, ink); break;
      case TerminalControlKind::inputAssist:
        if (active_) {
          paintHideKeyboard(cr, ink);
        } else {
          paintFontIcon(cr, KitIcon::keyboard, ink);
        }
        break;
      case TerminalControlKind::paste: paintClipboard(cr, ink); break;
      case TerminalControlKind::upload: paintUpload(cr, ink); break;
      case TerminalControlKind::newLine: paintFontIcon(cr, KitIcon::keyboardReturn, ink); break;
      case TerminalControlKind::clear: paintClear(cr, ink); break;
      case TerminalControlKind::send: paintFontIcon(cr, KitIcon::arrowUpward, ink); break;
      // Esc has returned above and dictation is never built as a CircleControl. Without a default
      // label, a compiler that checks enum switches can report a kind that has no case.
      case TerminalControlKind::esc:
      case TerminalControlKind::dictation: break;
    }
    cairo_restore(cr);
    return true;
  }

 private:
  // Does nothing when the state is unchanged and the morph is either under way or finished. A
  // running tick reads active_ on every frame, so a change in mid-morph turns that tick around and
  // needs no second one.
  void setActive(bool active) {
    if (active == active_ && (morphTick_ != 0 || morph_.settled(active ? 1 : 0))) return;
    active_ = active;
    // Nobody sees an unmapped control, so it takes the final shape at once.
    if (!get_mapped()) {
      morph_.settle(active ? 1 : 0);
      return;
    }
    if (morphTick_ != 0) return;
    lastStep_ = EventLoop::current().clock().monotonicNow();
    morphTick_ = addLoopClockTick(*this, [this](MonoTime now) {
      // A frame counts for at most 0.05 s: after a 0.3 s stall the morph goes on from where it was
      // and does not jump ahead.
      morph_.step(active_ ? 1 : 0, std::min(0.05, seconds(now - lastStep_)));
      lastStep_ = now;
      queue_draw();
      if (!morph_.settled(active_ ? 1 : 0)) return true;
      morph_.settle(active_ ? 1 : 0);
      // Returning false removes the tick, so its id must be cleared here; otherwise setActive()
      // would take it for a running one and start no other.
      morphTick_ = 0;
      return false;
    });
  }
  // Repeating the same state leaves the tick and busySince_ alone, so model updates during an
  // upload do not restart the spinner. A new busy period starts at phase 0.
  void setBusy(bool busy) {
    if (busy == busy_) return;
    busy_ = busy;
    if (!busy_) {
      if (spinTick_ != 0) remove_tick_callback(spinTick_);
      spinTick_ = 0;
      return;
    }
    busySince_ = EventLoop::current().clock().monotonicNow();
    // Only asks for redraws, as on_draw works out the phase. It runs until setBusy(false) removes
    // it.
    spinTick_ = addLoopClockTick(*this, [this](MonoTime) {
      queue_draw();
      return true;
    });
  }

  TerminalControlKind kind_;
  std::function<AppTheme()> theme_;
  Handlers handlers_;
  // Null for kinds without a hold. This reference keeps the gesture alive, since a GTK 3 widget
  // does not own its gestures.
  Glib::RefPtr<Gtk::GestureLongPress> hold_;
  std::string tooltip_;
  bool active_ = false;
  bool busy_ = false;
  bool muted_ = false;
  TerminalControlMorph morph_;
  MonoTime lastStep_{};
  MonoTime busySince_{};
  // For both tick ids, 0 means that no callback is installed.
  guint morphTick_ = 0;
  guint spinTick_ = 0;
  // Holds a value only while the press can still become a tap or a hold, or is one.
  std::optional<double> pressY_;
  double pressX_ = 0;
  bool held_ = false;
};

}  // namespace

// The bar draws the floating offset label over its controls, up to 48
// pixels outside itself: its clip reaches that far.
class TerminalControlBarStrip : public Gtk::Box {
 public:
  explicit TerminalControlBarStrip(std::function<void(cairo_t*)> paintOver)
      : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL), paintOver_(std::move(paintOver)) {
    set_size_request(-1, kBarHeight);
  }

 protected:
  // The clip must be set after the base class call, which sets its own. With a 52 pixel bar and 48
  // of overflow it starts 48 above the bar and is 148 high; without it the label would be cut off
  // at the bar's edge.
  void on_size_allocate(Gtk::Allocation& allocation) override {
    Gtk::Box::on_size_allocate(allocation);
    Gtk::Allocation clip = allocation;
    clip.set_y(allocation.get_y() - static_cast<int>(kTerminalControlOverflow));
    clip.set_height(allocation.get_height() + 2 * static_cast<int>(kTerminalControlOverflow));
    set_clip(clip);
  }
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
    // The children are drawn first, so the label lies over the controls.
    Gtk::Box::on_draw(cr);
    paintOver_(cr->cobj());
    return false;
  }

 private:
  std::function<void(cairo_t*)> paintOver_;
};

// Owns the model, the band with its tiles, and the strip. State flows one way: widgets call the
// model, and only sync() changes what they show.
class TerminalControlCluster::Impl {
 public:
  Impl(TerminalControlCluster& owner, ProviderContainer& container, UnifiedOverlay& overlay,
       std::shared_ptr<const AppLocalizations> texts, std::function<AppTheme()> theme,
       TerminalControlClusterInputs inputs, TerminalControlClusterPlatform given)
      : owner_(owner),
        container_(container),
        texts_(texts),
        theme_(std::move(theme)),
        model_(container, texts, std::move(inputs), withDesktopDefaults(std::move(given))),
        strip_([this](cairo_t* cr) { paintLabel(cr); }) {
    band_.set_size_request(-1, kBandHeight);
    bandRow_.set_spacing(kGap);
    bandRow_.set_halign(Gtk::ALIGN_CENTER);
    bandRow_.set_margin_start(8);
    bandRow_.set_margin_end(8);
    bandRow_.set_margin_top(6);
    bandRow_.set_margin_bottom(6);
    auto* bandScroll = Gtk::make_managed<HorizontalPointerScroll>(bandRow_);
    bandScroll->hideScrollbar();
    band_.pack_start(*bandScroll, Gtk::PACK_EXPAND_WIDGET);
    // Keeps a show_all() on an ancestor from revealing an empty band; syncBand() sets its
    // visibility.
    band_.set_no_show_all(true);
    owner_.pack_start(band_, Gtk::PACK_SHRINK);

    row_.set_spacing(kGap);
    row_.set_halign(Gtk::ALIGN_CENTER);
    row_.set_valign(Gtk::ALIGN_CENTER);
    // With the side padding the row centres exactly while it is narrower
    // than the bar less 16, and scrolls otherwise.
    row_.set_margin_start(static_cast<int>(kTerminalControlRowPadding));
    row_.set_margin_end(static_cast<int>(kTerminalControlRowPadding));
    for (const auto kind : kCircleKinds) {
      if (kind == TerminalControlKind::send) addVoiceButton(overlay);
      auto* control = Gtk::make_managed<CircleControl>(kind, theme_, handlersFor(kind));
      if (kind == TerminalControlKind::send) {
        control->set_name("terminal-send-input");
        setAccessibleId(*control, "terminal-send-input");
      }
      // The show_all() on the scroller below must not reveal controls that the layout leaves out.
      control->set_no_show_all(true);
      // A plain pointer: the control is managed and belongs to the row.
      circles_[kind] = control;
      row_.pack_start(*control, Gtk::PACK_SHRINK);
    }
    scroller_ = Gtk::make_managed<HorizontalPointerScroll>(row_);
    scroller_->hideScrollbar();
    // A new set of controls starts scrolled to its Send end.
    scroller_->adjustment()->signal_changed().connect([this] {
      auto adjustment = scroller_->adjustment();
      adjustment->set_value(adjustment->get_upper() - adjustment->get_page_size());
    });
    strip_.pack_start(*scroller_, Gtk::PACK_EXPAND_WIDGET);
    owner_.pack_start(strip_, Gtk::PACK_SHRINK);
    row_.show();
    scroller_->show_all();
    strip_.show();

    // The callback covers later changes; the direct call shows the layout the model already has.
    model_.setOnChanged([this] { sync(); });
    sync();
  }
  // The tick and the model's callback both capture this. The widgets are destroyed before model_,
  // so a change reported during teardown would otherwise reach sync() with dead widgets.
  ~Impl() {
    if (labelTick_ != 0 && strip_.gobj() != nullptr) strip_.remove_tick_callback(labelTick_);
    model_.setOnChanged(nullptr);
  }

  TerminalControlClusterModel& model() { return model_; }
  Gtk::Widget* control(TerminalControlKind kind) {
    Gtk::Widget* widget = kind == TerminalControlKind::dictation ? static_cast<Gtk::Widget*>(voiceButton_)
                                                                   : circles_.at(kind);
    // The circles keep their last visibility when the whole cluster is hidden, so the model has to
    // be asked as well.
    return widget != nullptr && widget->get_visible() && model_.shown() ? widget : nullptr;
  }
  Gtk::Widget& strip() { return strip_; }
  HorizontalPointerScroll& scroller() { return *scroller_; }
  double labelOpacity() const { return labelOpacity_; }

 private:
  // Fills in only the functions the caller left empty. It runs while model_ is being initialised,
  // so it merely captures this; the display, the texts and the container are used when a function
  // is called.
  TerminalControlClusterPlatform withDesktopDefaults(TerminalControlClusterPlatform given) {
    if (!given.readClipboardImage) {
      given.readClipboardImage = [this] { return readPlatformClipboardImage(container_); };
    }
    if (!given.readClipboardText) {
      given.readClipboardText = [this] {
        return readDisplayClipboardText(Gtk::Clipboard::get_for_display(owner_.get_display(), GDK_SELECTION_CLIPBOARD));
      };
    }
    if (!given.pickFiles) {
      given.pickFiles = [this] { return pickFilesForUpload(owner_, std::string(texts_->filesUpload())); };
    }
    return given;
  }

  // Every kind taps through to the model. Offset also reports the drag during a hold, while
  // inputAssist reports only the start, so releasing it does nothing more.
  CircleControl::Handlers handlersFor(TerminalControlKind kind) {
    CircleControl::Handlers handlers{.onTap = [this, kind] { model_.tap(kind); }};
    if (kind == TerminalControlKind::offset) {
      handlers.onHoldStart = [this] { model_.startSinkDrag(); };
      handlers.onHoldMove = [this](double dy) { model_.updateSinkDrag(dy); };
      handlers.onHoldEnd = [this] { (void)model_.endSinkDrag(); };
    }
    if (kind == TerminalControlKind::inputAssist) handlers.onHoldStart = [this] { model_.holdInputAssist(); };
    return handlers;
  }

  // Dictated text goes to the model, not to a text field. The button works on the model's own
  // voice controller, so both see the same dictation.
  void addVoiceButton(UnifiedOverlay& overlay) {
    VoiceInputButtonOptions voice;
    voice.baseText = [] { return std::string(); };
    voice.onTranscript = [this](const std::string& text, bool) { model_.syncTranscript(text); };
    voice.onActiveChanged = [this](bool active) { model_.dictationActiveChanged(active); };
    voice.livePreview = true;
    voice.controller = model_.voice();
    voiceButton_ = Gtk::make_managed<VoiceInputButton>(container_, overlay, texts_, theme_, std::move(voice));
    voiceButton_->set_name("terminal-voice-input");
    setAccessibleId(*voiceButton_, "terminal-voice-input");
    voiceButton_->set_size_request(kControlSize, kControlSize);
    voiceButton_->set_no_show_all(true);
    row_.pack_start(*voiceButton_, Gtk::PACK_SHRINK);
  }

  void sync() {
    const auto& layout = model_.layout();
    owner_.set_visible(layout.visible);
    // The circles and the band are left as they were; the next visible layout brings them up to
    // date.
    if (!layout.visible) {
      fadeLabelTo(0);
      return;
    }
    for (auto& [kind, circle] : circles_) {
      // The layout lists just the controls to show, so a circle without an entry is hidden and
      // keeps its old state.
      const auto found = std::find_if(layout.controls.begin(), layout.controls.end(),
                                      [kind](const TerminalControl& control) { return control.kind == kind; });
      circle->set_visible(found != layout.controls.end());
      if (found == layout.controls.end()) continue;
      // Send alone is ever muted, namely while it is not active.
      circle->update(*found, kind == TerminalControlKind::send && !found->active);
    }
    voiceButton_->set_visible(true);
    syncBand(layout.pendingTiles);
    fadeLabelTo(layout.offsetLabelVisible ? 1 : 0);
    // The offset in the label can change while its fade target does not, so the strip is redrawn
    // every time.
    strip_.queue_draw();
  }

  // Rebuilds all tile views when the list differs in any way, and returns early when it does not,
  // as sync() also runs for unrelated changes.
  void syncBand(const std::vector<ComposerAttachmentTile>& tiles) {
    if (tiles == shownTiles_) return;
    shownTiles_ = tiles;
    // The views leave the row before tileViews_, which owns them, destroys them.
    for (auto* child : bandRow_.get_children()) bandRow_.remove(*child);
    tileViews_.clear();
    const std::string hostId = model_.shown() && currentTab() ? currentTab()->hostId : std::string();
    for (const auto& tile : tiles) {
      auto view = std::make_unique<ComposerAttachmentTileView>(container_, theme_);
      // Copied because the remove callback lives on after this loop.
      const std::string id = tile.attachmentId.value_or("");
      view->setTile(tile, hostId, {.onRemove = [this, id] { model_.removeAttachment(id); }});
      bandRow_.pack_start(*view, Gtk::PACK_SHRINK);
      view->show();
      tileViews_.push_back(std::move(view));
    }
    band_.set_visible(!tiles.empty());
    if (!tiles.empty()) band_.show_all();
  }

  std::shared_ptr<const OpenTab> currentTab() const { return tab_; }

 public:
  void rememberTab(std::shared_ptr<const OpenTab> tab) { tab_ = std::move(tab); }

 private:
  // Starts a fade only for a new target, so repeated syncs do not restart one. An unmapped strip
  // takes the target at once.
  void fadeLabelTo(double target) {
    if (target == labelTarget_) return;
    labelTarget_ = target;
    if (!strip_.get_mapped()) {
      labelOpacity_ = target;
      return;
    }
    // Starting from the opacity now shown avoids a jump on reversal: a label at 0.6 sent back to 0
    // fades from 0.6, over the full duration.
    const double from = labelOpacity_;
    const auto start = EventLoop::current().clock().monotonicNow();
    if (labelTick_ != 0) strip_.remove_tick_callback(labelTick_);
    labelTick_ = addLoopClockTick(strip_, [this, from, start](MonoTime now) {
      // Half the duration, 0.09 s, gives t = 0.5 before easing; the clamp makes the last frame
      // land exactly on the target.
      const double t = std::clamp(seconds(now - start) / kLabelFadeSeconds, 0.0, 1.0);
      labelOpacity_ = from + (labelTarget_ - from) * easeOutCurve(t);
      strip_.queue_draw();
      if (t < 1) return true;
      labelTick_ = 0;
      return false;
    });
  }

  void paintLabel(cairo_t* cr) {
    auto* offset = circles_.at(TerminalControlKind::offset);
    if (labelOpacity_ <= 0 || !offset->get_visible() || !offset->get_mapped()) return;
    int x = 0, y = 0;
    // Positions the label in the strip's coordinates, so it follows the offset control as the row
    // scrolls.
    if (!offset->translate_coordinates(strip_, 0, 0, x, y)) return;
    const auto theme = theme_();
    // Rounded to the nearest whole number: 12.6 reads "13dp".
    const std::string text = std::to_string(std::lround(model_.layout().offsetPx)) + "dp";
    KitText label(cr, text, {.family = theme.fontFamily, .size = kLabelTextSize, .weight = 600});
    const double width = label.width() + 2 * kLabelPaddingX, height = label.height() + 2 * kLabelPaddingY;
    const double left = x + offset->get_allocated_width() / 2.0 - width / 2;
    // A 40 pixel control centred in the 52 pixel bar has y = 6, so the bottom is 6 + 40 - 46 = 0
    // and the label stands just above the bar.
    const double bottom = y + offset->get_allocated_height() - kLabelLift;
    cairo_save(cr);
    // Background and text are composed first and then faded as one picture; fading each alone
    // would let the background show through the letters.
    cairo_push_group(cr);
    roundedRectangle(cr, {left, bottom - height, width, height}, kLabelCorner);
    setSourceArgb(cr, theme.colorScheme.inverseSurface);
    cairo_fill(cr);
    label.paint(cr, left + kLabelPaddingX, bottom - height + kLabelPaddingY, theme.colorScheme.onInverseSurface);
    cairo_pop_group_to_source(cr);
    cairo_paint_with_alpha(cr, labelOpacity_);
    cairo_restore(cr);
  }

  TerminalControlCluster& owner_;
  ProviderContainer& container_;
  std::shared_ptr<const AppLocalizations> texts_;
  std::function<AppTheme()> theme_;
  // Declared before the widgets and so destroyed after them, since their handlers call it.
  TerminalControlClusterModel model_;
  std::shared_ptr<const OpenTab> tab_;
  Gtk::Box band_{Gtk::ORIENTATION_HORIZONTAL};
  Gtk::Box bandRow_{Gtk::ORIENTATION_HORIZONTAL};
  // The list the band was last built from, kept for the comparison in syncBand().
  std::vector<ComposerAttachmentTile> shownTiles_;
  std::vector<std::unique_ptr<ComposerAttachmentTileView>> tileViews_;
  TerminalControlBarStrip strip_;
  Gtk::Box row_{Gtk::ORIENTATION_HORIZONTAL};
  HorizontalPointerScroll* scroller_ = nullptr;
  std::map<TerminalControlKind, CircleControl*> circles_;
  VoiceInputButton* voiceButton_ = nullptr;
  double labelOpacity_ = 0;
  // Where the fade is heading, while labelOpacity_ is what is painted now.
  double labelTarget_ = 0;
  guint labelTick_ = 0;
};

TerminalControlCluster::TerminalControlCluster(ProviderContainer& container, UnifiedOverlay& overlay,
                                               std::shared_ptr<const AppLocalizations> texts,
                                               std::function<AppTheme()> theme, TerminalControlClusterInputs inputs,
                                               TerminalControlClusterPlatform platform)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL) {
  set_name("terminal-control-cluster");
  set_no_show_all(true);
  // Copied first, because inputs is moved into Impl on the next line.
  auto tab = inputs.tab;
  impl_ = std::make_unique<Impl>(*this, container, overlay, std::move(texts), std::move(theme), std::move(inputs),
                                 std::move(platform));
  impl_->rememberTab(std::move(tab));
}

TerminalControlCluster::~TerminalControlCluster() {
  // The band's tiles are the cluster's own; the box must not keep them.
  impl_.reset();
}

void TerminalControlCluster::setTab(std::shared_ptr<const OpenTab> tab) {
  // Remembered first, so that a sync() set off by the model's setTab() already reads the new tab's
  // host id.
  impl_->rememberTab(tab);
  impl_->model().setTab(std::move(tab));
}

void TerminalControlCluster::setSuppressed(bool suppressed) { impl_->model().setSuppressed(suppressed); }

void TerminalControlCluster::setKeyboardUp(bool keyboardUp) { impl_->model().setKeyboardUp(keyboardUp); }

void TerminalControlCluster::setOnSinkPreview(std::function<void(std::optional<double>)> onSinkPreview) {
  impl_->model().setOnSinkPreview(std::move(onSinkPreview));
}

void TerminalControlCluster::setOnAssistMenu(std::function<void()> onAssistMenu) {
  impl_->model().setOnAssistMenu(std::move(onAssistMenu));
}

TerminalControlClusterModel& TerminalControlCluster::model() { return impl_->model(); }

Gtk::Widget* TerminalControlCluster::control(TerminalControlKind kind) { return impl_->control(kind); }

Gtk::Widget& TerminalControlCluster::bar() { return impl_->strip(); }

double TerminalControlCluster::barScrollPosition() const {
  return const_cast<Impl&>(*impl_).scroller().adjustment()->get_value();
}

// The largest value the scroll position can take; barScrollPosition() equals it when the strip
// stands at its Send end.
double TerminalControlCluster::barScrollEnd() const {
  auto adjustment = const_cast<Impl&>(*impl_).scroller().adjustment();
  return adjustment->get_upper() - adjustment->get_page_size();
}

double TerminalControlCluster::offsetLabelOpacity() const { return impl_->labelOpacity(); }

}  // namespace vessa::ui
