/*
 * Centres a title with the shortened session id above a pending label. The texts are read from the
 * catalogue once, here in the constructor, so a pane already built keeps its language.
 */
#include "ui/timeline/restoring_session_pane.h"

#include "l10n/gen/app_localizations.h"
#include "state/timeline/restoring_session.h"

namespace vessa::ui {

RestoringSessionPane::RestoringSessionPane(const std::string& sessionId, std::function<AppTheme()> theme,
                                           const L10nContext& l10n)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 8),
      pending_(nullptr, std::move(theme), std::string(l10n.l10n()->chatRestoringSession()),
               std::string(l10n.l10n()->sessionHostUnreachableStillRetrying())) {
  set_valign(Gtk::ALIGN_CENTER);
  set_halign(Gtk::ALIGN_CENTER);
  // Ids come from hosts: plain text, never markup.
  title_.set_text(l10n.l10n()->chatSession(restoringSessionShortId(sessionId)));
  // A long title is cut with an ellipsis on its one line, so it can't force the pane wider.
  title_.set_ellipsize(Pango::ELLIPSIZE_END);
  title_.set_single_line_mode(true);
  title_.get_style_context()->add_class("title");
  pending_.set_halign(Gtk::ALIGN_CENTER);
  pack_start(title_, Gtk::PACK_SHRINK);
  pack_start(pending_, Gtk::PACK_SHRINK);
  show_all_children();
}

}  // namespace vessa::ui
