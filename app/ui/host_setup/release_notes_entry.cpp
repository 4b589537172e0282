#include "ui/host_setup/release_notes_entry.h"

#include <gtkmm/label.h>

#include "core/async/task.h"
#include "l10n/gen/app_localizations.h"
#include "state/host_setup/release_notes_sheet_model.h"
#include "state/kit/action_button_painter.h"
#include "state/kit/kit_paint.h"
#include "ui/host_setup/release_notes_sheet.h"
#include "ui/kit/accessible_id.h"
#include "ui/ui_scale/ui_scale_scope.h"

namespace vessa::ui {

namespace {

constexpr double kHoverOpacity = 0.08;

// No colour of its own: the root style sheet's text colour follows the theme.
Gtk::Label* numberLabel(const ReleaseNotesEntryLook& look, const AppTheme& theme) {
  auto* label = Gtk::make_managed<Gtk::Label>(look.label);
  label->set_name("release-notes-entry-label");
  label->set_single_line_mode(true);
  Pango::AttrList attributes;
  auto family = Pango::Attribute::create_attr_family(theme.fontFamily);
  attributes.insert(family);
  auto size = Pango::Attribute::create_attr_size_absolute(static_cast<int>(look.fontSize * PANGO_SCALE));
  attributes.insert(size);
  auto weight = Pango::Attribute::create_attr_weight(static_cast<Pango::Weight>(600));
  attributes.insert(weight);
  // Figures of one width, so the number does not shift between builds.
  pango_attr_list_insert(attributes.gobj(), pango_attr_font_features_new("tnum"));
  label->set_attributes(attributes);
  return label;
}

// The surface's own circle stays clear (see on_draw); its colour still
// tints the focus ring.
Argb clearPrimary(const AppTheme& theme) { return theme.colorScheme.primary & 0x00FFFFFFu; }

}  // namespace

ReleaseNotesEntry::ReleaseNotesEntry(FrameContext& context)
    : OpBarBareSurface(*numberLabel(releaseNotesEntryLook(*context.l10n.l10n()), context.theme()),
                       clearPrimary(context.theme()), std::nullopt,
                       [this] { spawn(showReleaseNotesSheet(context_), "release notes sheet"); }),
      context_(context) {
  const auto look = releaseNotesEntryLook(*context_.l10n.l10n());
  set_name("release-notes-entry");
  setAccessibleId(*this, "release-notes-entry");
  set_tooltip_text(look.tooltip);
  // Named by its tooltip, as every button of the bar is.
  get_accessible()->set_name(look.tooltip);
  show_all_children();
}

bool ReleaseNotesEntry::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  // The hover circle in the theme in force now: the theme can change for
  // the whole run of the bar, the colour given to the surface cannot.
  if (hovered()) {
    const double scale = UiScaleScope::factorOf(*this);
    cr->save();
    cr->scale(scale, scale);
    paintBareSurface(cr->cobj(), get_allocated_width() / scale, get_allocated_height() / scale,
                     withOpacity(context_.theme().colorScheme.primary, kHoverOpacity));
    cr->restore();
  }
  return OpBarBareSurface::on_draw(cr);
}

}  // namespace vessa::ui
