/*
 * Shows a session's sub-agents and background tasks as a list in an overlay and redraws it while
 * it is open. The chat blocks are sorted into lists once, at opening, and the view keeps those
 * lists for its whole life. When the model reports a change, the view asks it for fresh content
 * from the same lists and the current time and rebuilds its rows. The opening coroutine and the
 * view share the model, and both close it when they end, so closing must bear being done twice.
 */
#include "ui/running_tasks/running_tasks_sheet.h"

#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/spinner.h>

#include "core/async/event_loop.h"
#include "l10n/gen/app_localizations.h"
#include "state/connection/host_handle.h"
#include "state/connection/connection_manager.h"
#include "ui/kit/frame_context.h"
#include "ui/kit/accessible_id.h"
#include "ui/kit/label_attributes.h"
#include "ui/kit/overlays/unified_overlay.h"

namespace vessa::ui {

Task<void> showRunningTasksSheet(FrameContext& context, ChatBlockList blocks, std::string hostId,
                                 std::optional<LiveToolsProjection> liveTools,
                                 std::function<void(const ToolCallBlock&)> openSubagent) {
  const auto texts = context.l10n.l10n();
  auto manager = context.container.read(connectionManagerProvider);
  // The model gets a lookup by host id rather than a handle, so the handle is resolved anew at
  // each call.
  auto model = std::make_shared<RunningTasksSheetModel>(
      texts, [manager, hostId] { return currentHostHandle(manager, hostId); }, context.overlay.slot());
  // A null block list is read as an empty one.
  auto lists = runningTaskLists(blocks ? *blocks : ChatBlocks{}, liveTools);
  auto* content =
      Gtk::make_managed<RunningTasksContentView>(model, std::move(lists), context.theme, texts, std::move(openSubagent));
  OverlayOptions options;
  options.title = std::string(texts->chatSubagentsRunningTasks());
  options.content = content;
  options.captureKey = "running-tasks-sheet";
  co_await context.overlay.show(std::move(options));
  // After the wait only the coroutine's own pointer to the model is used, neither the view nor the
  // context.
  model->close();
}

RunningTasksContentView::RunningTasksContentView(std::shared_ptr<RunningTasksSheetModel> model, RunningTaskLists lists,
                                                 std::function<AppTheme()> theme,
                                                 std::shared_ptr<const AppLocalizations> texts,
                                                 std::function<void(const ToolCallBlock&)> openSubagent)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0),
      model_(std::move(model)),
      lists_(std::move(lists)),
      theme_(std::move(theme)),
      texts_(std::move(texts)),
      openSubagent_(std::move(openSubagent)) {
  set_name("running-tasks-content");
  // The callback holds a bare pointer to the view while the model is shared and can outlive it, so
  // the destructor has to clear it.
  model_->setOnChanged([this] { refresh(); });
  refresh();
}

RunningTasksContentView::~RunningTasksContentView() {
  // Cleared before closing, so a change reported by the close cannot call refresh on a view being
  // destroyed.
  model_->setOnChanged(nullptr);
  model_->close();
}

// Puts the title and optional second line on the left and at most one control on the right. The
// item's block must not be null. A sub-agent gets an open button or nothing; for a background
// task, stopped outranks stopping, which outranks the stop button.
Gtk::Widget* RunningTasksContentView::row(const RunningTaskRow& item) {
  const auto look = theme_();
  auto* line = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 10);
  line->set_margin_top(8);
  line->set_margin_bottom(8);
  line->set_name("running-task-" + item.block->id);
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 1);
  auto* title = Gtk::make_managed<Gtk::Label>(item.block->title);
  title->set_halign(Gtk::ALIGN_START);
  title->set_ellipsize(Pango::ELLIPSIZE_END);
  title->set_lines(2);
  const bool dim = item.stopped;
  setLabelAttributes(*title, KitTextStyle{look.fontFamily, 14, 500, 0},
                     withOpacity(look.colorScheme.onSurface, dim ? 0.6 : 1.0));
  if (item.stopped) {
    // Setting attributes replaces the label's whole list, so the strike is added to the list
    // already there.
    auto attributes = title->get_attributes();
    auto strike = Pango::Attribute::create_attr_strikethrough(true);
    attributes.insert(strike);
    title->set_attributes(attributes);
  }
  column->pack_start(*title, Gtk::PACK_SHRINK);
  if (item.secondLine) {
    auto* second = Gtk::make_managed<Gtk::Label>(*item.secondLine);
    second->set_halign(Gtk::ALIGN_START);
    setLabelAttributes(*second, KitTextStyle{look.fontFamily, 11, 400, 0}, withOpacity(look.colorScheme.onSurface, 0.6));
    column->pack_start(*second, Gtk::PACK_SHRINK);
  }
  line->pack_start(*column, Gtk::PACK_EXPAND_WIDGET);
  if (item.kind == RunningTaskRowKind::subagent) {
    if (item.opens) {
      auto* open = Gtk::make_managed<Gtk::Button>("\u203A");
      open->set_relief(Gtk::RELIEF_NONE);
      open->set_name("running-task-open-" + item.block->id);
      // The item belongs to content local to refresh, so the handler keeps its own block.
      auto block = item.block;
      open->signal_clicked().connect([this, block] {
        // Closing the route can destroy this view, so the opener is copied out of the member
        // first.
        auto opener = openSubagent_;
        UnifiedOverlay::closeRouteOf(*this, std::nullopt);
        if (opener) opener(*block);
      });
      line->pack_start(*open, Gtk::PACK_SHRINK);
    }
    return line;
  }
  if (item.stopped) return line;
  if (item.stopping) {
    auto* spinner = Gtk::make_managed<Gtk::Spinner>();
    spinner->set_size_request(18, 18);
    spinner->start();
    line->pack_start(*spinner, Gtk::PACK_SHRINK);
  } else if (item.showsStop) {
    auto* stop = Gtk::make_managed<Gtk::Button>(std::string(texts_->chatStop()));
    stop->set_name("running-task-stop-" + item.block->id);
    setAccessibleId(*stop, "running-task-stop");
    stop->set_relief(Gtk::RELIEF_NONE);
    stop->set_sensitive(item.canStop);
    if (auto* label = dynamic_cast<Gtk::Label*>(stop->get_child())) {
      setLabelAttributes(*label, KitTextStyle{look.fontFamily, 13, 500, 0}, look.colorScheme.error);
    }
    auto block = item.block;
    // The handler captures the model, not the view, so starting a stop touches nothing that a
    // rebuild removes.
    auto model = model_;
    stop->signal_clicked().connect([model, block] { spawn(model->stop(block), "stopping a background task"); });
    line->pack_start(*stop, Gtk::PACK_SHRINK);
  }
  return line;
}

// Throws all rows away and builds them again, so no pointer to a row widget may be kept across a
// call.
void RunningTasksContentView::refresh() {
  for (auto* child : get_children()) remove(*child);
  const auto look = theme_();
  // The view runs no timer, so anything that depends on the time changes only at the next refresh.
  const auto content = model_->content(lists_, EventLoop::current().clock().now());
  if (content.empty) {
    auto* none = Gtk::make_managed<Gtk::Label>(std::string(texts_->chatNoSubagentsTasksRunning()));
    setLabelAttributes(*none, KitTextStyle{look.fontFamily, 14, 400, 0}, withOpacity(look.colorScheme.onSurface, 0.55));
    pack_start(*none, Gtk::PACK_SHRINK);
    show_all();
    return;
  }
  const auto section = [&](std::string_view text, int gapAbove) {
    auto* label = Gtk::make_managed<Gtk::Label>(std::string(text));
    label->set_halign(Gtk::ALIGN_START);
    label->set_margin_top(gapAbove);
    label->set_margin_bottom(4);
    setLabelAttributes(*label, KitTextStyle{look.fontFamily, 14, 600, 0}, look.colorScheme.onSurface);
    pack_start(*label, Gtk::PACK_SHRINK);
  };
  if (!content.subagents.empty()) {
    section(texts_->chatSubagents(), 0);
    for (const auto& item : content.subagents) pack_start(*row(item), Gtk::PACK_SHRINK);
  }
  if (!content.backgroundTasks.empty()) {
    section(texts_->chatBackgroundTasks(), content.gapBeforeBackground ? 20 : 0);
    for (const auto& item : content.backgroundTasks) pack_start(*row(item), Gtk::PACK_SHRINK);
  }
  // New GTK 3 widgets start hidden, so rows added after the view was shown need this too.
  show_all();
}

}  // namespace vessa::ui
