/*
 * Draws the jump-to-latest pill at the foot of the timeline and turns clicks and keys into the
 * jump. Changes in the observed sources go to the model with the loop's time; refresh then takes
 * one face from the model, and visibility, width, opacity and pointer handling follow from that
 * face. While the model animates, a periodic timer calls refresh again, until a refresh finds the
 * model at rest and cancels it. Drawing reuses a kept picture of the pill and paints afresh when
 * the pill is scaled or the picture cannot be used. The sources must not be null, as their values
 * are read at once.
 */
#include "ui/timeline/timeline_floating_controls.h"

#include <gdk/gdkkeysyms.h>
#include <gtkmm/settings.h>

#include <algorithm>
#include <cmath>

#include "core/async/event_loop.h"
#include "l10n/gen/app_localizations.h"
#include "state/kit/kit_paint.h"

namespace vessa::ui {

namespace {

// The arrow pill is 12 + 15 + 12 = 39 px wide; in the labelled form the text starts at 12 + 15 + 6
// = 33 px.
constexpr double segmentPadding = 12;
constexpr double glyphSize = 15;
constexpr double labelGap = 6;
// The glass stands 8 px in from the slot's top and bottom.
constexpr double glassInset = 8;

// The times handed to the model come from this one clock, so its runs and the frame timer agree on
// what "now" is.
MonoTime loopNow() { return EventLoop::current().clock().monotonicNow(); }

// Shared by the constructor, which measures the label, and paintPill, which draws it; a change to
// only one of them would make the pill's width miss its text.
KitTextStyle labelStyle(const AppTheme& theme) {
  KitTextStyle style;
  style.family = theme.fontFamily;
  style.size = 13;
  style.weight = 500;
  return style;
}

bool hasActivity(FloatingChipForm form) {
  return form == FloatingChipForm::activityLabelled || form == FloatingChipForm::activityIcon;
}

}  // namespace

TimelineFloatingControls::TimelineFloatingControls(FloatingControlsSources sources, std::function<void()> onJump,
                                                   std::function<AppTheme()> theme, L10nContext l10n)
    : sources_(std::move(sources)), onJump_(std::move(onJump)), theme_(std::move(theme)), l10n_(std::move(l10n)) {
  // Without a visible window the box paints no background, so the timeline shows through around
  // the pill.
  set_visible_window(false);
  // Shown only when there is something to show, whatever shows its parent.
  set_no_show_all(true);
  set_halign(Gtk::ALIGN_CENTER);
  set_valign(Gtk::ALIGN_END);
  add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::KEY_PRESS_MASK);
  get_accessible()->set_role(Atk::ROLE_PUSH_BUTTON);
  if (auto settings = Gtk::Settings::get_default()) reduceMotion_ = !settings->property_gtk_enable_animations().get_value();
  {
    // Size requests and hit tests have no cairo context to measure text with, so the label is
    // measured ahead on a scratch one.
    ScratchContext scratch;
    KitText label(scratch.cr, l10n_.l10n()->chatJumpToLatest(), labelStyle(theme_()));
    labelWidth_ = label.width();
  }
  const FloatingControlsInputs inputs{sources_.following->value(), sources_.unseen->value(),
                                      sources_.unseenEpoch->value(), sources_.userScrollEpoch->value()};
  // The model must exist before listen, because the listeners call it without a check.
  model_ = std::make_unique<TimelineFloatingControlsModel>(inputs, loopNow());
  listen();
  refresh();
}

TimelineFloatingControls::~TimelineFloatingControls() = default;

// Each callback reads its source through sources_ when it runs, so a registration and sources_
// must name the same notifier. Assigning the registrations anew is what moves them after a swap.
void TimelineFloatingControls::listen() {
  followingListener_ = sources_.following->addListener([this] {
    model_->onFollowing(sources_.following->value(), loopNow());
    refresh();
  });
  unseenListener_ = sources_.unseen->addListener([this] {
    model_->onUnseen(sources_.unseen->value(), loopNow());
    refresh();
  });
  unseenEpochListener_ = sources_.unseenEpoch->addListener([this] {
    model_->onActivity(sources_.unseenEpoch->value(), loopNow());
    refresh();
  });
  userScrollListener_ = sources_.userScrollEpoch->addListener([this] {
    model_->onScrollStart(sources_.userScrollEpoch->value(), loopNow());
    refresh();
  });
}

// Sources are compared by pointer, so passing the same notifier again changes nothing. A new
// following source goes through onFollowing with the time, as a live change does; the other three
// go through the replace calls, which take no time. Listening starts only after the swaps, and one
// refresh then shows the combined result.
void TimelineFloatingControls::setSources(FloatingControlsSources sources) {
  if (sources.following != sources_.following) {
    sources_.following = std::move(sources.following);
    model_->onFollowing(sources_.following->value(), loopNow());
  }
  if (sources.unseen != sources_.unseen) {
    sources_.unseen = std::move(sources.unseen);
    model_->replaceUnseen(sources_.unseen->value());
  }
  if (sources.unseenEpoch != sources_.unseenEpoch) {
    sources_.unseenEpoch = std::move(sources.unseenEpoch);
    model_->replaceUnseenEpoch(sources_.unseenEpoch->value());
  }
  if (sources.userScrollEpoch != sources_.userScrollEpoch) {
    sources_.userScrollEpoch = std::move(sources.userScrollEpoch);
    model_->replaceUserScrollEpoch(sources_.userScrollEpoch->value());
  }
  listen();
  refresh();
}

void TimelineFloatingControls::setOnJump(std::function<void()> onJump) { onJump_ = std::move(onJump); }

std::string TimelineFloatingControls::text() const {
  const auto l10n = l10n_.l10n();
  return std::string(hasActivity(face_.form) ? l10n->chatJumpToLatest() : l10n->chatJumpToLatestArrow());
}

// The arrow form shrinks to nothing with the chrome, while the activity forms shrink only to their
// glyph. At a factor of 0.5 the arrow pill is 39 * 0.5 = 19.5 px; an activity pill with a 100 px
// label is 39 + 106 * 0.5 = 92 px.
double TimelineFloatingControls::pillWidth() const {
  const double factor = std::clamp(face_.chromeFactor, 0.0, 1.0);
  switch (face_.form) {
    case FloatingChipForm::none:
      return 0;
    case FloatingChipForm::arrow:
      return (2 * segmentPadding + glyphSize) * factor;
    case FloatingChipForm::activityLabelled:
    case FloatingChipForm::activityIcon:
      return 2 * segmentPadding + glyphSize + (labelGap + labelWidth_) * factor;
  }
  return 0;
}

// The model is ticked before its face is read, both with the same time, so the face belongs to
// that moment. The old face is kept for comparison, so that a frame which changes nothing asks for
// no redraw.
void TimelineFloatingControls::refresh() {
  const auto now = loopNow();
  model_->tick(now);
  const auto before = face_;
  face_ = model_->face(now);
  const bool shown = face_.form != FloatingChipForm::none;
  if (shown != get_visible() || before.form != face_.form) {
    set_visible(shown);
    set_can_focus(shown);
    get_accessible()->set_name(text());
    set_tooltip_text(text());
  }
  if (before.form != face_.form || before.chromeFactor != face_.chromeFactor) queue_resize();
  if (!(before == face_)) queue_draw();
  keepTicking();
}

// Called at the end of each refresh, including those the timer itself causes. A running timer is
// left alone, since starting it again on every refresh would keep pushing its next step back.
void TimelineFloatingControls::keepTicking() {
  if (!model_->animating(loopNow())) {
    frames_.cancel();
    return;
  }
  if (frames_.isActive()) return;
  frames_ = Timer::periodic(std::chrono::milliseconds(16), [this] { refresh(); });
}

void TimelineFloatingControls::get_preferred_height_vfunc(int& minimum, int& natural) const {
  minimum = natural = slotHeight;
}

// The request does not depend on the current form, so a change of form leaves the slot's width
// alone. With a 100 px label it is 145 * 1.1 = 159.5, rounded up to 160, where the swell needs
// 156.6.
void TimelineFloatingControls::get_preferred_width_vfunc(int& minimum, int& natural) const {
  // Room for the swell to 1.08 of the widest form.
  minimum = natural = static_cast<int>(std::ceil((2 * segmentPadding + glyphSize + labelGap + labelWidth_) * 1.1));
}

bool TimelineFloatingControls::on_draw(const Cairo::RefPtr<Cairo::Context>& context) {
  if (face_.form == FloatingChipForm::none || face_.opacity <= 0) return false;
  cairo_t* cr = context->cobj();
  const auto theme = theme_();
  const double width = get_allocated_width(), height = get_allocated_height();
  const double pill = pillWidth();
  if (pill <= 0) return false;
  cairo_save(cr);
  // Moving to the slot's centre before scaling makes the pill swell evenly about its middle; the
  // second move then puts the origin at the pill's top left, as paintPill expects.
  cairo_translate(cr, width / 2, height / 2);
  cairo_scale(cr, face_.scale, face_.scale);
  cairo_translate(cr, -pill / 2, -slotHeight / 2.0);
  if (face_.scale != 1 || !paintKept(cr, theme, pill)) {
    // Grouping lets the opacity apply to the finished pill. Fading glass and glyph one by one
    // would let the glass show through the glyph.
    cairo_push_group(cr);
    paintPill(cr, theme, pill);
    cairo_pop_group_to_source(cr);
    cairo_paint_with_alpha(cr, face_.opacity);
  }
  cairo_restore(cr);
  return false;
}

// The clip set here is not undone, so callers pass a context whose state is dropped afterwards, by
// popping a group or by discarding the context. The glass is painted before the clip so that its
// shadow may reach past the pill's edges.
void TimelineFloatingControls::paintPill(cairo_t* cr, const AppTheme& theme, double pill) const {
  const auto& scheme = theme.colorScheme;
  paintGlassStadium(cr, KitRect{0, glassInset, pill, slotHeight - 2 * glassInset}, scheme.surface, scheme.shadow,
                    scheme.isDark());
  cairo_rectangle(cr, 0, 0, pill, slotHeight);
  cairo_clip(cr);
  const double glyphY = (slotHeight - glyphSize) / 2;
  if (face_.form == FloatingChipForm::arrow) {
    // The segment narrows and fades with the chrome.
    cairo_push_group(cr);
    auto arrow = KitText::icon(cr, KitIcon::arrowDownward, glyphSize);
    // At a factor of 0.5 the glyph starts at 6 px and would end at 21, but the clip cuts it at the
    // pill's width of 19.5.
    arrow.paint(cr, segmentPadding * face_.chromeFactor, glyphY, scheme.onSurface);
    cairo_pop_group_to_source(cr);
    cairo_paint_with_alpha(cr, std::clamp(face_.chromeFactor, 0.0, 1.0));
    return;
  }
  if (reduceMotion_) {
    auto still = KitText::icon(cr, KitIcon::sms, glyphSize);
    still.paint(cr, segmentPadding, glyphY, scheme.onSurface);
  } else {
    auto bubble = KitText::icon(cr, KitIcon::chatBubbleOutline, glyphSize);
    bubble.paint(cr, segmentPadding, glyphY, scheme.onSurface);
    cairo_save(cr);
    cairo_translate(cr, segmentPadding, glyphY);
    paintTimelineActivityDots(cr, glyphSize, glyphSize, scheme.onSurface, face_.dotsProgress);
    cairo_restore(cr);
  }
  const double factor = std::clamp(face_.chromeFactor, 0.0, 1.0);
  if (factor > 0) {
    KitText label(cr, text(), labelStyle(theme));
    label.paint(cr, segmentPadding + glyphSize + labelGap, (slotHeight - label.height()) / 2, scheme.onSurface, factor);
  }
}

bool TimelineFloatingControls::paintKept(cairo_t* cr, const AppTheme& theme, double pill) {
  cairo_matrix_t matrix;
  cairo_get_matrix(cr, &matrix);
  // Only a plain translation can reuse the picture; scaling or turning it would resample its
  // pixels.
  if (matrix.xx != 1 || matrix.yy != 1 || matrix.xy != 0 || matrix.yx != 0) return false;
  cairo_surface_t* target = cairo_get_target(cr);
  double scaleX = 1, scaleY = 1;
  cairo_surface_get_device_scale(target, &scaleX, &scaleY);
  // The picture lies on the same pixel grid as the pill would, so it is
  // the very pixels a paint would give.
  const double pixelX = matrix.x0 * scaleX, pixelY = matrix.y0 * scaleY;
  const auto& scheme = theme.colorScheme;
  // Opacity is left out of the key because it is applied when the picture is laid down, so a fade
  // alone does not repaint the pill.
  KeptPillKey key{face_.form,
                  pill,
                  face_.chromeFactor,
                  face_.dotsProgress,
                  reduceMotion_,
                  text(),
                  scheme.surface,
                  scheme.shadow,
                  scheme.onSurface,
                  theme.fontFamily,
                  pixelX - std::floor(pixelX),
                  pixelY - std::floor(pixelY),
                  scaleX,
                  scaleY,
                  cairo_surface_get_type(target)};
  // Room for the soft shadow around the glass.
  constexpr double margin = 16;
  // The key is stored only after a successful paint, and a failed surface is dropped, so the next
  // draw tries again.
  if (!kept_ || !(key == keptKey_)) {
    kept_.reset(cairo_surface_create_similar(target, CAIRO_CONTENT_COLOR_ALPHA,
                                             static_cast<int>(std::ceil(pill + 2 * margin + 1)),
                                             static_cast<int>(slotHeight + 2 * margin + 1)));
    if (cairo_surface_status(kept_.get()) != CAIRO_STATUS_SUCCESS) {
      kept_.reset();
      return false;
    }
    const CairoPtr picture(cairo_create(kept_.get()));
    // The fraction of a pixel goes into the picture and the whole pixels into its placement. At a
    // device scale of 2 and an x0 of 10.25, pixelX is 20.5: the pill is painted at 16 + 0.25, the
    // picture is laid at 20 / 2 - 16 = -6, and the pill lands at 10.25 again.
    cairo_translate(picture.get(), margin + key.fractionX / scaleX, margin + key.fractionY / scaleY);
    paintPill(picture.get(), theme, pill);
    keptKey_ = std::move(key);
  }
  cairo_save(cr);
  // The position was worked out from the matrix above, so the translation must be cleared or it
  // would count twice.
  cairo_identity_matrix(cr);
  cairo_set_source_surface(cr, kept_.get(), std::floor(pixelX) / scaleX - margin, std::floor(pixelY) / scaleY - margin);
  cairo_paint_with_alpha(cr, face_.opacity);
  cairo_restore(cr);
  return true;
}

void TimelineFloatingControls::jump() {
  // Keys arrive here without any test of their own, so this check is what keeps a pill that does
  // not take the pointer from jumping.
  if (!face_.takesPointer) return;
  if (onJump_) onJump_();
}

bool TimelineFloatingControls::on_button_press_event(GdkEventButton* event) {
  // The type test drops the extra double and triple click events GTK sends besides the plain
  // presses.
  if (event->button != 1 || event->type != GDK_BUTTON_PRESS || !face_.takesPointer) return false;
  const double width = get_allocated_width();
  const double half = pillWidth() * face_.scale / 2;
  // Only the horizontal distance counts, so the slot's full height responds. In a 160 px slot an
  // unscaled arrow pill reaches 19.5 px either side of 80: a press at 61 is taken, one at 60 is
  // passed on.
  if (std::abs(event->x - width / 2) > half) return false;
  pressed_ = true;
  return true;
}

bool TimelineFloatingControls::on_button_release_event(GdkEventButton* event) {
  if (event->button != 1 || !pressed_) return false;
  pressed_ = false;
  const double width = get_allocated_width();
  // Measured again because the pill may have changed width since the press. A release outside it
  // ends the press without a jump but is still consumed.
  const double half = pillWidth() * face_.scale / 2;
  if (std::abs(event->x - width / 2) <= half && event->y >= 0 && event->y < get_allocated_height()) jump();
  return true;
}

bool TimelineFloatingControls::on_key_press_event(GdkEventKey* event) {
  switch (event->keyval) {
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_space:
    case GDK_KEY_KP_Space:
      jump();
      return true;
    default:
      return Gtk::EventBox::on_key_press_event(event);
  }
}

}  // namespace vessa::ui
