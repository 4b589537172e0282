/*
 * Turns a list of outline entries into a column of labels and flat buttons and shows it in the
 * overlay found above the anchor widget. The rows are built once per call from the entries, and a
 * tapped row calls the jump before it closes its own route. The returned future is the overlay's
 * own, passed through unchanged.
 */
#include "ui/file_preview/outline_overlay.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>

#include <utility>

#include "l10n/gen/app_localizations.h"
#include "ui/kit/label_attributes.h"
#include "ui/kit/overlays/unified_overlay.h"

namespace vessa::ui {
namespace {

constexpr int kIndentPerLevel = 12;
constexpr double kTopLevelText = 16;
constexpr double kDeeperText = 14;

Gtk::Widget* outlineRow(const OutlineEntry& entry, const std::function<void(int)>& jump, const AppTheme& theme) {
  auto* label = Gtk::make_managed<Gtk::Label>(entry.text);
  label->set_name("outline-row-text");
  label->set_xalign(0);
  label->set_line_wrap(true);
  label->set_lines(2);
  label->set_ellipsize(Pango::ELLIPSIZE_END);
  const bool top = entry.level == 0;
  setLabelAttributes(*label, {.family = theme.fontFamily, .size = top ? kTopLevelText : kDeeperText},
                     top ? theme.colorScheme.onSurface : theme.colorScheme.onSurfaceVariant);
  // Deeper rows sit closer together.
  const int padding = top ? 10 : 6;
  label->set_margin_top(padding);
  label->set_margin_bottom(padding);
  // Level 0 starts at the edge and level 2 at 2 * 12 = 24 px.
  label->set_margin_start(entry.level * kIndentPerLevel);
  // An entry without a position, or a call without a jump, stays a plain label that cannot be
  // clicked.
  if (!entry.pos || !jump) return label;
  auto* row = Gtk::make_managed<Gtk::Button>();
  row->set_name("outline-row");
  row->set_relief(Gtk::RELIEF_NONE);
  row->add(*label);
  // The handler keeps its own copies of the jump and the position, because the references passed
  // in end long before a click.
  row->signal_clicked().connect([row, jump, position = *entry.pos] {
    jump(position);
    UnifiedOverlay::closeRouteOf(*row, std::nullopt);
  });
  return row;
}

}  // namespace

std::optional<Future<std::optional<std::string>>> showOutlineOverlay(Gtk::Widget& anchor,
                                                                     const std::vector<OutlineEntry>& entries,
                                                                     std::function<void(int position)> jump,
                                                                     std::function<AppTheme()> theme,
                                                                     const AppLocalizations& texts) {
  auto* overlay = overlayAbove(anchor);
  if (overlay == nullptr) return std::nullopt;
  OverlayOptions options;
  options.title = std::string(texts.editorOutline());
  if (entries.empty()) {
    options.description = std::string(texts.editorDocumentHasNoHeadings());
    return overlay->show(std::move(options));
  }
  // Read once, so all rows are styled from the same theme.
  const AppTheme shown = theme();
  auto* rows = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  rows->set_name("outline-rows");
  for (const auto& entry : entries) rows->pack_start(*outlineRow(entry, jump, shown), Gtk::PACK_SHRINK);
  rows->show_all();
  options.content = rows;
  options.fillHeight = true;
  return overlay->show(std::move(options));
}

}  // namespace vessa::ui
