#include "ui/session_list/session_list_view.h"

#include "ui/kit/virtual_list.h"

namespace vessa::ui {

SessionListView::SessionListView(FrameContext& context, ProjectEntry entry, std::function<void()> onSessionOpened)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL),
      context_(context),
      entry_(std::move(entry)),
      onSessionOpened_(std::move(onSessionOpened)) {}

SessionListView::~SessionListView() = default;

void SessionListView::setEntry(ProjectEntry entry, std::function<void()> onSessionOpened) {
  entry_ = std::move(entry);
  onSessionOpened_ = std::move(onSessionOpened);
}

VirtualList* SessionListView::list() { return nullptr; }

}  // namespace vessa::ui
