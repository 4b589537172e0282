/*
 * Lists recent connection events in a sheet, with a summary of the relay hops, the data route
 * switch and a button that copies the log. The view and the copy button each subscribe to the
 * diagnostics provider: the view turns the events into a model and spreads it over its rows, the
 * button only checks whether there are any. The relay summary is built once and does not follow
 * later changes. The parts share the FrameContext, most of them by reference.
 */
#include "ui/diagnostics/connection_diagnostics_sheet.h"

#include <gtkmm/clipboard.h>
#include <gtkmm/separator.h>

#include <utility>

#include "core/async/event_loop.h"
#include "domain/connection/connection_channel.h"
#include "l10n/gen/app_localizations.h"
#include "state/connection/account_relay_hops.h"
#include "state/diagnostics/connection_diagnostics_provider.h"
#include "state/kit/overlays/snack_bars.h"
#include "ui/diagnostics/chat_data_route_switch.h"
#include "ui/kit/centered_list.h"
#include "ui/kit/label_attributes.h"
#include "ui/kit/overlays/unified_overlay.h"

namespace vessa::ui {

namespace {

constexpr char kCaptureKey[] = "connection-diagnostics-sheet";

using Events = std::vector<ConnectionDiagnosticEvent>;

// Returns an empty list while the provider has no value, so loading and failure look the same to
// callers as no events: the empty text is up to the model, and the copy button is off.
Events eventsIn(ProviderContainer& container) {
  const auto events = container.read(connectionDiagnosticsProvider);
  if (const auto* list = events.valueOrNull()) return *list;
  return {};
}

void styleMono(Gtk::Label& label, Argb color, int lines) {
  setLabelAttributes(label, {.family = AppTheme::monoFamilyList(), .size = 12}, color);
  label.set_xalign(0);
  label.set_ellipsize(Pango::ELLIPSIZE_END);
  // A line limit takes effect only on a label that wraps and ellipsizes, hence the wrapping here.
  // Breaking inside words as well keeps a long run without spaces from widening the sheet.
  if (lines > 1) {
    label.set_line_wrap(true);
    label.set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
    label.set_lines(lines);
  } else {
    label.set_single_line_mode(true);
  }
}

}  // namespace

// The index is the row's place in the list and goes into the widget names only. The event shown at
// that place changes through setRow().
EventRow::EventRow(const AppTheme& theme, std::size_t index) : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 2) {
  const std::string number = std::to_string(index);
  set_name("connection-diagnostics-row-" + number);
  const auto& colors = theme.colorScheme;
  styleMono(age_, colors.onSurfaceVariant, 1);
  // Takes back the ellipsis set by styleMono(): when the width is short, the stage beside it is
  // cut and the age stays whole.
  age_.set_ellipsize(Pango::ELLIPSIZE_NONE);
  styleMono(stage_, colors.onSurface, 1);
  stage_.set_name("connection-diagnostics-stage-" + number);
  styleMono(detail_, colors.onSurfaceVariant, 2);
  styleMono(candidates_, colors.onSurfaceVariant, 3);
  candidates_.set_name("connection-diagnostics-candidates-" + number);
  first_.pack_start(age_, Gtk::PACK_SHRINK);
  first_.pack_start(stage_, Gtk::PACK_EXPAND_WIDGET);
  pack_start(first_, Gtk::PACK_SHRINK);
  pack_start(detail_, Gtk::PACK_SHRINK);
  pack_start(candidates_, Gtk::PACK_SHRINK);
  show_all_children();
  // Set after the children are shown, so that a show_all() from above cannot reveal the candidates
  // line of an event that has none.
  candidates_.set_no_show_all(true);
}

// Writes every label, including the absent candidates, because the row may have shown another
// event before and would otherwise keep parts of it.
void EventRow::setRow(const ConnectionDiagnosticRow& row) {
  age_.set_text(row.age);
  stage_.set_text(row.stage);
  detail_.set_text(row.detail);
  candidates_.set_text(row.candidates.value_or(""));
  candidates_.set_visible(row.candidates.has_value());
}

RelayRouteSummary::RelayRouteSummary(FrameContext& context, const std::vector<RelayHopLabels>& hops)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 4) {
  set_name("connection-diagnostics-relay");
  // Set before the early return: without hops the box stays empty and hidden even when a parent
  // calls show_all(). With hops it is made visible explicitly at the end.
  set_no_show_all(true);
  if (hops.empty()) return;
  const auto texts = context.l10n.l10n();
  const auto theme = context.theme();
  auto* title = Gtk::make_managed<Gtk::Label>(std::string(texts->connectionDiagnosticsRelayRouteTitle()));
  title->set_name("connection-diagnostics-relay-title");
  title->set_xalign(0);
  setLabelAttributes(*title, {.family = theme.fontFamily, .size = 12}, theme.colorScheme.onSurfaceVariant);
  pack_start(*title, Gtk::PACK_SHRINK);
  const auto lines = relayRouteLines(hops, connectionChannelLabel(ConnectionChannel::userRelay), *texts);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    auto* line = Gtk::make_managed<Gtk::Label>(lines[i]);
    line->set_name("connection-diagnostics-relay-" + std::to_string(i));
    line->set_xalign(0);
    line->set_line_wrap(true);
    line->set_lines(2);
    line->set_ellipsize(Pango::ELLIPSIZE_END);
    setLabelAttributes(*line, {.family = theme.fontFamily, .size = 13}, theme.colorScheme.onSurface);
    pack_start(*line, Gtk::PACK_SHRINK);
  }
  pack_start(*Gtk::make_managed<Gtk::Separator>(Gtk::ORIENTATION_HORIZONTAL), Gtk::PACK_SHRINK, 6);
  show_all_children();
  set_visible(true);
}

CopyDiagnosticsButton::CopyDiagnosticsButton(FrameContext& context)
    : AppActionButton(std::string(context.l10n.l10n()->connectionDiagnosticsCopy()), ActionStyle::normal,
                      context.theme, KitIcon::contentCopy),
      context_(context),
      texts_(context.l10n.l10n()) {
  set_name("connection-diagnostics-copy");
  setTooltip(std::string(texts_->connectionDiagnosticsCopy()));
  signal_clicked().connect([this] { copy(); });
  events_ = context_.container.listen(connectionDiagnosticsProvider, [this](const auto&, const auto&) {
    // Reads the provider again instead of using the value passed in, so the rule for an enabled
    // button is the same here and in the first setting below.
    set_sensitive(!eventsIn(context_.container).empty());
  });
  set_sensitive(!eventsIn(context_.container).empty());
}

CopyDiagnosticsButton::~CopyDiagnosticsButton() { events_.close(); }

void CopyDiagnosticsButton::copy() {
  // The text is exported from the log itself, not gathered from the rows, whose labels may be cut
  // short on screen.
  const std::string text = context_.container.read(connectionDiagnosticsLogProvider)->exportText();
  Gtk::Clipboard::get_for_display(get_display(), GDK_SELECTION_CLIPBOARD)->set_text(text);
  // A sheet closed meanwhile gets the copy but no bar.
  if (get_mapped() && overlayAbove(*this) != nullptr) {
    AppSnackBars::showSuccess(*context_.container.read(snackBarSlotProvider),
                              std::string(texts_->connectionDiagnosticsCopied()));
  }
}

ConnectionDiagnosticsView::ConnectionDiagnosticsView(FrameContext& context)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 12), context_(context), texts_(context.l10n.l10n()) {
  set_name("connection-diagnostics-view");
  const auto theme = context_.theme();
  // This part and the relay summary belong to the view through unique pointers, unlike the managed
  // widgets elsewhere in the sheet; packing them only places them.
  dataRoute_ = std::make_unique<ChatDataRouteSwitch>(context_);
  // The hops in use as the sheet opens.
  relayRoute_ = std::make_unique<RelayRouteSummary>(context_, *context_.container.read(accountRelayHopLabelsProvider));
  empty_.set_name("connection-diagnostics-empty");
  empty_.set_text(std::string(texts_->connectionDiagnosticsEmpty()));
  empty_.set_xalign(0);
  empty_.set_line_wrap(true);
  setLabelAttributes(empty_, {.family = theme.fontFamily, .size = 14}, theme.colorScheme.onSurfaceVariant);
  pack_start(*dataRoute_, Gtk::PACK_SHRINK);
  pack_start(*relayRoute_, Gtk::PACK_SHRINK);
  pack_start(empty_, Gtk::PACK_SHRINK);
  pack_start(rowsBox_, Gtk::PACK_SHRINK);
  rowsBox_.show();
  // refresh() alone decides whether the empty text shows, so a show_all() on a parent must not
  // reveal it above a filled list.
  empty_.set_no_show_all(true);
  events_ = context_.container.listen(connectionDiagnosticsProvider, [this](const auto&, const auto&) { refresh(); });
  refresh();
}

ConnectionDiagnosticsView::~ConnectionDiagnosticsView() { events_.close(); }

// Called at construction and when the provider changes, not by a timer. The ages are worked out
// against the clock at that moment and stand still until the next change.
void ConnectionDiagnosticsView::refresh() {
  const auto model =
      connectionDiagnosticsSheetModel(eventsIn(context_.container), EventLoop::current().clock().now(), *texts_);
  empty_.set_visible(model.showsEmpty);
  // Rows stay in place and take the text of their new event: a new event
  // costs one row more, not the whole list built again.
  const auto theme = context_.theme();
  // Only the difference in length is added or removed, at the end: going from 3 rows to 5 appends
  // two, going from 5 to 2 drops the last three.
  while (rows_.size() < model.rows.size()) {
    rows_.push_back(std::make_unique<EventRow>(theme, rows_.size()));
    rowsBox_.pack_start(*rows_.back(), Gtk::PACK_SHRINK);
    // Each new row has to be shown by itself, as it joins a box that is already on screen.
    rows_.back()->show();
  }
  while (rows_.size() > model.rows.size()) {
    // Taken out of the box before pop_back() destroys it, since the vector is the owner and the
    // box holds the row only as a child.
    rowsBox_.remove(*rows_.back());
    rows_.pop_back();
  }
  // All rows are written, not just the new ones: an added event can shift the others to different
  // places, and their ages have moved on.
  for (std::size_t i = 0; i < model.rows.size(); ++i) rows_[i]->setRow(model.rows[i]);
}

// The view and the copy button keep a reference to the context, so it has to outlive the sheet,
// not just the call that opens it.
Task<void> showConnectionDiagnosticsSheet(FrameContext& context) {
  const auto texts = context.l10n.l10n();
  OverlayOptions options;
  options.title = std::string(texts->connectionDiagnosticsTitle());
  options.description = std::string(texts->connectionDiagnosticsDescription());
  options.titleTrailing = Gtk::make_managed<CopyDiagnosticsButton>(context);
  options.content = heightFollowingWidth(*Gtk::make_managed<ConnectionDiagnosticsView>(context));
  options.captureKey = kCaptureKey;
  co_await context.overlay.show(std::move(options));
}

}  // namespace vessa::ui
