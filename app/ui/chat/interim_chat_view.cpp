/*
 * Shows a chat session as a virtual list with one section widget per turn. follow() chooses the
 * session and its link targets and subscribes to the session's data, which show() turns into rows,
 * refreshing those that changed under a kept key. The list calls build() for a row's widget, and
 * sectionInputs() gathers what a section needs, including callbacks that lead to setWorkView().
 * Turn keys tie rows, chosen work views and built sections together, so they must be unique and
 * stable within a session.
 */
#include "ui/chat/interim_chat_view.h"

#include <glibmm/main.h>

#include <algorithm>

#include "services/browser/web_link.h"
#include "state/chat/chat_session_stream.h"
#include "state/markdown/chat_markdown_style.h"
#include "state/settings/device_preferences.h"
#include "state/timeline/turn_item_model.h"
#include "domain/chat/raw_cache_manifest.h"
#include "domain/timeline/turn_segments.h"
#include "domain/timeline/work_summary.h"
#include "ui/kit/virtual_list.h"
#include "ui/timeline/file_path_link_scope.h"
#include "ui/timeline/turn_section.h"

namespace vessa::ui {

InterimChatView::InterimChatView(ProviderContainer& container, std::function<AppTheme()> theme)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), container_(container), theme_(std::move(theme)) {
  VirtualList::Rows rows;
  rows.build = [this](int index) { return build(index); };
  rows.keyForIndex = [this](int index) -> std::optional<std::string> {
    if (index < 0 || index >= static_cast<int>(turns_.size())) return std::nullopt;
    return turns_[index].key;
  };
  rows.indexForKey = [this](const std::string& key) -> std::optional<int> {
    for (int i = 0; i < static_cast<int>(turns_.size()); ++i) {
      if (turns_[i].key == key) return i;
    }
    return std::nullopt;
  };
  VirtualList::Options options;
  options.reversed = true;
  options.center = false;
  options.padding = 12;
  options.estimatedExtent = 120;
  list_ = Gtk::make_managed<VirtualList>(std::move(rows), options);
  list_->setFollowing(true);
  links_ = Gtk::make_managed<FilePathLinkScope>(*list_, FilePathLinkCallbacks{});
  pack_start(*links_, Gtk::PACK_EXPAND_WIDGET);
}

InterimChatView::~InterimChatView() {
  // The idle callback holds a bare this, so it must not outlive the view.
  pendingRebuild_.disconnect();
  // Each live slot is registered as a GObject weak pointer. The map is destroyed before the base
  // class lets go of its children, and a section dying after that would write null into freed
  // memory.
  for (auto& [key, widget] : sections_) {
    if (widget) g_object_remove_weak_pointer(G_OBJECT(widget), reinterpret_cast<gpointer*>(&widget));
  }
}

void InterimChatView::follow(std::optional<ChatSessionKey> key, std::optional<HostFileOrigin> files,
                             std::optional<AgentSessionRef> session) {
  session_ = std::move(session);
  if (files != files_) {
    files_ = std::move(files);
    FilePathLinkCallbacks openers;
    if (files_) {
      openers.identity = "interim-chat|" + files_->hostId + "|" + files_->projectId.value_or("");
      openers.openPath = [this](const std::string& path, std::optional<int> line, const FilePathOpenOptions& options) {
        // Reads files_ when the link is opened, as a later follow() can replace or clear it.
        if (files_) openHostFilePath(container_, *files_, line, path, options);
      };
      openers.openWebLink = [this](const std::string& uri) {
        if (files_) showWebLink(uri, files_->hostId);
      };
    }
    links_->setCallbacks(std::move(openers));
  }
  if (key == key_) return;
  key_ = std::move(key);
  // The old subscription ends before the turns are cleared, so the chat being left can't put its
  // turns back.
  chat_ = {};
  workViews_.clear();
  show({});
  if (!key_) return;
  chat_ = container_.listen(
      chatSessionProvider(*key_),
      [this](const auto&, const auto& value) {
        // Loading and errors keep what is shown; the stream retries.
        if (const auto* data = value.valueOrNull()) show(interimChatTurns(*data));
      },
      true);
}

void InterimChatView::show(std::vector<InterimChatTurn> turns) {
  if (turns == turns_) return;
  // The list keeps a built row while its key stays; a turn that grew under
  // the same key is built again.
  std::map<std::string, InterimChatTurn> before;
  for (auto& turn : turns_) before.emplace(turn.key, std::move(turn));
  turns_ = std::move(turns);
  // The new count is set before any row is refreshed, since rebuildTurn() passes indexes into the
  // new turns.
  list_->setItemCount(static_cast<int>(turns_.size()));
  for (int i = 0; i < static_cast<int>(turns_.size()); ++i) {
    // With turns a and b shown, an update that extends b and adds c rebuilds only b here: a
    // compares equal, and c has no earlier version to differ from.
    auto found = before.find(turns_[i].key);
    if (found != before.end() && !(found->second == turns_[i])) rebuildTurn(i);
  }
}

void InterimChatView::setWorkView(const std::string& turnKey, WorkViewMode view) {
  workViews_.insert_or_assign(turnKey, std::move(view));
  pendingRebuild_.disconnect();
  // Deferred because the tap's handler may still be running inside the section to be rebuilt. The
  // turn is looked up again by key, as its index can change before the idle runs, and a turn gone
  // by then matches nothing. Returning false makes the callback run once.
  pendingRebuild_ = Glib::signal_idle().connect(
      [this, turnKey] {
        for (int i = 0; i < static_cast<int>(turns_.size()); ++i) {
          if (turns_[i].key == turnKey) rebuildTurn(i);
        }
        return false;
      },
      Glib::PRIORITY_HIGH_IDLE);
}

void InterimChatView::rebuildTurn(int index) {
  // A kept row (one holding the focus) is not built again by the list.
  if (auto section = sections_.find(turns_[index].key); section != sections_.end() && section->second) {
    if (auto* view = dynamic_cast<TurnSection*>(Glib::wrap(section->second))) view->setInputs(sectionInputs(turns_[index]));
  }
  list_->rowChanged(index);
}

Gtk::Widget* InterimChatView::build(int index) {
  const auto& shown = turns_[index];
  auto* view = Gtk::make_managed<TurnSection>(container_, sectionInputs(shown), theme_);
  auto& slot = sections_[shown.key];
  // A slot still pointing at an older live section is unregistered first; otherwise that section's
  // end would null the slot after it holds the new one. Map entries keep their address as the map
  // grows, so the registered pointer stays valid.
  if (slot) g_object_remove_weak_pointer(G_OBJECT(slot), reinterpret_cast<gpointer*>(&slot));
  slot = GTK_WIDGET(view->gobj());
  g_object_add_weak_pointer(G_OBJECT(slot), reinterpret_cast<gpointer*>(&slot));
  view->set_margin_top(6);
  view->set_margin_bottom(6);
  view->set_margin_start(16);
  view->set_margin_end(16);
  view->show();
  return view;
}

TurnSectionInputs InterimChatView::sectionInputs(const InterimChatTurn& shown) {
  TurnSectionInputs inputs;
  inputs.turn = shown.turn;
  inputs.isLast = shown.isLast;
  inputs.session = session_;
  if (key_) {
    inputs.hostId = key_->hostId;
    inputs.cacheKey = chatCacheKey(key_->agent, key_->filePath, key_->hostId);
  }
  const double viewport = list_->get_allocated_height();
  inputs.bubbleView = *container_.read(chatBubbleViewProvider);
  inputs.replyHeight =
      container_.read(chatBubbleReplyHeightProvider)->value_or(defaultChatBubbleReplyHeight(viewport));
  // Keeps 180 of the viewport free but never goes below 96: a viewport of 600 gives 420, while one
  // of 200 gives 20 and is raised to 96.
  inputs.maxReplyHeight = std::max(96.0, viewport - 180);
  if (inputs.bubbleView) inputs.onReplyHeightChanged = storeReplyHeightAction(container_);
  auto chosen = workViews_.find(shown.key);
  inputs.hasOverride = chosen != workViews_.end();
  inputs.workView = inputs.hasOverride ? chosen->second : turnWorkView(shown.turn, shown.isLast, std::nullopt, std::nullopt);
  // Copied because shown refers into turns_, which show() can replace while the section still
  // holds these callbacks. current is the view at this moment: a collapsed turn toggles to all,
  // and the rebuild that follows makes callbacks that toggle it back.
  const std::string key = shown.key;
  const WorkViewMode current = inputs.workView;
  inputs.onToggleWork = [this, key, current] {
    setWorkView(key, current.kind() == WorkViewKind::all ? WorkViewMode::collapsed() : WorkViewMode::all());
  };
  inputs.onCategoryTap = [this, key, current](const std::string& id) {
    setWorkView(key, workViewOnCategoryTap(current, id));
  };
  inputs.onCollapse = [this, key] { setWorkView(key, WorkViewMode::collapsed()); };
  inputs.onExpandAll = [this, key] { setWorkView(key, WorkViewMode::all()); };
  return inputs;
}

}  // namespace vessa::ui
