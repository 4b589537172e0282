/*
 * Builds the sheet that offers an update and follows its run. showAppUpdateSheet makes a model
 * from the notice, puts a content widget over it into the overlay and waits until the route has
 * closed. The buttons call the model, close the route or do both; the model reports changes
 * through one callback, and refresh then reads a new look and shows the matching bottom part. The
 * progress bar paints itself and, while the fraction is unknown, keeps itself redrawing.
 */
#include "ui/host_setup/app_update_sheet.h"

#include <gtkmm/scrolledwindow.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <utility>

#include "core/async/event_loop.h"
#include "l10n/gen/app_localizations.h"
#include "state/kit/kit_paint.h"
#include "ui/kit/accessible_id.h"
#include "ui/kit/action_button.h"
#include "ui/kit/centered_list.h"
#include "ui/kit/frame_end.h"
#include "ui/kit/label_attributes.h"
#include "ui/kit/overlays/unified_overlay.h"
#include "ui/kit/sideways_scroller.h"
#include "ui/ui_scale/ui_scale_scope.h"

namespace vessa::ui {

namespace {

constexpr double kBarHeight = 5;
// Eight lines of the notes' 13 at 1.45; longer notes scroll inside the box.
constexpr double kNotesMaxHeight = 150.8;
constexpr double kNotesRadius = 12;
constexpr double kSweepSeconds = 1.6;

Gtk::Label* styledLabel(const std::string& text, const KitTextStyle& style, Argb color, const char* name,
                        bool wraps = true) {
  auto* label = Gtk::make_managed<Gtk::Label>(text);
  label->set_name(name);
  label->set_xalign(0);
  if (wraps) {
    label->set_line_wrap(true);
    label->set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
    // Wraps in the width it is given instead of asking for its own.
    label->set_max_width_chars(1);
  }
  auto attributes = labelAttributes(style, color);
  // A line height of zero counts as unset and leaves the font's own spacing. The list takes
  // ownership of the inserted attribute.
  if (style.lineHeight > 0) pango_attr_list_insert(attributes.gobj(), pango_attr_line_height_new(style.lineHeight));
  label->set_attributes(attributes);
  return label;
}

// A row of buttons 10 apart that moves sideways when it does not fit.
std::pair<Gtk::Widget*, Gtk::Box*> buttonRow(Gtk::Align align, const char* name) {
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 10);
  row->set_halign(align);
  auto* scroller = Gtk::make_managed<SidewaysScroller>();
  scroller->set_name(name);
  scroller->add(*row);
  return {scroller, row};
}

// As tall as its text for the width it is given, up to eight lines, then
// it scrolls. A plain scrolled window would ask its text for the height of
// its narrowest width.
class NotesScroller : public Gtk::ScrolledWindow {
 public:
  NotesScroller() {
    set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    set_shadow_type(Gtk::SHADOW_NONE);
  }

 protected:
  // Makes GTK settle the width first and then ask for the height that goes with it, which the
  // method below answers.
  Gtk::SizeRequestMode get_request_mode_vfunc() const override { return Gtk::SIZE_REQUEST_HEIGHT_FOR_WIDTH; }
  // Minimum and natural are equal, so a tight layout is not told that the notes could do with
  // less. At a scale of 1 the limit is ceil(150.8) = 151: text needing 60 gets 60, text needing
  // 400 gets 151 and scrolls. Without a child the height is 0.
  void get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const override {
    int childMinimum = 0, childNatural = 0;
    if (const auto* child = get_child()) child->get_preferred_height_for_width(width, childMinimum, childNatural);
    const int limit = static_cast<int>(std::ceil(UiScaleScope::factorOf(*this) * kNotesMaxHeight));
    minimum = natural = std::min(childNatural, limit);
  }
};

// The notes on a rounded tint as wide as the sheet.
class NotesBox : public Gtk::Box {
 public:
  NotesBox(const std::string& notes, const AppTheme& theme)
      : Gtk::Box(Gtk::ORIENTATION_VERTICAL), tint_(withOpacity(theme.colorScheme.primary, 0.07)) {
    set_name("app-update-notes");
    set_app_paintable(true);
    auto* text = styledLabel(notes, {.family = theme.fontFamily, .size = 13, .lineHeight = 1.45},
                             theme.colorScheme.onSurface, "app-update-notes-text");
    text->set_margin_start(12);
    text->set_margin_end(12);
    text->set_margin_top(10);
    text->set_margin_bottom(10);
    scroller_.add(*text);
    pack_start(scroller_, Gtk::PACK_SHRINK);
  }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
    // The tint has to be painted before the base class draws the text, or it would cover it.
    roundedRectangle(cr->cobj(), {0, 0, double(get_allocated_width()), double(get_allocated_height())},
                     kNotesRadius * UiScaleScope::factorOf(*this));
    setSourceArgb(cr->cobj(), tint_, 1);
    cr->fill();
    return Gtk::Box::on_draw(cr);
  }

 private:
  Argb tint_;
  NotesScroller scroller_;
};

}  // namespace

AppUpdateProgressBar::AppUpdateProgressBar(std::function<AppTheme()> theme) : theme_(std::move(theme)) {
  set_name("app-update-progress");
  setAccessibleId(*this, "app-update-progress");
}

AppUpdateProgressBar::~AppUpdateProgressBar() {
  // A tick of 0 means none is registered. The callback captures this, so a registered one must go
  // before the bar does, and removing it needs the GTK object to still exist.
  if (tick_ != 0 && gobj() != nullptr) remove_tick_callback(tick_);
}

void AppUpdateProgressBar::setFraction(std::optional<double> fraction) {
  if (fraction == fraction_) return;
  fraction_ = fraction;
  // Screen readers hear the fraction; an unknown one reads as nothing done.
  set_fraction(fraction.value_or(0));
  // Besides showing the new value, this restarts the sweep when the fraction becomes unknown,
  // since on_draw is where the animation is set going.
  queue_draw();
}

void AppUpdateProgressBar::get_preferred_height_vfunc(int& minimum, int& natural) const {
  minimum = natural = UiScaleScope::pixelsOf(*this, kBarHeight);
}

void AppUpdateProgressBar::get_preferred_width_vfunc(int& minimum, int& natural) const { minimum = natural = 0; }

void AppUpdateProgressBar::on_map() {
  Gtk::ProgressBar::on_map();
  // The sweep's condition fails while the bar is unmapped, so a new draw is needed here to take it
  // up again.
  queue_draw();
}

bool AppUpdateProgressBar::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const double width = get_allocated_width(), height = get_allocated_height();
  const Argb primary = theme_().colorScheme.primary;
  auto* c = cr->cobj();
  cairo_save(c);
  roundedRectangle(c, {0, 0, width, height}, height / 2);
  // The path is kept for the track's fill, and the clip holds everything drawn later inside the
  // rounded ends, including a segment partly outside the bar.
  cairo_clip_preserve(c);
  setSourceArgb(c, primary, 0.22);
  cairo_fill(c);
  if (fraction_) {
    const double filled = width * std::clamp(*fraction_, 0.0, 1.0);
    if (filled > 0) {
      // A small fraction is drawn at least as wide as the bar is high, so its round ends keep
      // their shape: with a width of 300 and a height of 5, a fraction of 0.01 gives 3 and is
      // drawn 5 wide. A fraction of 0 leaves just the track.
      roundedRectangle(c, {0, 0, std::max(filled, height), height}, height / 2);
      setSourceArgb(c, primary, 1);
      cairo_fill(c);
    }
  } else {
    // A third of the bar sweeping across, eased at both ends of each pass.
    const double seconds =
        std::chrono::duration<double>(EventLoop::current().clock().monotonicNow().time_since_epoch()).count();
    // The position comes from the clock alone, so no animation state is kept. At 4.0 seconds the
    // remainder is 0.8 and the phase 0.5.
    const double phase = std::fmod(seconds, kSweepSeconds) / kSweepSeconds;
    const double eased = phase * phase * (3 - 2 * phase);
    const double segment = width / 3;
    // Runs from just outside the left edge to just outside the right one, which hides the jump
    // between passes. For a width of 300 the segment is 100 and starts at -100 + 400 * eased: -100
    // at first, 100 in the middle, 300 at the end.
    roundedRectangle(c, {-segment + (width + segment) * eased, 0, segment, height}, height / 2);
    setSourceArgb(c, primary, 1);
    cairo_fill(c);
  }
  cairo_restore(c);
  // Asks for further frames only while there is no fraction and the bar is mapped; a known
  // fraction is repainted by setFraction. tick_ is what the destructor removes.
  redrawWhileMoving(*this, tick_, [this](MonoTime) { return !fraction_ && get_mapped(); });
  return true;
}

// The look is computed from model_ and texts_, so both have to be declared before look_ in the
// class; the model parameter is already moved from by then.
AppUpdateSheetContent::AppUpdateSheetContent(FrameContext& context, std::shared_ptr<AppUpdateSheetModel> model)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 12),
      context_(context),
      texts_(context.l10n.l10n()),
      model_(std::move(model)),
      look_(model_->look(*texts_)) {
  set_name("app-update-sheet-content");
  const auto theme = context_.theme();
  const auto& scheme = theme.colorScheme;
  versionLine_ = styledLabel(look_.versionLine,
                             {.family = AppTheme::monoFamilyList(), .size = 13, .lineHeight = 1.4},
                             scheme.onSurface, "app-update-version-line", false);
  versionLine_->set_ellipsize(Pango::ELLIPSIZE_END);
  versionLine_->set_single_line_mode(true);
  pack_start(*versionLine_, Gtk::PACK_SHRINK);
  // The version line, this warning and the notes are built once from the first look; refresh does
  // not update them.
  if (look_.unsupportedLine) {
    unsupported_ = styledLabel(*look_.unsupportedLine, {.family = theme.fontFamily, .size = 14, .weight = 500},
                               scheme.error, "app-update-unsupported");
    pack_start(*unsupported_, Gtk::PACK_SHRINK);
  }
  if (look_.notes) {
    notes_ = Gtk::make_managed<NotesBox>(*look_.notes, theme);
    pack_start(*notes_, Gtk::PACK_SHRINK);
  }
  const KitTextStyle body{.family = theme.fontFamily, .size = 14, .lineHeight = 1.4};

  upToDatePart_ = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 12);
  upToDatePart_->pack_start(*styledLabel(std::string(texts_->appUpdateAlreadyUpToDate()), body, scheme.onSurface,
                                         "app-update-up-to-date"),
                            Gtk::PACK_SHRINK);
  auto [doneRow, doneButtons] = buttonRow(Gtk::ALIGN_END, "app-update-done-row");
  auto* done = Gtk::make_managed<AppActionButton>(std::string(texts_->setupDone()), ActionStyle::primary,
                                                  context_.theme);
  done->set_name("app-update-done");
  setAccessibleId(*done, "app-update-done");
  done->signal_clicked().connect([done] { UnifiedOverlay::closeRouteOf(*done, std::nullopt); });
  doneButtons->pack_start(*done, Gtk::PACK_SHRINK);
  upToDatePart_->pack_start(*doneRow, Gtk::PACK_SHRINK);

  idlePart_ = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 12);
  failure_ = styledLabel("", body, scheme.error, "app-update-failure");
  idlePart_->pack_start(*failure_, Gtk::PACK_SHRINK);
  auto [idleRow, idleButtons] = buttonRow(Gtk::ALIGN_END, "app-update-idle-row");
  later_ = Gtk::make_managed<AppActionButton>(std::string(texts_->commonLater()), ActionStyle::transparent,
                                              context_.theme);
  later_->set_name("app-update-later");
  setAccessibleId(*later_, "app-update-later");
  later_->signal_clicked().connect([this] {
    model_->later();
    UnifiedOverlay::closeRouteOf(*later_, std::nullopt);
  });
  update_ = Gtk::make_managed<AppActionButton>(std::string(texts_->commonUpdate()), ActionStyle::primary,
                                               context_.theme);
  update_->set_name("app-update-start");
  setAccessibleId(*update_, "app-update-start");
  update_->signal_clicked().connect([this] { model_->start(); });
  idleButtons->pack_start(*later_, Gtk::PACK_SHRINK);
  idleButtons->pack_start(*update_, Gtk::PACK_SHRINK);
  idlePart_->pack_start(*idleRow, Gtk::PACK_SHRINK);

  busyPart_ = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 8);
  status_ = styledLabel("", body, scheme.onSurfaceVariant, "app-update-status");
  bar_ = Gtk::make_managed<AppUpdateProgressBar>(context_.theme);
  busyPart_->pack_start(*status_, Gtk::PACK_SHRINK);
  busyPart_->pack_start(*bar_, Gtk::PACK_SHRINK);
  auto [cancelRow, cancelButtons] = buttonRow(Gtk::ALIGN_START, "app-update-cancel-row");
  auto* cancel = UnifiedOverlay::cancelAction(*texts_, context_.theme, std::nullopt, [this] { model_->cancel(); });
  cancel->set_name("app-update-cancel");
  setAccessibleId(*cancel, "app-update-cancel");
  cancelButtons->pack_start(*cancel, Gtk::PACK_SHRINK);
  cancelRow_ = cancelRow;
  cancelRow_->set_margin_top(4);
  busyPart_->pack_start(*cancelRow_, Gtk::PACK_SHRINK);

  for (auto* part : {upToDatePart_, idlePart_, busyPart_}) {
    part->set_margin_top(4);
    pack_start(*part, Gtk::PACK_SHRINK);
  }
  // Has to run before the parts opt out of show-all below: GTK skips such a widget along with its
  // children, so the labels and buttons inside would stay hidden.
  show_all_children();
  // The overlay shows everything it mounts; these follow the state alone.
  for (Gtk::Widget* part : {static_cast<Gtk::Widget*>(upToDatePart_), static_cast<Gtk::Widget*>(idlePart_),
                            static_cast<Gtk::Widget*>(busyPart_), static_cast<Gtk::Widget*>(failure_),
                            static_cast<Gtk::Widget*>(later_), cancelRow_}) {
    part->set_no_show_all(true);
  }
  model_->setOnChanged([this] { refresh(); });
  // Called once by hand, because at this point the bottom parts are all visible whatever the
  // state.
  refresh();
}

// The model is shared and can outlive this widget, so the callback that captures this has to be
// taken out.
AppUpdateSheetContent::~AppUpdateSheetContent() { model_->setOnChanged(nullptr); }

void AppUpdateSheetContent::refresh() {
  look_ = model_->look(*texts_);
  upToDatePart_->set_visible(look_.bottom == AppUpdateSheetBottom::upToDate);
  idlePart_->set_visible(look_.bottom == AppUpdateSheetBottom::idle);
  busyPart_->set_visible(look_.bottom == AppUpdateSheetBottom::busy);
  failure_->set_text(look_.failure.value_or(""));
  failure_->set_visible(look_.failure.has_value());
  later_->set_visible(look_.laterLabel.has_value());
  // A look without progress leaves the last text and fraction in place.
  if (look_.progress) {
    status_->set_text(look_.progress->text);
    bar_->setFraction(look_.progress->fraction);
    bar_->get_accessible()->set_name(look_.progress->text);
  }
  cancelRow_->set_visible(look_.cancelLabel.has_value());
}

Task<void> showAppUpdateSheet(FrameContext& context, AppUpdateNotice notice) {
  auto services = AppUpdateSheetServices::live(context.container);
  co_await showAppUpdateSheet(context, std::move(notice), std::move(services));
}

// The coroutine keeps only a reference to the context, which therefore has to outlive the open
// sheet; the notice and services are held by value.
Task<void> showAppUpdateSheet(FrameContext& context, AppUpdateNotice notice, AppUpdateSheetServices services) {
  auto model = std::make_shared<AppUpdateSheetModel>(std::move(notice), std::move(services));
  auto* content = Gtk::make_managed<AppUpdateSheetContent>(context, model);
  OverlayOptions options;
  options.title = content->shown().title;
  options.content = heightFollowingWidth(*content);
  options.captureKey = "app-update-sheet";
  auto closed = context.overlay.show(std::move(options));
  // The route is on top as soon as it is pushed.
  if (auto* panel = context.overlay.topPanel()) {
    panel->set_name("app-update-sheet");
    setAccessibleId(*panel, "app-update-sheet");
  }
  content->updateButton().grab_focus();
  co_await closed;
  // Reached once the sheet has closed. The shared pointer in this coroutine keeps the model alive
  // for this call even if the content is already destroyed.
  model->close();
}

}  // namespace vessa::ui
