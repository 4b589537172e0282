/*
 * Shows what the probes found, the numbered steps for opening a direct connection and a button
 * that runs the check again. The constructor builds the lasting widgets once; refresh() derives a
 * new model from the probes and the running flag and writes the parts that change. Provider
 * updates and the start and end of a re-check all pass through refresh(). The re-check runs in a
 * static coroutine with a weak reference to the view, so it can finish after the sheet has closed.
 */
#include "ui/reachable/direct_connection_help_sheet.h"

#include <memory>
#include <utility>

#include "core/base/log.h"
#include "l10n/gen/app_localizations.h"
#include "state/kit/kit_paint.h"
#include "state/routes/reachable_gua_probes.h"
#include "ui/kit/accessible_id.h"
#include "ui/kit/action_button.h"
#include "ui/kit/centered_list.h"
#include "ui/kit/label_attributes.h"
#include "ui/kit/overlays/unified_overlay.h"

namespace vessa::ui {

namespace {

using Probes = std::vector<ReachableGuaProbeStatus>;

// The probe results whether the provider holds them shared or by value.
const Probes& probesOf(const Probes& probes) { return probes; }
// A null pointer reads as an empty list; the static vector gives the returned reference something
// that outlives the call.
const Probes& probesOf(const std::shared_ptr<const Probes>& probes) {
  static const Probes none;
  return probes ? *probes : none;
}

void textLine(Gtk::Label& label, const AppTheme& theme, double size, int weight, Argb color) {
  setLabelAttributes(label, KitTextStyle{theme.fontFamily, size, weight, 0}, color);
  label.set_xalign(0);
  label.set_line_wrap(true);
  // Lets a word longer than the line, such as an IPv6 address, break inside instead of widening
  // the sheet.
  label.set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
}

Argb summaryColor(const ColorScheme& scheme, DirectConnectionSummary summary) {
  switch (summary) {
    case DirectConnectionSummary::verified:
      return scheme.primary;
    case DirectConnectionSummary::blocked:
      return scheme.error;
    // Leaves the switch for the muted colour below, which also answers for a value outside the
    // enumerators.
    case DirectConnectionSummary::unverified:
      break;
  }
  return withOpacity(scheme.onSurface, 0.7);
}

}  // namespace

// Members are initialised in declaration order, so context_ has to stay declared above texts_,
// which reads from it.
DirectConnectionHelpView::DirectConnectionHelpView(FrameContext context, std::vector<ReachableGuaProbeStatus> probes,
                                                   Recheck recheck)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 12),
      context_(std::move(context)),
      texts_(context_.l10n.l10n()),
      probes_(std::move(probes)),
      recheck_(std::move(recheck)) {
  set_name("direct-connection-help");
  setAccessibleId(*this, "direct-connection-help");
  const auto theme = context_.theme();
  const auto& scheme = theme.colorScheme;
  summary_.set_name("direct-connection-help-summary");
  results_.set_name("direct-connection-help-results");
  steps_.set_name("direct-connection-help-steps");
  // This first model supplies the texts that are written once, such as the step titles and the
  // notes.
  model_ = directConnectionHelpModel(*texts_, probes_, running_);
  for (std::size_t i = 0; i < model_.steps.size(); ++i) {
    const auto& step = model_.steps[i];
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
    // The visible number counts from 1, the widget name from 0: step "1." has the body
    // "direct-connection-help-step-0".
    auto* title = Gtk::make_managed<Gtk::Label>(std::to_string(i + 1) + ". " + step.title);
    textLine(*title, theme, 14, 600, scheme.onSurface);
    auto* body = Gtk::make_managed<Gtk::Label>(step.body);
    body->set_name("direct-connection-help-step-" + std::to_string(i));
    textLine(*body, theme, 13, 400, withOpacity(scheme.onSurface, 0.75));
    // Only the first step's body is kept, because refresh() rewrites its text.
    if (i == 0) routerBody_ = body;
    box->pack_start(*title, Gtk::PACK_SHRINK);
    box->pack_start(*body, Gtk::PACK_SHRINK);
    steps_.pack_start(*box, Gtk::PACK_SHRINK);
  }
  recheckButton_ = Gtk::make_managed<AppActionButton>(model_.recheckLabel, ActionStyle::primary, context_.theme,
                                                      KitIcon::refresh);
  recheckButton_->set_name("direct-connection-recheck");
  setAccessibleId(*recheckButton_, "direct-connection-recheck");
  recheckButton_->set_halign(Gtk::ALIGN_START);
  recheckButton_->signal_clicked().connect([this] { this->recheck(); });
  runningText_.set_name("direct-connection-recheck-running");
  runningText_.set_text(model_.recheckRunningText);
  textLine(runningText_, theme, 12, 500, scheme.primary);
  limit_.set_name("direct-connection-recheck-limit");
  limit_.set_text(model_.recheckLimit);
  textLine(limit_, theme, 12, 400, withOpacity(scheme.onSurface, 0.6));
  relay_.set_name("direct-connection-relay-note");
  relay_.set_text(model_.relayNote);
  textLine(relay_, theme, 13, 400, withOpacity(scheme.onSurface, 0.75));

  auto* recheckRow = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 10);
  recheckRow->pack_start(*recheckButton_, Gtk::PACK_SHRINK);
  recheckRow->pack_start(runningText_, Gtk::PACK_SHRINK);
  pack_start(summary_, Gtk::PACK_SHRINK);
  pack_start(results_, Gtk::PACK_SHRINK);
  pack_start(steps_, Gtk::PACK_SHRINK);
  pack_start(*recheckRow, Gtk::PACK_SHRINK);
  pack_start(limit_, Gtk::PACK_SHRINK);
  pack_start(relay_, Gtk::PACK_SHRINK);
  show_all_children();
  // From here on a show_all from a parent passes over this text, and refresh() alone decides
  // whether it is seen.
  runningText_.set_no_show_all(true);
  // Registered after the widgets are built, since the callback runs refresh(), which writes to
  // them. The provider's list replaces the one passed in.
  probesWatch_ = context_.container.listen(reachableGuaProbeStatusesProvider, [this](const auto&, const auto& probes) {
    probes_ = probesOf(probes);
    refresh();
  });
  refresh();
}

// The watch is declared above the labels and would be destroyed after them. Closing it here, while
// all members still exist, keeps a late update from reaching destroyed widgets.
DirectConnectionHelpView::~DirectConnectionHelpView() { probesWatch_.close(); }

void DirectConnectionHelpView::refresh() {
  model_ = directConnectionHelpModel(*texts_, probes_, running_);
  const auto theme = context_.theme();
  const auto& scheme = theme.colorScheme;
  summary_.set_text(model_.summaryText);
  textLine(summary_, theme, 15, 600, summaryColor(scheme, model_.summary));
  // Without probes there is nothing to sum up, so the line is hidden.
  summary_.set_visible(!probes_.empty());
  // The lines go with the probes; the steps and the rest stay as built.
  for (auto* line : results_.get_children()) results_.remove(*line);
  for (std::size_t i = 0; i < model_.results.size(); ++i) {
    auto* line = Gtk::make_managed<Gtk::Label>(model_.results[i]);
    line->set_name("direct-connection-help-result-" + std::to_string(i));
    line->set_selectable(true);
    textLine(*line, theme, 13, 400, scheme.onSurface);
    results_.pack_start(*line, Gtk::PACK_SHRINK);
  }
  results_.show_all();
  // The router step names the ports probed, which change with the probes.
  if (routerBody_ != nullptr) routerBody_->set_text(model_.steps.front().body);
  runningText_.set_visible(model_.recheckRunning);
  // Pressable only with a callback to run and no run under way.
  recheckButton_->set_sensitive(!model_.recheckRunning && recheck_ != nullptr);
  recheckButton_->setRunning(model_.recheckRunning);
}

void DirectConnectionHelpView::recheck() {
  // running_ is set before the coroutine starts, so a second click during a run ends here.
  if (running_ || !recheck_) return;
  running_ = true;
  refresh();
  spawn(runRecheck(recheck_, weak_.weakRef()), "direct connection recheck");
}

// Static, with its own copy of the callback, so nothing in it depends on the view being alive.
Task<void> DirectConnectionHelpView::runRecheck(Recheck recheck, WeakRef<DirectConnectionHelpView> view) {
  std::exception_ptr failure;
  try {
    // Called inside the try, so an exception thrown before a task is returned is caught as well.
    Task<void> running = recheck();
    co_await std::move(running);
  } catch (...) {
    // Kept instead of rethrown, so success and failure both reach the code that clears running_.
    failure = std::current_exception();
  }
  // A failed re-check leaves the results as they were; the lines say what is known.
  if (failure) logFailure("direct-connection", "the re-check failed", failure);
  // Asked only after the wait, because the view may have gone meanwhile; then there is no flag to
  // reset.
  if (auto* shown = view.get()) {
    shown->running_ = false;
    shown->refresh();
  }
}

Task<void> showDirectConnectionHelpSheet(FrameContext context, std::vector<ReachableGuaProbeStatus> probes,
                                         DirectConnectionHelpView::Recheck recheck) {
  auto* view = Gtk::make_managed<DirectConnectionHelpView>(context, std::move(probes), std::move(recheck));
  view->show();
  OverlayOptions options;
  // The view builds its model in the constructor, so the title is ready here.
  options.title = view->model().title;
  options.content = heightFollowingWidth(*view);
  options.actions = {UnifiedOverlay::cancelAction(*context.l10n.l10n(), context.theme,
                                                  std::string(context.l10n.l10n()->commonOk()))};
  options.captureKey = "direct-connection-help";
  auto closed = context.overlay.show(std::move(options));
  co_await closed;
}

}  // namespace vessa::ui
