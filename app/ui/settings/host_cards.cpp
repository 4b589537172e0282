/*
 * Builds three widgets entirely in their constructors: a tappable card for a saved host, a card
 * with a help button, and a summary of setup checks. The host card and the summary take their
 * content from hostCardModel() and hostSetupSummary(), so the code here only lays it out, colours
 * it and names it for accessibility. Nothing listens for later changes of host or setup state, and
 * the labels keep what they were given at construction.
 */
#include "ui/settings/host_cards.h"

#include <gtkmm/flowbox.h>

#include "l10n/gen/app_localizations.h"
#include "state/settings_pane/devices_detail_model.h"
#include "ui/kit/accessible_id.h"
#include "ui/kit/action_button.h"
#include "ui/settings/settings_text.h"

namespace vessa::ui {

// The host is copied into the card, so host() stays valid after the caller's object is gone.
HostCard::HostCard(const AppLocalizations& texts, const AppTheme& theme, const HostConfig& host,
                   std::function<void()> onTap)
    : host_(host) {
  const auto model = hostCardModel(texts, host);
  const auto& scheme = theme.colorScheme;
  set_name("host-card-" + host.id);
  setAccessibleId(*this, "host-card-" + host.id);
  // A screen reader gets the title and detail in full, even where the labels below are cut with an
  // ellipsis.
  get_accessible()->set_name(model.title);
  get_accessible()->set_description(model.detail);
  setOutline(withOpacity(scheme.outlineVariant, 1));
  setOnTap(std::move(onTap));
  row_.set_border_width(12);
  row_.set_spacing(12);
  styleGlyph(icon_, model.icon, 20, scheme.onSurfaceVariant);
  title_.set_text(model.title);
  title_.set_xalign(0);
  title_.set_ellipsize(Pango::ELLIPSIZE_END);
  styleLabel(title_, theme, SettingsText::title, scheme.onSurface);
  detail_.set_text(model.detail);
  detail_.set_name("host-card-detail");
  detail_.set_xalign(0);
  detail_.set_ellipsize(Pango::ELLIPSIZE_END);
  detail_.set_single_line_mode(true);
  styleLabel(detail_, theme, SettingsText::body, withOpacity(scheme.onSurface, 0.6));
  column_.set_spacing(2);
  column_.pack_start(title_, Gtk::PACK_SHRINK);
  column_.pack_start(detail_, Gtk::PACK_SHRINK);
  styleGlyph(chevron_, KitIcon::chevronRight, 20, scheme.onSurfaceVariant);
  row_.pack_start(icon_, Gtk::PACK_SHRINK);
  // Only the text column takes spare width, which keeps the chevron at the far edge and gives the
  // ellipsized labels their room.
  row_.pack_start(column_, Gtk::PACK_EXPAND_WIDGET);
  row_.pack_start(chevron_, Gtk::PACK_SHRINK);
  add(row_);
  show_all();
}

AddComputerCard::AddComputerCard(const AppLocalizations& texts, std::function<AppTheme()> theme,
                                 std::function<void()> onHelp) {
  // Called once for the card's own labels; the button below is given the function itself instead
  // of this result.
  const auto current = theme();
  const auto& scheme = current.colorScheme;
  set_name("add-computer-card");
  setFill(scheme.surfaceContainerLow);
  column_.set_border_width(16);
  column_.set_spacing(6);
  title_.set_text(std::string(texts.profileAddComputer()));
  title_.set_xalign(0);
  styleLabel(title_, current, SettingsText::title, scheme.onSurface);
  body_.set_text(std::string(texts.profileInstallVessaLinkComputer()));
  body_.set_xalign(0);
  body_.set_line_wrap(true);
  styleLabel(body_, current, SettingsText::body, withOpacity(scheme.onSurface, 0.7));
  auto* help = Gtk::make_managed<AppActionButton>(std::string(texts.profileHowConnectionsWork()),
                                                  ActionStyle::transparent, theme, KitIcon::helpOutline);
  help->set_name("add-computer-help");
  help->set_halign(Gtk::ALIGN_START);
  // The handler owns onHelp, so the card need not store it. An empty function makes the click do
  // nothing.
  help->signal_clicked().connect([onHelp = std::move(onHelp)] {
    if (onHelp) onHelp();
  });
  column_.pack_start(title_, Gtk::PACK_SHRINK);
  column_.pack_start(body_, Gtk::PACK_SHRINK);
  column_.pack_start(*help, Gtk::PACK_SHRINK);
  add(column_);
  show_all();
}

HostSetupSummary::HostSetupSummary(const AppLocalizations& texts, const AppTheme& theme, const Json& setupState,
                                   Instant now)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 6) {
  set_name("host-setup-summary");
  const auto summary = hostSetupSummary(texts, setupState, now);
  if (!summary) {
    // Without a summary the box has no children and empty_ keeps its initial true. The flag stops
    // a parent's show_all() from showing the box, which would otherwise add a gap in a parent with
    // spacing.
    set_no_show_all(true);
    return;
  }
  empty_ = false;
  const auto& scheme = theme.colorScheme;
  auto* heading = Gtk::make_managed<Gtk::Label>(summary->heading);
  heading->set_name("host-setup-heading");
  heading->set_xalign(0);
  styleLabel(*heading, theme, SettingsText::label, withOpacity(scheme.onSurface, 0.7));
  pack_start(*heading, Gtk::PACK_SHRINK);
  auto* chips = Gtk::make_managed<Gtk::FlowBox>();
  // The chips only inform, so none of them can be selected.
  chips->set_selection_mode(Gtk::SELECTION_NONE);
  chips->set_column_spacing(12);
  chips->set_row_spacing(4);
  // An upper limit: narrow widths get fewer chips per line, and eight checks need at least two
  // lines.
  chips->set_max_children_per_line(6);
  for (const auto& chip : summary->chips) {
    auto* item = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 4);
    auto* mark = Gtk::make_managed<Gtk::Label>();
    // Glyph and colour both change with the result, so the mark can be read without telling the
    // colours apart.
    styleGlyph(*mark, chip.passed ? KitIcon::checkCircle : KitIcon::cancel, 14,
               chip.passed ? theme.statusColors.success : theme.statusColors.warning);
    auto* label = Gtk::make_managed<Gtk::Label>(chip.label);
    styleLabel(*label, theme, SettingsText::small, scheme.onSurface);
    item->pack_start(*mark, Gtk::PACK_SHRINK);
    item->pack_start(*label, Gtk::PACK_SHRINK);
    // A reader hears whether the check passed, not a glyph.
    item->get_accessible()->set_name(chip.passed ? texts.profileCheckPassed(chip.label)
                                                 : texts.profileCheckFailed(chip.label));
    chips->add(*item);
  }
  pack_start(*chips, Gtk::PACK_SHRINK);
  show_all();
}

}  // namespace vessa::ui
