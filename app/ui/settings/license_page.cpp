/*
 * Gathers the registered licence entries, turns them into a page model and shows that model in a
 * dialog, with one expander a package. The coroutine waits twice, first for the registry and then
 * for the dialog, and takes what it needs from the frame context before the first wait. The
 * widgets are managed, so the container each is packed into owns it. A package's texts become
 * labels only through the handler its row installs.
 */
#include "ui/settings/license_page.h"

#include <gtkmm/box.h>
#include <gtkmm/expander.h>
#include <gtkmm/label.h>

#include <memory>
#include <string>
#include <utility>

#include "core/providers/license_registry.h"
#include "l10n/gen/app_localizations.h"
#include "state/settings_pane/license_notices.h"
#include "ui/kit/accessible_id.h"
#include "ui/kit/frame_context.h"
#include "ui/kit/overlays/unified_overlay.h"
#include "ui/settings/settings_text.h"

namespace vessa::ui {

namespace {

Gtk::Label* pageLabel(const std::string& text, const AppTheme& theme, SettingsText style, Argb color) {
  auto* label = Gtk::make_managed<Gtk::Label>(text);
  styleLabel(*label, theme, style, color);
  label->set_xalign(0);
  label->set_line_wrap(true);
  return label;
}

// A package's row; its texts are laid out only when it is opened, since a
// full licence runs to thousands of lines.
Gtk::Widget* packageView(const LicensePackage& package, const AppTheme& theme) {
  const auto& scheme = theme.colorScheme;
  auto* expander = Gtk::make_managed<Gtk::Expander>();
  expander->set_name("license-package");
  expander->set_label_widget(*pageLabel(package.name, theme, SettingsText::title, scheme.onSurface));
  expander->get_accessible()->set_name(package.name);
  // The handler outlives this call and `package` is only a reference to the caller's data, so it
  // holds the texts itself; the shared pointer lets copies of the handler use one vector.
  auto notices = std::make_shared<std::vector<std::string>>(package.notices);
  expander->property_expanded().signal_changed().connect([expander, notices, theme] {
    // The signal also fires on closing. A child that is already there was built at an earlier
    // opening and is used again.
    if (!expander->get_expanded() || expander->get_child() != nullptr) return;
    auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 12);
    texts->set_margin_top(8);
    texts->set_margin_bottom(8);
    for (const auto& notice : *notices) {
      auto* text = Gtk::make_managed<Gtk::Label>(notice);
      setLabelAttributes(*text, KitTextStyle{"Monospace", 11, 400, 0}, theme.colorScheme.onSurfaceVariant);
      text->set_xalign(0);
      text->set_line_wrap(true);
      // Breaks inside a word when it is too long for a line, so an unbroken run of characters does
      // not widen the dialog.
      text->set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
      text->set_selectable(true);
      texts->pack_start(*text, Gtk::PACK_SHRINK);
    }
    expander->add(*texts);
    // GTK 3 widgets start hidden, and this box is made after the page was built, so it has to be
    // shown here.
    texts->show_all();
  });
  return expander;
}

}  // namespace

Task<void> showLicensePage(FrameContext& context) {
  // The context is not touched after the wait below: the overlay is held weakly, the texts and the
  // theme function by value.
  const auto overlay = context.overlay.weakRef();
  const auto texts = context.l10n.l10n();
  const auto theme = context.theme;
  const auto entries = co_await LicenseRegistry::collect();
  // An overlay that went away during the wait gives null, and the task ends without a dialog.
  auto* shownOn = overlay.get();
  if (shownOn == nullptr) co_return;
  const auto page = licensePageModel(*texts, entries);
  // Read after the wait, so the labels get the colours of the moment the page is built.
  const auto shown = theme();
  const auto& scheme = shown.colorScheme;

  auto* content = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 4);
  content->set_name("license-page");
  setAccessibleId(*content, "license-page");
  content->pack_start(*pageLabel(page.applicationName, shown, SettingsText::heading, scheme.onSurface),
                      Gtk::PACK_SHRINK);
  content->pack_start(*pageLabel(page.version, shown, SettingsText::body, scheme.onSurfaceVariant), Gtk::PACK_SHRINK);
  auto* notice = pageLabel(page.legalNotice, shown, SettingsText::body, scheme.onSurfaceVariant);
  notice->set_margin_bottom(12);
  content->pack_start(*notice, Gtk::PACK_SHRINK);
  for (const auto& package : page.packages) content->pack_start(*packageView(package, shown), Gtk::PACK_SHRINK);

  OverlayOptions options;
  options.asDialog = true;
  options.title = page.title;
  options.content = content;
  options.actions = {UnifiedOverlay::actionView(
      OverlayAction{.label = std::string(texts->setupDone()), .style = ActionStyle::primary}, theme)};
  options.actionsAlignment = ActionsAlignment::end;
  co_await shownOn->show(std::move(options));
}

}  // namespace vessa::ui
