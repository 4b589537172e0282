/*
 * Builds the appearance settings from a model of sections and rows, and keeps them current.
 * Provider changes run refresh(), which makes a new model and rebuilds the rows only if it differs
 * from the one shown. A tap goes to perform(), which mostly writes a preference and leaves the
 * view to follow through those listeners. Colours take another path: followTheme() recolours the
 * existing labels frame by frame from recorded tints, without a rebuild. Importing and removing
 * fonts are coroutines that check a weak reference after waiting, because the view may be gone by
 * then.
 */
#include "ui/settings/appearance_detail.h"

#include <gtkmm/spinner.h>

#include <cmath>
#include <utility>

#include "core/base/errors.h"
#include "core/base/log.h"
#include "l10n/gen/app_localizations.h"
#include "state/app_core/core_providers.h"
#include "state/kit/kit_paint.h"
#include "state/kit/overlays/overlay_actions.h"
#include "state/settings/app_language.h"
#include "state/settings/device_preferences.h"
#include "state/terminal_fonts/terminal_font_operations.h"
#include "state/terminal_fonts/terminal_font_providers.h"
#include "state/theme/platform_brightness.h"
#include "state/theme/theme_providers.h"
#include "ui/files/file_upload_picker.h"
#include "ui/kit/accessible_id.h"
#include "ui/kit/action_button.h"
#include "ui/kit/centered_list.h"
#include "ui/kit/overlays/unified_overlay.h"
#include "ui/settings/settings_rows.h"
#include "ui/settings/settings_text.h"

namespace vessa::ui {
namespace {

constexpr int kRowPaddingX = 20;
constexpr int kRowPaddingY = 10;
constexpr double kRowRadius = 8;
constexpr double kLeadingSize = 22;
constexpr double kHoverInk = 0.08;

// Gives a copy of the held value, or the fallback while there is none: fonts that are still
// loading count as not ready.
template <class T>
T valueOr(const AsyncValue<T>& value, T fallback) {
  const auto* held = value.valueOrNull();
  return held != nullptr ? *held : std::move(fallback);
}

// Styles a label and records which role of the scheme coloured it, not the colour itself, so that
// applyTints() can look the role up in a later scheme. The record holds a plain pointer and must
// be cleared before the label is destroyed.
void tint(Gtk::Label& label, KitTextStyle style, Argb ColorScheme::*role, const ColorScheme& scheme,
          LabelTints& tints) {
  // Comes before the next line, which moves the style away.
  setLabelAttributes(label, style, scheme.*role);
  tints.push_back({&label, std::move(style), role});
}

// A row that names a font family is written in that family, in the size and weight of the other
// titles.
KitTextStyle rowLabelStyle(const AppTheme& theme, const std::optional<std::string>& family) {
  auto style = settingsTextStyle(theme, SettingsText::title);
  if (family) style.family = *family;
  return style;
}

Gtk::Label* glyph(KitIcon icon, Argb ColorScheme::*role, const ColorScheme& scheme, LabelTints& tints) {
  auto* label = Gtk::make_managed<Gtk::Label>();
  styleGlyph(*label, icon, kLeadingSize, scheme.*role);
  // Recolouring sets the label's attributes from this record, so it has to repeat the icon font
  // and size. With a text font the glyph would be lost.
  tints.push_back({label, KitTextStyle{std::string(kitIconFontFamily), kLeadingSize, 400, 0}, role});
  label->set_size_request(static_cast<int>(kLeadingSize), static_cast<int>(kLeadingSize));
  label->set_valign(Gtk::ALIGN_CENTER);
  return label;
}

// The label over its subtitle, both cut to one line.
Gtk::Box* textColumn(const AppearanceRow& row, const AppTheme& theme, Argb ColorScheme::*role, LabelTints& tints) {
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
  column->set_valign(Gtk::ALIGN_CENTER);
  auto* label = Gtk::make_managed<Gtk::Label>(row.label);
  label->set_xalign(0);
  // Without the ellipsis a long name would raise the minimum width of the whole list.
  label->set_ellipsize(Pango::ELLIPSIZE_END);
  tint(*label, rowLabelStyle(theme, row.labelFamily), role, theme.colorScheme, tints);
  column->pack_start(*label, Gtk::PACK_SHRINK);
  if (row.subtitle) {
    auto* subtitle = Gtk::make_managed<Gtk::Label>(*row.subtitle);
    subtitle->set_xalign(0);
    subtitle->set_ellipsize(Pango::ELLIPSIZE_END);
    subtitle->set_lines(1);
    tint(*subtitle, settingsTextStyle(theme, SettingsText::small), &ColorScheme::onSurfaceVariant, theme.colorScheme,
         tints);
    column->pack_start(*subtitle, Gtk::PACK_SHRINK);
  }
  return column;
}

// Pango reads a comma-separated list in order of preference: "A" with the fallbacks "B" and "C"
// gives "A,B,C". With no fallbacks the family stands alone.
std::string joinedFamilies(const std::string& family, const std::vector<std::string>& fallback) {
  std::string list = family;
  for (const auto& each : fallback) list += "," + each;
  return list;
}

}  // namespace

// Each label in the list has to be alive; build() clears the list before it destroys the labels.
void applyTints(const LabelTints& tints, const ColorScheme& scheme) {
  for (const auto& tinted : tints) setLabelAttributes(*tinted.label, tinted.style, scheme.*tinted.role);
}

void AppearanceRowButton::retint(const ColorScheme& scheme) {
  applyTints(tints_, scheme);
  // The hover ink and the swatch's ring are not labels. They ask for the theme while painting, so
  // they need a redraw to pick up the new colours.
  queue_draw();
}

ColorSwatch::ColorSwatch(Argb color, bool selected, std::function<AppTheme()> theme)
    : color_(color), selected_(selected), theme_(std::move(theme)) {
  set_size_request(static_cast<int>(kLeadingSize), static_cast<int>(kLeadingSize));
  set_valign(Gtk::ALIGN_CENTER);
  set_halign(Gtk::ALIGN_CENTER);
}

bool ColorSwatch::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const auto scheme = theme_().colorScheme;
  auto* context = cr->cobj();
  const double size = std::min(get_allocated_width(), get_allocated_height());
  const double x = get_allocated_width() / 2.0, y = get_allocated_height() / 2.0;
  const double ring = selected_ ? 2 : 1;
  // The stroke is centred on the path, so half the ring is taken off the radius. At a size of 22 a
  // selected swatch gets 11 - 1 = 10 and the others 10.5, and the outer edge is at 11 in both
  // cases.
  cairo_arc(context, x, y, size / 2 - ring / 2, 0, 2 * M_PI);
  setSourceArgb(context, color_);
  // Keeps the path, so the ring below is stroked along the same circle.
  cairo_fill_preserve(context);
  cairo_set_line_width(context, ring);
  setSourceArgb(context, selected_ ? scheme.primary : scheme.outlineVariant);
  cairo_stroke(context);
  return true;
}

// Sets up what the row kinds share and leaves content_ empty; each derived constructor fills it
// with its own icon, text and mark.
AppearanceRowButton::AppearanceRowButton(const AppearanceRow& row, std::function<AppTheme()> theme,
                                         std::function<void()> onTap)
    : row_(row), theme_(std::move(theme)), onTap_(std::move(onTap)) {
  set_relief(Gtk::RELIEF_NONE);
  set_can_focus(true);
  set_name("appearance-row");
  setAccessibleId(*this, "appearance-" + row_.key);
  auto accessible = get_accessible();
  accessible->set_name(row_.label);
  if (row_.subtitle) accessible->set_description(*row_.subtitle);
  accessible->set_role(row_.kind == AppearanceRowKind::option ? Atk::ROLE_RADIO_BUTTON : Atk::ROLE_PUSH_BUTTON);
  // Checked is what a screen reader reads as selected.
  settingState_ = true;
  // Setting the active state emits the clicked signal, which arrives in on_clicked(). The flag
  // marks it as the row's own doing, so it is not taken for a tap.
  set_active(row_.selected);
  settingState_ = false;
  set_sensitive(row_.enabled);
  add(content_);
}

// The base class, which flips the check, is called only for the constructor's own change. A user's
// click leaves the check alone and just reports the tap; a new selection appears when the rows are
// rebuilt from the changed model.
void AppearanceRowButton::on_clicked() {
  if (settingState_) {
    Gtk::ToggleButton::on_clicked();
    return;
  }
  if (row_.selected || !row_.enabled) return;
  if (onTap_) onTap_();
}

// The base class is not called, so the theme's button background and border are not painted. The
// content and the focus ring therefore have to be drawn here.
bool AppearanceRowButton::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const auto scheme = theme_().colorScheme;
  const double width = get_allocated_width(), height = get_allocated_height();
  // The same conditions as in on_clicked(): only a row that would react to a click lights up.
  if (hovered_ && row_.enabled && !row_.selected) {
    roundedRectangle(cr->cobj(), {0, 0, width, height}, kRowRadius);
    setSourceArgb(cr->cobj(), scheme.onSurface, kHoverInk);
    cairo_fill(cr->cobj());
  }
  propagate_draw(content_, cr);
  if (has_visible_focus()) get_style_context()->render_focus(cr, 0, 0, width, height);
  return true;
}

// The base class runs first and places the button itself; the content is then placed a second time
// with the row's own padding. A width of 300 leaves 260 for the content. The lower bound of 1
// keeps a very small allocation from turning negative: 30 would give -10.
void AppearanceRowButton::on_size_allocate(Gtk::Allocation& allocation) {
  Gtk::ToggleButton::on_size_allocate(allocation);
  // The theme's button padding does not apply: the row keeps its own.
  Gtk::Allocation inner(allocation.get_x() + kRowPaddingX, allocation.get_y() + kRowPaddingY,
                        std::max(1, allocation.get_width() - 2 * kRowPaddingX),
                        std::max(1, allocation.get_height() - 2 * kRowPaddingY));
  content_.size_allocate(inner);
}

// The three size requests add the same padding that on_size_allocate() takes off, so these have to
// change together. Otherwise the content would get less room than it asked for.
void AppearanceRowButton::get_preferred_width_vfunc(int& minimum, int& natural) const {
  content_.get_preferred_width(minimum, natural);
  minimum += 2 * kRowPaddingX;
  natural += 2 * kRowPaddingX;
}

void AppearanceRowButton::get_preferred_height_vfunc(int& minimum, int& natural) const {
  content_.get_preferred_height(minimum, natural);
  minimum += 2 * kRowPaddingY;
  natural += 2 * kRowPaddingY;
}

void AppearanceRowButton::get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const {
  // The content is asked about the width it will really get. For a row 300 wide that is 260, and
  // the vertical padding is then added to the answer.
  content_.get_preferred_height_for_width(std::max(1, width - 2 * kRowPaddingX), minimum, natural);
  minimum += 2 * kRowPaddingY;
  natural += 2 * kRowPaddingY;
}

bool AppearanceRowButton::on_enter_notify_event(GdkEventCrossing* event) {
  // The flag is kept here for on_draw(); the base class still gets the event for its own state.
  hovered_ = true;
  queue_draw();
  return Gtk::ToggleButton::on_enter_notify_event(event);
}

bool AppearanceRowButton::on_leave_notify_event(GdkEventCrossing* event) {
  hovered_ = false;
  queue_draw();
  return Gtk::ToggleButton::on_leave_notify_event(event);
}

// The theme function is copied to the base class rather than moved, because it is called again
// here to colour the parts. A row with both a swatch and an icon shows the swatch.
AppearanceOption::AppearanceOption(const AppearanceRow& row, std::function<AppTheme()> theme,
                                   std::function<void()> onTap, Gtk::Widget* trailing)
    : AppearanceRowButton(row, theme, std::move(onTap)) {
  const auto shown = theme();
  const auto& scheme = shown.colorScheme;
  if (row_.swatch) {
    content_.pack_start(*Gtk::make_managed<ColorSwatch>(*row_.swatch, row_.selected, theme_), Gtk::PACK_SHRINK);
  } else if (row_.icon) {
    content_.pack_start(
        *glyph(*row_.icon, row_.selected ? &ColorScheme::primary : &ColorScheme::onSurfaceVariant, scheme, tints_),
        Gtk::PACK_SHRINK);
  }
  // The text takes the spare width, which pushes the trailing button and the radio mark to the end
  // of the row.
  content_.pack_start(
      *textColumn(row_, shown, row_.selected ? &ColorScheme::primary : &ColorScheme::onSurface, tints_),
      Gtk::PACK_EXPAND_WIDGET);
  if (trailing != nullptr) {
    trailing->set_valign(Gtk::ALIGN_CENTER);
    content_.pack_start(*trailing, Gtk::PACK_SHRINK);
  }
  // Drawn as a glyph because the row does not paint the check of its base class.
  auto* mark = glyph(row_.selected ? KitIcon::radioButtonChecked : KitIcon::radioButtonUnchecked,
                     row_.selected ? &ColorScheme::primary : &ColorScheme::outline, scheme, tints_);
  content_.pack_start(*mark, Gtk::PACK_SHRINK);
}

AppearanceExpandRow::AppearanceExpandRow(const AppearanceRow& row, std::function<AppTheme()> theme,
                                         std::function<void()> onTap)
    : AppearanceRowButton(row, theme, std::move(onTap)) {
  const auto shown = theme();
  // The arrow is chosen once, at construction. Opening or folding the languages changes the model,
  // and the rebuild makes a new row with the other arrow.
  content_.pack_start(*glyph(row_.expanded ? KitIcon::expandLess : KitIcon::expandMore, &ColorScheme::primary,
                             shown.colorScheme, tints_),
                      Gtk::PACK_SHRINK);
  content_.pack_start(*textColumn(row_, shown, &ColorScheme::primary, tints_), Gtk::PACK_EXPAND_WIDGET);
}

AppearanceActionRow::AppearanceActionRow(const AppearanceRow& row, std::function<AppTheme()> theme,
                                         std::function<void()> onTap)
    : AppearanceRowButton(row, theme, std::move(onTap)) {
  const auto shown = theme();
  if (row_.busy) {
    auto* spinner = Gtk::make_managed<Gtk::Spinner>();
    // The spinner's 18 pixels and its two margins of 2 add up to 22, the size of the icon it
    // replaces, so the text does not shift when work starts or ends.
    spinner->set_size_request(18, 18);
    spinner->set_margin_start(2);
    spinner->set_margin_end(2);
    spinner->set_valign(Gtk::ALIGN_CENTER);
    spinner->start();
    content_.pack_start(*spinner, Gtk::PACK_SHRINK);
  } else {
    content_.pack_start(*glyph(row_.icon.value_or(KitIcon::add), &ColorScheme::primary, shown.colorScheme, tints_),
                        Gtk::PACK_SHRINK);
  }
  content_.pack_start(*textColumn(row_, shown, &ColorScheme::primary, tints_), Gtk::PACK_EXPAND_WIDGET);
}

// Builds the frame that stays, then registers the listeners, and only then fills the column with
// the first refresh(). Providers that alter the rows lead to refresh(), while those that only move
// the colours lead to followTheme().
AppearanceDetail::AppearanceDetail(FrameContext& context)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), context_(context), texts_(context.l10n.l10n()) {
  set_name("appearance-detail");
  setAccessibleId(*this, "appearance-detail");
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  column->set_margin_top(8);
  column->set_margin_bottom(24);
  column_ = column;
  list_ = Gtk::make_managed<CenteredList>(std::vector<Gtk::Widget*>{column},
                                          CenteredList::Options{.padding = 0, .spacing = 0});
  pack_start(*list_, Gtk::PACK_EXPAND_WIDGET);
  auto refreshed = [this](const auto&, const auto&) { refresh(); };
  auto& container = context_.container;
  watches_.push_back(container.listen(devicePreferencesProvider, refreshed));
  watches_.push_back(container.listen(terminalFontFamiliesProvider, refreshed));
  watches_.push_back(container.listen(terminalFontsReadyProvider, refreshed));
  watches_.push_back(container.listen(systemAccentSeedProvider, refreshed));
  // The theme follows the mode, the seed and the desktop's brightness.
  auto themeMoved = [this](const auto&, const auto&) { followTheme(); };
  watches_.push_back(container.listen(effectiveSeedsProvider, themeMoved));
  watches_.push_back(container.listen(platformBrightnessProvider, themeMoved));
  // Leaving the section folds the languages again.
  signal_unmap().connect([this] {
    // With the languages folded already there is nothing to rebuild.
    if (!languagesExpanded_) return;
    languagesExpanded_ = false;
    refresh();
  });
  refresh();
  show_all();
}

AppearanceDetail::~AppearanceDetail() {
  // The listeners go first, so no provider change can start a refresh or a new tick while the view
  // is taken down. A tick that is still running is removed next, as it works on the members.
  watches_.clear();
  if (themeTick_ != 0) remove_tick_callback(themeTick_);
}

// Starts a frame callback unless one is running. The callback compares the painted scheme with the
// last one applied and recolours the labels whenever they differ.
void AppearanceDetail::followTheme() {
  // Also reset while a tick is running, so a second change during a move gets the full wait again.
  settledFrames_ = 0;
  if (themeTick_ != 0) return;
  // The painted colours move over a few frames after the stored choice
  // changes; labels carry their colours, so each step colours them again.
  themeTick_ = add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>&) {
    const auto scheme = context_.theme().colorScheme;
    if (tintedScheme_ != scheme) {
      tintedScheme_ = scheme;
      settledFrames_ = 0;
      applyTints(tints_, scheme);
      // Each button keeps the tints of its own labels; the view's list holds only the headings,
      // notes, font size and preview.
      for (auto* button : rowButtons_) button->retint(scheme);
      queue_draw();
    } else if (++settledFrames_ > 30) {
      // Returning false removes the callback. The zero lets the next followTheme() add a new one
      // and keeps the destructor from removing this one again.
      themeTick_ = 0;
      return false;
    }
    return true;
  });
}

// Finds rows that are buttons. The font size row and the preview are not in the list, so their
// keys give null, as does an unknown key.
AppearanceRowButton* AppearanceDetail::rowButton(const std::string& key) const {
  for (auto* button : rowButtons_) {
    if (button->row().key == key) return button;
  }
  return nullptr;
}

Gtk::Widget* AppearanceDetail::sectionView(AppearanceGroup group) const {
  for (const auto& [shown, view] : sectionViews_) {
    if (shown == group) return view;
  }
  return nullptr;
}

// Collects everything the model depends on in one go, so refresh() does not need to know which
// provider changed.
AppearanceDetailInputs AppearanceDetail::inputs() const {
  auto& container = context_.container;
  AppearanceDetailInputs inputs;
  inputs.prefs = *container.read(devicePreferencesProvider);
  inputs.languageTags = appLanguageTags(AppLocalizations::supportedLocales());
  inputs.families = valueOr(container.read(terminalFontFamiliesProvider), std::vector<TerminalFontFamilySummary>());
  inputs.fontsReady = valueOr(container.read(terminalFontsReadyProvider), false);
  inputs.loadedFamilies = container.read(terminalFontRegistryProvider)->loadedFamilies();
  inputs.systemAccent = *container.read(systemAccentSeedProvider);
  inputs.locale = texts_->localeName();
  inputs.languagesExpanded = languagesExpanded_;
  inputs.importing = importing_;
  return inputs;
}

void AppearanceDetail::refresh() {
  model_ = appearanceDetailModel(*texts_, inputs());
  // A change that alters nothing on screen ends here, which keeps the widgets and the focus and
  // saves a rebuild.
  if (shownModel_ == model_) return;
  shownModel_ = model_;
  build();
  // The new labels are coloured with the scheme as painted now, which may be halfway through a
  // move, so the tick has to carry them to its end.
  followTheme();
}

void AppearanceDetail::build() {
  // The focused row keeps the focus in its new view.
  std::optional<std::string> focusedKey;
  // Looked up by key before the list is cleared, because the widget itself does not survive the
  // rebuild.
  for (auto* button : rowButtons_) {
    if (button->has_focus()) focusedKey = button->row().key;
  }
  // These lists and the preview pointer refer to children of the column. They are emptied before
  // the children are destroyed, so nothing is left pointing at a dead label.
  rowButtons_.clear();
  tints_.clear();
  preview_ = nullptr;
  for (auto* child : column_->get_children()) column_->remove(*child);  // managed: removing destroys
  sectionViews_.clear();
  const auto theme = context_.theme();
  // Records the scheme the new labels are built with, so the tick recolours them only when the
  // painted colours move on.
  tintedScheme_ = theme.colorScheme;
  for (const auto& section : model_.sections) {
    auto* group = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
    group->set_name("appearance-section");
    if (!section.heading.empty()) {
      auto* heading = settingsHeading(theme, section.heading);
      // The heading comes already styled; it is only recorded here, with the style and role to use
      // when the colours move.
      tints_.push_back({heading, settingsTextStyle(theme, SettingsText::label), &ColorScheme::primary});
      group->pack_start(*heading, Gtk::PACK_SHRINK);
    }
    if (section.hint) {
      auto* note = settingsNote(theme, *section.hint);
      tints_.push_back({note, settingsTextStyle(theme, SettingsText::small), &ColorScheme::onSurfaceVariant});
      group->pack_start(*note, Gtk::PACK_SHRINK);
    }
    for (const auto& row : section.rows) {
      if (auto* view = buildRow(row)) group->pack_start(*view, Gtk::PACK_SHRINK);
    }
    column_->pack_start(*group, Gtk::PACK_SHRINK);
    sectionViews_.emplace_back(section.group, group);
  }
  column_->show_all();
  if (focusedKey) {
    // The row may be missing from the new model, for example after its font was removed. The focus
    // is then not set.
    if (auto* button = rowButton(*focusedKey)) button->grab_focus();
  }
}

Gtk::Widget* AppearanceDetail::buildRow(const AppearanceRow& row) {
  // A tap acts after its click has ended: acting may build the rows anew.
  auto tap = [weak = weak_.weakRef(), action = row.action] {
    // The action was copied out of the row, because the rebuild replaces the model the row belongs
    // to. The weak reference covers a view destroyed before the idle callback runs.
    Glib::signal_idle().connect_once([weak, action] {
      if (auto* self = weak.get()) self->perform(action);
    });
  };
  AppearanceRowButton* button = nullptr;
  switch (row.kind) {
    case AppearanceRowKind::option: {
      Gtk::Widget* trailing = nullptr;
      if (row.removableFamily) {
        auto* remove = Gtk::make_managed<AppActionButton>(std::string(texts_->profileRemove()),
                                                          ActionStyle::transparent, context_.theme,
                                                          KitIcon::deleteOutline, true);
        remove->set_name("appearance-remove-font");
        setAccessibleId(*remove, "appearance-remove:" + *row.removableFamily);
        remove->setTooltip(std::string(texts_->profileRemove()));
        // Starts right away, without the detour through an idle callback: removeFamily() waits for
        // its dialog before it changes anything.
        remove->signal_clicked().connect([weak = weak_.weakRef(), family = *row.removableFamily] {
          if (auto* self = weak.get()) spawn(self->removeFamily(family), "remove a terminal font");
        });
        trailing = remove;
      }
      button = Gtk::make_managed<AppearanceOption>(row, context_.theme, tap, trailing);
      break;
    }
    case AppearanceRowKind::expand:
      button = Gtk::make_managed<AppearanceExpandRow>(row, context_.theme, tap);
      break;
    case AppearanceRowKind::action:
      button = Gtk::make_managed<AppearanceActionRow>(row, context_.theme, tap);
      break;
    case AppearanceRowKind::fontSize:
      // This row and the preview return here because they are not buttons. They stay out of
      // rowButtons_, and their labels are recorded in the view's own tints.
      return buildFontSizeRow(row);
    case AppearanceRowKind::preview:
      return buildPreview(row);
  }
  rowButtons_.push_back(button);
  return button;
}

Gtk::Widget* AppearanceDetail::buildFontSizeRow(const AppearanceRow& row) {
  const auto theme = context_.theme();
  const auto& scheme = theme.colorScheme;
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  box->set_name("appearance-font-size");
  box->set_margin_start(kRowPaddingX);
  box->set_margin_end(kRowPaddingX);
  box->set_margin_top(kRowPaddingY - 4);
  box->set_margin_bottom(kRowPaddingY - 4);
  box->pack_start(*glyph(row.icon.value_or(KitIcon::formatSize), &ColorScheme::onSurfaceVariant, scheme, tints_),
                  Gtk::PACK_SHRINK);
  // An empty box that takes the spare width and pushes the size controls to the end.
  box->pack_start(*Gtk::make_managed<Gtk::Box>(), Gtk::PACK_EXPAND_WIDGET);
  auto step = [&](const AppearanceAction& action, KitIcon icon, const char* name, const char* id) {
    // No word names the steps; the signs are read out with the heading.
    auto* button = Gtk::make_managed<AppActionButton>(name, ActionStyle::transparent, context_.theme, icon, true);
    setAccessibleId(*button, id);
    button->get_accessible()->set_description(std::string(texts_->profileTerminalFontSize()));
    // A step without an action cannot be taken, so its button is greyed out.
    button->set_sensitive(!std::holds_alternative<std::monostate>(action));
    button->signal_clicked().connect([weak = weak_.weakRef(), action] {
      if (auto* self = weak.get()) self->perform(action);
    });
    return button;
  };
  box->pack_start(*step(row.stepDown, KitIcon::remove, "\u2212", "appearance-font-size-down"), Gtk::PACK_SHRINK);
  auto* size = Gtk::make_managed<Gtk::Label>(row.label);
  size->set_name("appearance-font-size-value");
  // Reserves room for five characters, so the buttons beside the value keep their place as it
  // changes length.
  size->set_width_chars(5);
  tint(*size, settingsTextStyle(theme, SettingsText::body), &ColorScheme::onSurface, scheme, tints_);
  box->pack_start(*size, Gtk::PACK_SHRINK);
  box->pack_start(*step(row.stepUp, KitIcon::add, "+", "appearance-font-size-up"), Gtk::PACK_SHRINK);
  return box;
}

Gtk::Widget* AppearanceDetail::buildPreview(const AppearanceRow& row) {
  const auto theme = context_.theme();
  const auto& scheme = theme.colorScheme;
  // The box paints the surface container behind the sample.
  class PreviewBox : public Gtk::Box {
   public:
    // The theme is asked at each paint, so the background moves with the redraws that
    // followTheme() requests.
    explicit PreviewBox(std::function<AppTheme()> theme) : theme_(std::move(theme)) {}

   protected:
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
      roundedRectangle(cr->cobj(), {0, 0, double(get_allocated_width()), double(get_allocated_height())}, kRowRadius);
      setSourceArgb(cr->cobj(), theme_().colorScheme.surfaceContainer);
      cairo_fill(cr->cobj());
      return Gtk::Box::on_draw(cr);
    }

   private:
    std::function<AppTheme()> theme_;
  };
  auto* box = Gtk::make_managed<PreviewBox>(context_.theme);
  box->set_name("appearance-preview");
  setAccessibleId(*box, "appearance-preview");
  box->set_margin_start(20);
  box->set_margin_end(20);
  box->set_margin_top(16);
  box->set_border_width(12);
  auto* sample = Gtk::make_managed<Gtk::Label>(row.label);
  sample->set_xalign(0);
  sample->set_lines(2);
  sample->set_ellipsize(Pango::ELLIPSIZE_END);
  sample->set_line_wrap(true);
  // Breaks between any two characters, as a terminal does, instead of only between words.
  sample->set_line_wrap_mode(Pango::WRAP_CHAR);
  // The sample uses the chosen family, or the built-in one if the row names none, followed by the
  // fallbacks. It is recorded like other labels, so it keeps its font and line height when
  // recoloured.
  tint(*sample,
       KitTextStyle{joinedFamilies(row.labelFamily.value_or(std::string(kBuiltInTerminalFamily)), row.familyFallback),
                    static_cast<double>(row.fontSize), 400, row.lineHeight},
       &ColorScheme::onSurface, scheme, tints_);
  box->pack_start(*sample, Gtk::PACK_SHRINK);
  preview_ = box;
  return box;
}

// Chooses by the type held in the action; one that matches no branch, such as an empty action,
// does nothing. The preference branches only start a write and do not touch the rows, which change
// when devicePreferencesProvider reports.
void AppearanceDetail::perform(const AppearanceAction& action) {
  const auto prefs = context_.container.read(devicePreferencesProvider.notifier());
  // Wraps the write in a task that spawn() can run. The future is a parameter, so it lives in the
  // coroutine's frame until the write is done.
  auto written = [](Future<void> write) -> Task<void> { co_await write; };
  std::visit(
      [&](const auto& step) {
        using Step = std::decay_t<decltype(step)>;
        if constexpr (std::is_same_v<Step, SetAppLanguage>) {
          spawn(written(prefs->setAppLanguage(step.tag)), "choose the app language");
        } else if constexpr (std::is_same_v<Step, SetThemeMode>) {
          spawn(written(prefs->setThemeMode(step.mode)), "choose the theme mode");
        } else if constexpr (std::is_same_v<Step, SetUiScaleMode>) {
          spawn(written(prefs->setUiScaleMode(step.mode)), "choose the display size");
        } else if constexpr (std::is_same_v<Step, SetThemeSeed>) {
          spawn(written(prefs->setThemeSeed(step.seed)), "choose the theme colour");
        } else if constexpr (std::is_same_v<Step, SetTerminalFontFamily>) {
          spawn(written(prefs->setTerminalFontFamily(step.family)), "choose the terminal font");
        } else if constexpr (std::is_same_v<Step, SetTerminalFontSize>) {
          spawn(written(prefs->setTerminalFontSize(step.size)), "choose the terminal font size");
        } else if constexpr (std::is_same_v<Step, ToggleLanguages>) {
          // Whether the languages are unfolded is state of this view, not a stored preference, so
          // no listener reports it and the refresh is called here.
          languagesExpanded_ = !languagesExpanded_;
          refresh();
        } else if constexpr (std::is_same_v<Step, ImportFontFiles>) {
          // A tap while files are being imported is ignored.
          if (!importing_) spawn(importFonts(), "import terminal fonts");
        }
      },
      action);
}

// Runs in three stages: choose the files, import them, and report. The view may disappear during
// either of the first two, so the weak reference is checked before its members are used again.
Task<void> AppearanceDetail::importFonts() {
  auto weak = weak_.weakRef();
  // The container outlives this view; the import finishes without it.
  auto& container = context_.container;
  std::vector<PickedFile> files;
  try {
    files = co_await pickTerminalFontFiles(*this, std::string(texts_->profileImportFontFile()),
                                           std::string(texts_->profileOpenTypeFonts()));
  } catch (...) {
    // A chooser that fails to open is only written to the log; no dialog follows.
    logLine("The font file chooser did not open: " + describeError(std::current_exception()));
    co_return;
  }
  // Cancelling gives an empty list and ends here, before the row is shown as busy.
  if (!weak || files.empty()) co_return;
  importing_ = true;
  refresh();
  // Everything the import needs is fetched before the wait, so it does not depend on members of
  // the view.
  const auto database = container.read(databaseProvider);
  const auto registry = container.read(terminalFontRegistryProvider);
  const auto prefs = container.read(devicePreferencesProvider.notifier());
  std::optional<TerminalFontImportResult> result;
  std::exception_ptr failure;
  try {
    result = co_await importTerminalFontFiles(database, registry, std::move(files));
    // The current family is read after the import, so a choice made in the meantime is the one
    // taken into account. The preference is written only if a family comes back.
    if (auto adopted = adoptedTerminalFamily(*result, container.read(devicePreferencesProvider)->terminalFontFamily)) {
      co_await prefs->setTerminalFontFamily(std::move(adopted));
    }
  } catch (...) {
    // The exception is kept for later because a catch block may not contain co_await, which
    // showing the dialog needs. A failed preference write ends up here too, and is then reported
    // in place of the result.
    failure = std::current_exception();
    logLine("Terminal font import failed: " + describeError(failure));
  }
  if (!weak) co_return;
  // Reset after success and failure alike, and before the dialog, so the row is no longer busy
  // while the dialog is open.
  importing_ = false;
  refresh();
  // Named first: g++ 12 copies a conditional's temporary into a coroutine's
  // argument without moving it, and then frees its text twice.
  FontImportDialogText text =
      failure ? fontImportFailureText(*texts_, errorMessage(failure)) : fontImportResultText(*texts_, *result);
  co_await showImportDialog(std::move(text));
}

// The text is taken by value, so it belongs to the coroutine for as long as the dialog is being
// prepared and shown.
Task<void> AppearanceDetail::showImportDialog(FontImportDialogText text) {
  const auto theme = context_.theme();
  OverlayOptions options;
  options.asDialog = true;
  options.title = std::move(text.title);
  options.description = std::move(text.description);
  // With no detail lines the dialog gets no content, just the title, the description and the
  // button.
  if (!text.details.empty()) {
    auto* details = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
    details->set_name("font-import-details");
    for (const auto& line : text.details) {
      auto* label = Gtk::make_managed<Gtk::Label>(line);
      label->set_xalign(0);
      label->set_line_wrap(true);
      label->set_margin_bottom(4);
      styleLabel(*label, theme, SettingsText::small, theme.colorScheme.onSurfaceVariant);
      details->pack_start(*label, Gtk::PACK_SHRINK);
    }
    options.content = details;
  }
  options.actions = {UnifiedOverlay::actionView(
      OverlayAction{.label = std::string(texts_->commonOk()), .style = ActionStyle::primary, .value = "ok"},
      context_.theme)};
  options.actionsAlignment = ActionsAlignment::end;
  // The answer is not looked at, since there is only one button; the wait ends when the dialog
  // does.
  co_await context_.overlay.show(std::move(options));
}

// Asks before removing. The family is taken by value because the click handler that passes it may
// be destroyed with its row while the dialog is open.
Task<void> AppearanceDetail::removeFamily(std::string family) {
  auto weak = weak_.weakRef();
  OverlayOptions options;
  options.asDialog = true;
  options.title = texts_->profileRemoveFontTitle(family);
  options.description = std::string(texts_->profileRemoveFontDescription());
  options.actions = UnifiedOverlay::confirmActions(*texts_, context_.theme, std::string(texts_->profileRemove()),
                                                   std::string(texts_->commonCancel()), true);
  options.actionsAlignment = ActionsAlignment::end;
  const auto answer = co_await context_.overlay.show(std::move(options));
  // Only the confirming answer goes on; cancelling, or closing the dialog without an answer, ends
  // here. The weak reference is checked as well, since context_ is read next.
  if (!weak || answer != std::optional<std::string>(std::string(overlayConfirmed))) co_return;
  const auto database = context_.container.read(databaseProvider);
  // The rows are not refreshed here; they change when one of the watched providers reports.
  co_await removeTerminalFontFamily(database, std::move(family));
}

}  // namespace vessa::ui
