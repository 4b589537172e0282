#pragma once

#include <gtkmm/box.h>

#include <functional>
#include <memory>

#include "domain/projects/project_entry.h"
#include "ui/kit/frame_context.h"

namespace vessa::ui {

class PinnedNewSessionChip;
class SessionRefreshToast;
class TmuxSessionList;
class TmuxMissingBanner;
class VirtualList;

// The sessions of one project, newest at the bottom: pinned sessions, the
// history under time dividers, launches in progress, the new-session entry
// and the hints; or the tmux sessions of a host's unsorted project.
class SessionListView : public Gtk::Box {
 public:
  // `onSessionOpened` runs after the user opened or started a session here.
  SessionListView(FrameContext& context, ProjectEntry entry, std::function<void()> onSessionOpened);
  ~SessionListView() override;

  void setEntry(ProjectEntry entry, std::function<void()> onSessionOpened);
  const ProjectEntry& entry() const { return entry_; }
  // The scrolling list, or null while a hint is shown instead.
  VirtualList* list();
  TmuxMissingBanner* tmuxMissingBanner() { return banner_.get(); }
  // The floating new-session button over the list; null while a hint shows.
  PinnedNewSessionChip* pinnedChip();
  // The agent list's refresh notice; null without an agent list.
  SessionRefreshToast* refreshToast();

  class AgentList;

 private:
  void rebuild();
  std::function<void()> openedForwarder();

  FrameContext& context_;
  ProjectEntry entry_;
  std::function<void()> onSessionOpened_;
  Gtk::Box bannerSlot_;
  std::unique_ptr<TmuxMissingBanner> banner_;
  Gtk::Widget* content_ = nullptr;
  VirtualList* list_ = nullptr;
  AgentList* agentList_ = nullptr;
  TmuxSessionList* tmuxList_ = nullptr;
};

}  // namespace vessa::ui
