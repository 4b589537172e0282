/*
 * Fills a centred column with an icon, fixed texts, a retry button, a reconnecting row and an
 * error line. The constructor sets the texts once; refresh() then derives a model from
 * localDataRecoveryProvider and shows or hides the changing parts, at the start and again on each
 * change. A click on retry only asks the provider's notifier, so the pane changes when the
 * provider next reports.
 */
#include "ui/frame/local_data_unavailable_pane.h"

#include <gtkmm/drawingarea.h>

#include "l10n/gen/app_localizations.h"
#include "state/kit/pulse/pulse_painter.h"

namespace vessa::ui {
namespace {

constexpr double kIconSize = 28;

// Reads the theme at each draw instead of keeping its colour, so a redraw after a theme change
// paints the new one.
class StillIcon : public Gtk::DrawingArea {
 public:
  StillIcon(KitIcon icon, std::function<AppTheme()> theme) : icon_(icon), theme_(std::move(theme)) {
    set_size_request(static_cast<int>(kIconSize), static_cast<int>(kIconSize));
  }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
    paintBreathingIcon(cr->cobj(), icon_, kIconSize, theme_().colorScheme.onSurfaceVariant, 1, 1);
    return true;
  }

 private:
  KitIcon icon_;
  std::function<AppTheme()> theme_;
};

void centred(Gtk::Label& label) {
  label.set_justify(Gtk::JUSTIFY_CENTER);
  label.set_line_wrap(true);
  // A path without spaces has no word boundary to wrap at, so breaking inside it is allowed too.
  label.set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
  label.set_xalign(0.5);
  label.set_max_width_chars(60);
}

}  // namespace

LocalDataUnavailablePane::LocalDataUnavailablePane(ProviderContainer& container, const L10nContext& l10n,
                                                   std::function<AppTheme()> theme)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 12), container_(container) {
  const auto texts = l10n.l10n();
  set_name("local-data-unavailable");
  set_valign(Gtk::ALIGN_CENTER);
  set_margin_start(24);
  set_margin_end(24);
  auto* icon = Gtk::make_managed<StillIcon>(KitIcon::storage, std::move(theme));
  icon->set_halign(Gtk::ALIGN_CENTER);
  pack_start(*icon, Gtk::PACK_SHRINK);

  title_.set_text(std::string(texts->shellLocalDataUnavailable()));
  centred(title_);
  pack_start(title_, Gtk::PACK_SHRINK);
  body_.set_text(std::string(texts->shellLocalDataUnavailableBody()));
  centred(body_);
  body_.get_style_context()->add_class("dim-label");
  pack_start(body_, Gtk::PACK_SHRINK);

  retry_.set_label(std::string(texts->profileTryAgain()));
  retry_.set_relief(Gtk::RELIEF_NONE);
  retry_.set_halign(Gtk::ALIGN_CENTER);
  retry_.signal_clicked().connect([this] { container_.read(localDataRecoveryProvider.notifier())->retryNow(); });
  pack_start(retry_, Gtk::PACK_SHRINK);

  ring_.set_size_request(16, 16);
  reconnecting_.set_text(std::string(texts->shellLocalDataReconnecting()));
  progress_.set_halign(Gtk::ALIGN_CENTER);
  progress_.pack_start(ring_, Gtk::PACK_SHRINK);
  progress_.pack_start(reconnecting_, Gtk::PACK_SHRINK);
  pack_start(progress_, Gtk::PACK_SHRINK);

  // Plain text: the error may quote a path or a host's answer.
  centred(error_);
  // GTK honours the line limit only on a label that wraps and ellipsizes; centred() has turned the
  // wrapping on.
  error_.set_lines(3);
  error_.set_ellipsize(Pango::ELLIPSIZE_END);
  error_.get_style_context()->add_class("dim-label");
  auto attributes = Pango::AttrList();
  auto small = Pango::Attribute::create_attr_scale(PANGO_SCALE_SMALL);
  attributes.insert(small);
  error_.set_attributes(attributes);
  pack_start(error_, Gtk::PACK_SHRINK);

  // Must come before refresh(): it shows every child and would bring back the parts refresh() had
  // hidden.
  show_all();
  recovery_ = container_.listen(localDataRecoveryProvider, [this](const auto&, const auto&) { refresh(); });
  refresh();
}

void LocalDataUnavailablePane::refresh() {
  model_ = localDataPane(*container_.read(localDataRecoveryProvider));
  retry_.set_visible(model_.retryButton);
  progress_.set_visible(model_.reconnecting);
  if (model_.reconnecting) {
    ring_.start();
  } else {
    ring_.stop();
  }
  error_.set_visible(model_.error.has_value());
  // Without an error the text is emptied as well, so errorLabel() holds no old message.
  error_.set_text(model_.error.value_or(""));
}

}  // namespace vessa::ui
