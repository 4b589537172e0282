/*
 * Shows a running file transfer as a row of icon, title, figures and cancel button above a thin
 * progress line, and hides both while nothing runs. A listener on the transfer provider hands each
 * new state to present, which refills the labels and stores the fraction. Drawing happens later:
 * drawLine paints that fraction or, without one, a moving segment placed by the phase that pulse's
 * tick callback updates.
 */
#include "ui/files/file_transfer_bar.h"

#include <gdkmm/frameclock.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "core/text/text_trim.h"
#include "domain/files/human_bytes.h"
#include "state/files/file_transfer_controller.h"
#include "state/kit/kit_icon.h"
#include "state/kit/kit_paint.h"
#include "ui/kit/icon_glyph.h"
#include "ui/kit/label_attributes.h"

namespace vessa::ui {
namespace {

constexpr int kLineHeight = 3;
constexpr double kIconSize = 18;
constexpr double kTitleSize = 13;
// The share of the width the moving segment takes while the size is unknown.
constexpr double kPulseWidth = 0.3;
// One sweep of the segment, in microseconds of frame time.
constexpr double kPulsePeriod = 1.2e6;

}  // namespace

FileTransferBar::FileTransferBar(ProviderContainer& container, std::function<AppTheme()> theme, L10nContext l10n)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL),
      container_(container),
      theme_(std::move(theme)),
      l10n_(std::move(l10n)),
      row_(Gtk::ORIENTATION_HORIZONTAL, 8) {
  set_name("file-transfer-bar");
  icon_.get_accessible()->set_role(Atk::ROLE_ICON);
  title_.set_name("file-transfer-title");
  title_.set_ellipsize(Pango::ELLIPSIZE_MIDDLE);
  title_.set_xalign(0);
  figures_.set_name("file-transfer-figures");
  cancel_.set_name("file-transfer-cancel");
  cancel_.set_relief(Gtk::RELIEF_NONE);
  cancel_.signal_clicked().connect(
      [this] { container_.read(fileTransferControllerProvider.notifier())->cancel(); });
  line_.set_name("file-transfer-progress");
  line_.set_size_request(-1, kLineHeight);
  line_.signal_draw().connect(sigc::mem_fun(*this, &FileTransferBar::drawLine));
  row_.set_margin_start(16);
  row_.set_margin_end(8);
  row_.set_margin_top(4);
  row_.set_margin_bottom(4);
  row_.pack_start(icon_, Gtk::PACK_SHRINK);
  row_.pack_start(title_, Gtk::PACK_EXPAND_WIDGET);
  row_.pack_start(figures_, Gtk::PACK_SHRINK);
  row_.pack_start(cancel_, Gtk::PACK_SHRINK);
  pack_start(row_, Gtk::PACK_SHRINK);
  pack_start(line_, Gtk::PACK_SHRINK);
  // The children are made visible once here, so present only has to show or hide the row itself.
  row_.show_all_children();
  // Parents that show all their children must not reveal an idle bar, so
  // the bar stays and its content comes and goes.
  row_.set_no_show_all(true);
  line_.set_no_show_all(true);
  watching_ = container_.listen(
      fileTransferControllerProvider, [this](const auto&, const auto& next) { present(*next); }, true);
}

// The subscription closes first, so no late state can start the pulse again after its tick
// callback, which captures this bar, is removed.
FileTransferBar::~FileTransferBar() {
  watching_.close();
  pulse(false);
}

// Idle states return early and leave the old texts in the hidden labels; the next running state
// overwrites them before the row shows.
void FileTransferBar::present(const FileTransferState& state) {
  if (!state.running()) {
    pulse(false);
    row_.hide();
    line_.hide();
    return;
  }
  const auto texts = l10n_.l10n();
  const auto colors = theme_().colorScheme;
  setIconGlyph(icon_, state.kind == FileTransferKind::upload ? KitIcon::arrowUpward : KitIcon::cloudDownload);
  setLabelAttributes(icon_, KitTextStyle{.family = std::string(kitIconFontFamily), .size = kIconSize},
                     colors.primary);
  std::string title;
  if (state.canceling) {
    title = texts->commonCanceling();
  } else {
    const std::string verb(state.kind == FileTransferKind::upload ? texts->commonUploading()
                                                                  : texts->commonDownloading());
    // Without a file name the joined text ends in a space, which the trim removes.
    title = std::string(trimWhiteSpace(verb + " " + state.fileName.value_or("")));
  }
  title_.set_text(title);
  setLabelAttributes(title_, KitTextStyle{theme_().fontFamily, kTitleSize, 500}, colors.onSurface);
  std::string figures = humanBytes(state.done, texts->localeName());
  // A total below 1 counts as unknown, so the figures then give just the amount done.
  if (state.total >= 1) figures += " / " + humanBytes(state.total, texts->localeName());
  figures_.set_text(figures);
  setLabelAttributes(figures_, KitTextStyle{theme_().fontFamily, 12, 400}, colors.onSurfaceVariant);
  cancel_.set_label(std::string(texts->commonCancel()));
  cancel_.set_sensitive(!state.canceling);
  fraction_ = state.fraction();
  pulse(!fraction_.has_value());
  line_.queue_draw();
  row_.show();
  line_.show();
}

// The tick id doubles as the running flag, with 0 meaning stopped. Repeated calls with the same
// value do nothing, so present can call this for every state without stacking callbacks.
void FileTransferBar::pulse(bool on) {
  if (on == (pulseTick_ != 0)) return;
  if (!on) {
    line_.remove_tick_callback(pulseTick_);
    pulseTick_ = 0;
    return;
  }
  pulseTick_ = line_.add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>& clock) {
    // The phase comes from the frame clock, not a count of frames, so the speed is the same at any
    // frame rate: 3.0e6 microseconds leaves 0.6e6, a phase of 0.5.
    pulsePhase_ = std::fmod(static_cast<double>(clock->get_frame_time()), kPulsePeriod) / kPulsePeriod;
    line_.queue_draw();
    return true;
  });
}

bool FileTransferBar::drawLine(const Cairo::RefPtr<Cairo::Context>& cr) {
  const auto colors = theme_().colorScheme;
  const double width = line_.get_allocated_width();
  const double height = line_.get_allocated_height();
  setSourceArgb(cr->cobj(), colors.primary, 0.2);
  cr->rectangle(0, 0, width, height);
  cr->fill();
  setSourceArgb(cr->cobj(), colors.primary);
  if (fraction_) {
    cr->rectangle(0, 0, width * *fraction_, height);
  } else {
    // The segment enters from the left edge and leaves past the right one.
    const double start = (pulsePhase_ * (1 + kPulseWidth) - kPulseWidth) * width;
    // Both ends are clipped to the line. At width 200, phase 0.1 gives a start of -34 and draws 0
    // to 26; phase 0.5 draws 70 to 130.
    cr->rectangle(std::max(0.0, start), 0, std::min(width, start + kPulseWidth * width) - std::max(0.0, start),
                  height);
  }
  cr->fill();
  return true;
}

}  // namespace vessa::ui
