#include "ui/files/pin_scope_prompt.h"

#include <gtkmm/label.h>

#include "l10n/gen/app_localizations.h"
#include "state/kit/kit_paint.h"
#include "ui/kit/action_button.h"
#include "ui/kit/icon_glyph.h"
#include "ui/kit/label_attributes.h"
#include "ui/kit/overlays/unified_overlay.h"

namespace vessa::ui {
namespace {

constexpr double kTileRadius = 12;
constexpr double kChosenBorder = 1.5;

// A tile draws its own outline and tint under its content.
class ScopeTile : public Gtk::Button {
 public:
  explicit ScopeTile(std::function<AppTheme()> theme) : theme_(std::move(theme)) {
    set_relief(Gtk::RELIEF_NONE);
    set_app_paintable(true);
  }
  void setChosen(bool chosen) {
    chosen_ = chosen;
    queue_draw();
  }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
    const auto scheme = theme_().colorScheme;
    cairo_t* c = cr->cobj();
    const double inset = kChosenBorder / 2;
    const KitRect box{inset, inset, get_allocated_width() - 2 * inset, get_allocated_height() - 2 * inset};
    roundedRectangle(c, box, kTileRadius);
    setSourceArgb(c, chosen_ ? scheme.primary : scheme.surfaceContainerHigh, chosen_ ? 0.08 : 1);
    cairo_fill_preserve(c);
    setSourceArgb(c, chosen_ ? scheme.primary : scheme.outlineVariant);
    cairo_set_line_width(c, chosen_ ? kChosenBorder : 1);
    cairo_stroke(c);
    if (auto* child = get_child()) propagate_draw(*child, cr);
    return true;
  }

 private:
  std::function<AppTheme()> theme_;
  bool chosen_ = false;
};

}  // namespace

PinScopeOptions::PinScopeOptions(std::function<AppTheme()> theme, const AppLocalizations& texts,
                                 std::vector<PinScopeOption> options)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 8), theme_(std::move(theme)), options_(std::move(options)) {
  set_name("pin-scope-options");
  for (const auto& option : options_) {
    auto* tile = Gtk::make_managed<ScopeTile>(theme_);
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
    row->set_margin_start(12);
    row->set_margin_end(12);
    row->set_margin_top(10);
    row->set_margin_bottom(10);
    auto* mark = Gtk::make_managed<Gtk::Label>();
    mark->set_name("pin-scope-mark");
    auto* texts_ = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
    auto* title = Gtk::make_managed<Gtk::Label>();
    const std::string titleText(option.scope == PinScope::session ? texts.filesPinSession() : texts.filesPinProject());
    title->set_text(titleText);
    title->set_xalign(0);
    auto* subtitle = Gtk::make_managed<Gtk::Label>();
    subtitle->set_text(option.subtitle);
    subtitle->set_xalign(0);
    subtitle->set_ellipsize(Pango::ELLIPSIZE_MIDDLE);
    const auto scheme = theme_().colorScheme;
    setLabelAttributes(*title, KitTextStyle{.family = theme_().fontFamily, .size = 15, .weight = 600},
                       scheme.onSurface);
    setLabelAttributes(*subtitle, KitTextStyle{.family = theme_().fontFamily, .size = 13},
                       scheme.onSurfaceVariant);
    texts_->pack_start(*title, Gtk::PACK_SHRINK);
    texts_->pack_start(*subtitle, Gtk::PACK_SHRINK);
    row->pack_start(*mark, Gtk::PACK_SHRINK);
    row->pack_start(*texts_, Gtk::PACK_EXPAND_WIDGET);
    tile->add(*row);
    tile->get_accessible()->set_name(titleText);
    tile->get_accessible()->set_description(option.subtitle);
    tile->signal_clicked().connect([this, scope = option.scope] { choose(scope); });
    pack_start(*tile, Gtk::PACK_SHRINK);
    tiles_.push_back(tile);
  }
  refresh();
  show_all();
}

void PinScopeOptions::choose(PinScope scope) {
  chosen_ = scope;
  refresh();
}

void PinScopeOptions::refresh() {
  const auto scheme = theme_().colorScheme;
  for (std::size_t i = 0; i < tiles_.size(); ++i) {
    const bool chosen = options_[i].scope == chosen_;
    static_cast<ScopeTile*>(tiles_[i])->setChosen(chosen);
    auto* row = static_cast<Gtk::Box*>(tiles_[i]->get_child());
    auto* mark = static_cast<Gtk::Label*>(row->get_children().front());
    setIconGlyph(*mark, chosen ? KitIcon::radioButtonChecked : KitIcon::radioButtonUnchecked);
    setLabelAttributes(*mark, KitTextStyle{.family = std::string(kitIconFontFamily), .size = 22},
                       chosen ? scheme.primary : scheme.onSurfaceVariant);
  }
}

Task<std::optional<PinScope>> askPinScope(UnifiedOverlay& overlay, const AppLocalizations& texts,
                                          std::function<AppTheme()> theme, std::vector<PinScopeOption> options,
                                          std::string path, bool isDirectory) {
  auto* choices = Gtk::make_managed<PinScopeOptions>(theme, texts, std::move(options));
  auto* pin = Gtk::make_managed<AppActionButton>(std::string(texts.filesPin()), ActionStyle::primary, theme);
  pin->signal_clicked().connect([choices] {
    UnifiedOverlay::closeRouteOf(*choices, std::string(pinScopeName(choices->chosen())));
  });
  OverlayOptions dialog;
  dialog.title = std::string(texts.filesCreateShortcut());
  dialog.description = isDirectory ? std::string(texts.filesKeepFolderNextComposer(path))
                                   : std::string(texts.filesKeepFileNextComposer(path));
  dialog.content = choices;
  dialog.asDialog = true;
  dialog.actions = {UnifiedOverlay::cancelAction(texts, theme), pin};
  dialog.actionsAlignment = ActionsAlignment::end;
  auto shown = overlay.show(std::move(dialog));
  const auto chosen = co_await std::move(shown);
  if (!chosen) co_return std::nullopt;
  co_return *chosen == pinScopeName(PinScope::session) ? PinScope::session : PinScope::project;
}

}  // namespace vessa::ui
