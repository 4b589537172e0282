/*
 * Holds the search box's text, focus and open state, and passes the text on to the shared query of
 * its project. Typing goes through a timer, while clear writes at once; setProject drops a pending
 * write before it switches. Changes of state end in changed(), which notifies the listeners.
 */
#include "state/session_search/session_search_field_model.h"

#include "state/session_search/session_search.h"

namespace vessa {
namespace {

std::string queryOf(ProviderContainer& container, const ProjectKey& project) {
  auto queries = container.read(sessionSearchQueryProvider);
  auto found = queries->find(project);
  return found == queries->end() ? std::string() : found->second;
}

}  // namespace

// project_ is declared before text_, so the query is looked up with the project already moved into
// place.
SessionSearchFieldModel::SessionSearchFieldModel(ProviderContainer& container, ProjectKey project)
    : container_(container), project_(std::move(project)), text_(queryOf(container_, project_)) {}

SessionSearchFieldModel::~SessionSearchFieldModel() {
  debounce_.cancel();
  if (focused_) container_.read(sessionSearchFocusProvider.notifier())->set(false);
}

void SessionSearchFieldModel::expand() {
  expanded_ = true;
  if (side_ != OpBarSide::bottom) floatingShown_ = true;
  changed();
}

void SessionSearchFieldModel::edit(std::string text) {
  if (text == text_) return;
  text_ = std::move(text);
  debounce_ = Timer::oneShot(kSessionSearchDebounce, [this, weak = weak_.weakRef()] {
    // Checked before the first use of a member, as the callback holds a bare this.
    if (!weak) return;
    container_.read(sessionSearchQueryProvider.notifier())->set(project_, text_);
  });
  changed();
}

void SessionSearchFieldModel::clear() {
  debounce_.cancel();
  text_.clear();
  container_.read(sessionSearchQueryProvider.notifier())->set(project_, "");
  changed();
}

void SessionSearchFieldModel::setFocused(bool focused) {
  if (focused == focused_) return;
  focused_ = focused;
  container_.read(sessionSearchFocusProvider.notifier())->set(focused);
  // A field with text stays open after the user looked elsewhere.
  if (!focused && text_.empty()) {
    expanded_ = false;
    floatingShown_ = false;
  }
  changed();
}

void SessionSearchFieldModel::setProject(ProjectKey project) {
  if (project == project_) return;
  // The pending callback reads project_ when it fires, so left running it could store text typed
  // for the old project under the new one.
  debounce_.cancel();
  project_ = std::move(project);
  // While the user types, their text stays and goes to the new project with
  // the next change.
  if (!focused_) text_ = queryOf(container_, project_);
  changed();
}

void SessionSearchFieldModel::setSide(OpBarSide side) {
  side_ = side;
  if (side_ == OpBarSide::bottom) {
    floatingShown_ = false;
  } else {
    // Moving to a side bar with text such as "foo" shows the floating field even if expand was not
    // called.
    floatingShown_ = expanded_ || !text_.empty();
  }
  changed();
}

}  // namespace vessa
