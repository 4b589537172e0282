/*
 * Lists the about section's headings and rows from a model built once from the localized texts,
 * and opens a web link or the licence dialog on a click.
 */
#include "ui/settings/about_detail.h"

#include "l10n/gen/app_localizations.h"
#include "ui/browser/web_link.h"
#include "ui/kit/accessible_id.h"
#include "ui/kit/centered_list.h"
#include "ui/settings/license_page.h"
#include "ui/settings/settings_rows.h"

namespace vessa::ui {

AboutDetail::AboutDetail(FrameContext& context)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), context_(context), model_(aboutDetailModel(*context.l10n.l10n())) {
  set_name("about-detail");
  setAccessibleId(*this, "about-detail");
  const auto theme = context_.theme();
  // Headings and rows go into one flat vector in model order, because the centred list takes its
  // children at once.
  std::vector<Gtk::Widget*> rows;
  for (const auto& section : model_) {
    rows.push_back(settingsHeading(theme, section.heading));
    for (const auto& row : section.rows) {
      // The external mark and the click handler below depend on the same thing, whether the row
      // has an address.
      auto* view = Gtk::make_managed<SettingsTapRow>(
          context_.theme, SettingsTapRow::Content{.icon = row.icon,
                                                  .title = row.title,
                                                  .subtitle = row.subtitle,
                                                  .opensExternally = row.uri.has_value()});
      view->set_name(row.key);
      setAccessibleId(*view, row.key);
      // The address is copied into the handler, which runs long after the loop.
      view->signal_clicked().connect([this, uri = row.uri] {
        if (uri) {
          // None of these pages is on a host, so they open outside.
          showWebLink(context_, *uri, std::nullopt);
        } else {
          spawn(showLicensePage(context_), "show the licences");
        }
      });
      rows.push_back(view);
    }
  }
  auto* list = Gtk::make_managed<CenteredList>(rows, CenteredList::Options{.padding = 0, .spacing = 0});
  list->set_name("about-list");
  list->column().set_margin_top(8);
  list->column().set_margin_bottom(24);
  pack_start(*list, Gtk::PACK_EXPAND_WIDGET);
  show_all_children();
}

}  // namespace vessa::ui
