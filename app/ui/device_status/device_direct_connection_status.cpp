/*
 * Turns the probe results of a provider into one line with an icon, a text and, when blocked, a
 * help button. The subscription made at the end of the constructor feeds each new result list to
 * show, which derives the line and restyles the widgets, or hides the whole box when there is no
 * line. The latest list is kept so that the help button can pass it on.
 */
#include "ui/device_status/device_direct_connection_status.h"

#include <string>
#include <utility>

#include "domain/device_status/direct_connection_status.h"
#include "l10n/gen/app_localizations.h"
#include "state/routes/reachable_gua_probes.h"
#include "ui/kit/accessible_id.h"

namespace vessa::ui {
namespace {

struct Tone {
  const char* styleClass;
  const char* iconName;
};

Tone toneOf(DirectConnectionSummary summary) {
  switch (summary) {
    case DirectConnectionSummary::verified:
      return {"primary", "emblem-ok-symbolic"};
    case DirectConnectionSummary::blocked:
      return {"error", "dialog-error-symbolic"};
    case DirectConnectionSummary::unverified:
      break;
  }
  // Shared by the unverified case and by a value outside the enum, so a tone is returned in either
  // case.
  return {"dim-label", "dialog-question-symbolic"};
}

}  // namespace

DeviceDirectConnectionStatus::DeviceDirectConnectionStatus(ProviderContainer& container, const L10nContext& context,
                                                           OpenHelp openHelp)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8), texts_(context.l10n()), openHelp_(std::move(openHelp)) {
  set_name("device-direct-connection-status");
  text_.set_name("device-direct-connection-text");
  setAccessibleId(text_, "device-direct-connection-text");
  text_.set_line_wrap(true);
  text_.set_lines(2);
  text_.set_ellipsize(Pango::ELLIPSIZE_END);
  text_.set_xalign(0);
  help_.set_name("device-direct-connection-help");
  setAccessibleId(help_, "device-direct-connection-help");
  help_.set_label(std::string(texts_->directConnectionHelpAction()));
  help_.set_relief(Gtk::RELIEF_NONE);
  help_.get_style_context()->add_class("text-button");
  help_.signal_clicked().connect([this] {
    // Does nothing until a first list has arrived or when no help callback was given.
    if (openHelp_ && probes_) openHelp_(*probes_);
  });
  pack_start(icon_, Gtk::PACK_SHRINK);
  pack_start(text_, Gtk::PACK_EXPAND_WIDGET);
  pack_start(help_, Gtk::PACK_SHRINK);
  // Shows the parts but not the box itself, whose visibility show decides.
  show_all_children();
  subscription_ = container.listen(
      reachableGuaProbeStatusesProvider,
      [this](const auto&, const std::shared_ptr<const std::vector<ReachableGuaProbeStatus>>& probes) {
        // Stored before the line is drawn, so the help button passes on the same list the line was
        // made from.
        probes_ = probes;
        show(*probes);
      },
      true);
}

void DeviceDirectConnectionStatus::show(const std::vector<ReachableGuaProbeStatus>& probes) {
  const auto line = directConnectionStatusLine(probes);
  set_visible(line.has_value());
  if (!line) return;
  std::string text;
  switch (line->summary) {
    case DirectConnectionSummary::verified:
      text = texts_->directConnectionVerified();
      break;
    case DirectConnectionSummary::blocked:
      text = texts_->directConnectionBlocked();
      break;
    case DirectConnectionSummary::unverified:
      text = texts_->directConnectionUnverified();
      // A detail of "timeout" is appended as " (timeout)"; without one the plain text stands.
      if (line->detail) text += " (" + *line->detail + ")";
      break;
  }
  text_.set_text(text);
  const Tone tone = toneOf(line->summary);
  icon_.set_from_icon_name(tone.iconName, Gtk::ICON_SIZE_BUTTON);
  for (Gtk::Widget* part : {static_cast<Gtk::Widget*>(&icon_), static_cast<Gtk::Widget*>(&text_)}) {
    auto style = part->get_style_context();
    // Classes add up, so a change from verified to blocked must drop "primary" before "error" is
    // added. The list has to name each class toneOf can return, or an old colour would stay.
    for (const char* other : {"primary", "error", "dim-label"}) style->remove_class(other);
    style->add_class(tone.styleClass);
  }
  help_.set_visible(line->summary == DirectConnectionSummary::blocked);
}

}  // namespace vessa::ui
