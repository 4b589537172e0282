/*
 * Shows a one-line notice with an install button or a spinner, as the model's shape asks. The
 * widgets are built once; after that present() only switches their visibility each time the model
 * reports a change. A click passes through install() to the model, and the result comes back to
 * report(), which fills the clipboard if there is text for it and shows a snack bar.
 */
#include "ui/session_list/tmux_missing_banner.h"

#include <gtkmm/clipboard.h>

#include "l10n/gen/app_localizations.h"
#include "state/kit/kit_paint.h"
#include "state/kit/overlays/snack_bars.h"
#include "ui/kit/label_attributes.h"
#include "ui/kit/pulse/pulse_spinner.h"
#include "ui/kit/icon_glyph.h"

namespace vessa::ui {

namespace {

constexpr double kRadius = 12;
constexpr double kTint = 0.08;

}  // namespace

// The tinted rounded box behind the banner's line.
class TmuxMissingBanner::Row : public Gtk::Box {
 public:
  explicit Row(std::function<AppTheme()> theme) : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8), theme_(std::move(theme)) {
    set_app_paintable(true);
  }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
    // The theme is asked at each paint, so the tint follows a theme change. The base class then
    // draws the children over it.
    const KitRect area{0, 0, static_cast<double>(get_allocated_width()), static_cast<double>(get_allocated_height())};
    roundedRectangle(cr->cobj(), area, kRadius);
    setSourceArgb(cr->cobj(), theme_().colorScheme.primary, kTint);
    cr->fill();
    return Gtk::Box::on_draw(cr);
  }

 private:
  std::function<AppTheme()> theme_;
};

TmuxMissingBanner::TmuxMissingBanner(FrameContext& context, std::string hostId)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), context_(context), row_(std::make_unique<Row>(context.theme)) {
  const auto theme = context_.theme();
  const auto& colors = theme.colorScheme;
  row_->set_margin_start(12);
  row_->set_margin_end(12);
  row_->set_margin_top(8);
  row_->set_margin_bottom(4);
  setIconGlyph(icon_, KitIcon::info);
  setLabelAttributes(icon_, {.family = std::string(kitIconFontFamily), .size = 18}, colors.primary);
  icon_.set_margin_start(12);
  icon_.get_accessible()->set_role(Atk::ROLE_ICON);
  text_.set_text(std::string(context_.l10n.l10n()->sessionTmuxNotInstalledHost()));
  setLabelAttributes(text_, {.family = theme.fontFamily, .size = 12}, colors.onSurfaceVariant);
  text_.set_line_wrap(true);
  // The line limit works together with wrapping and the ellipsis: a long text fills two lines and
  // is cut at the end of the second.
  text_.set_lines(2);
  text_.set_ellipsize(Pango::ELLIPSIZE_END);
  text_.set_xalign(0);
  text_.set_margin_top(10);
  text_.set_margin_bottom(10);
  installLabel_.set_text(std::string(context_.l10n.l10n()->bootstrapInstall()));
  setLabelAttributes(installLabel_, {.family = theme.fontFamily, .size = 13, .weight = 600}, colors.primary);
  // The caption is a label of its own, so it can carry the banner's font, size and weight.
  install_.add(installLabel_);
  install_.set_relief(Gtk::RELIEF_NONE);
  install_.set_valign(Gtk::ALIGN_CENTER);
  install_.set_margin_end(4);
  install_.get_accessible()->set_name(installLabel_.get_text());
  install_.signal_clicked().connect([this] { install(); });
  spinner_ = std::make_unique<PulseSpinner>(nullptr, context_.theme, 16, std::nullopt, 1200);
  spinner_->set_valign(Gtk::ALIGN_CENTER);
  spinner_->set_margin_end(16);
  row_->pack_start(icon_, Gtk::PACK_SHRINK);
  row_->pack_start(text_, Gtk::PACK_EXPAND_WIDGET);
  row_->pack_start(install_, Gtk::PACK_SHRINK);
  row_->pack_start(*spinner_, Gtk::PACK_SHRINK);
  pack_start(*row_, Gtk::PACK_SHRINK);
  // A pane that shows all its children must not show what the state hides.
  for (Gtk::Widget* managed : {static_cast<Gtk::Widget*>(row_.get()), static_cast<Gtk::Widget*>(&install_),
                               static_cast<Gtk::Widget*>(spinner_.get())}) {
    managed->set_no_show_all(true);
  }
  // show_all() skips a widget marked this way together with its children, so the labels are shown
  // by hand here. The row, the button and the spinner wait for present().
  icon_.show();
  text_.show();
  installLabel_.show();
  // Created last, because its callback works on the widgets above. A report during construction
  // finds model_ still null and is dropped, which is why present() is called once more afterwards.
  model_ = std::make_unique<TmuxMissingBannerModel>(context_.container, std::move(hostId), [this] { present(); });
  present();
}

// Defined here because the header only declares Row and PulseSpinner, and a unique_ptr needs the
// full type to delete what it owns.
TmuxMissingBanner::~TmuxMissingBanner() = default;

void TmuxMissingBanner::present() {
  // The model reports its first state before it is in place.
  if (!model_) return;
  const auto& shape = model_->shape();
  // Hiding the row hides everything in it, so the two settings below matter only while the row is
  // shown.
  row_->set_visible(shape.shown);
  install_.set_visible(shape.installOffered);
  spinner_->set_visible(shape.busy);
}

void TmuxMissingBanner::install() {
  model_->install([this](const RemoteTmuxInstallResult& result) { report(result); });
}

// The result is first turned into a kind, a message and perhaps a text to copy. The clipboard is
// filled before the snack bar appears, so the text can be pasted as soon as the message is read.
void TmuxMissingBanner::report(const RemoteTmuxInstallResult& result) {
  const auto told = tmuxInstallReport(*context_.l10n.l10n(), result);
  // Set at once: this platform's clipboard takes the text without a round trip.
  if (told.clipboardText) Gtk::Clipboard::get()->set_text(*told.clipboardText);
  auto slot = context_.container.read(snackBarSlotProvider);
  switch (told.kind) {
    case SnackBarKind::success:
      AppSnackBars::showSuccess(*slot, told.message);
      break;
    case SnackBarKind::warning:
      AppSnackBars::showWarning(*slot, told.message);
      break;
    case SnackBarKind::error:
      AppSnackBars::showError(*slot, told.message);
      break;
    case SnackBarKind::info:
      AppSnackBars::showInfo(*slot, told.message);
      break;
  }
}

}  // namespace vessa::ui
