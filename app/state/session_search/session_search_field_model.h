#pragma once

// The session list's search box apart from GTK: what it shows, and when the
// typed text becomes the project's query.

#include <string>

#include "core/providers/listenable.h"
#include "core/providers/provider_container.h"
#include "core/async/timer.h"
#include "core/memory/weak_ref.h"
#include "domain/kit/bars/operation_bar_layout.h"
#include "domain/session_list/project_key.h"

namespace vessa {

inline constexpr Duration kSessionSearchDebounce = milliseconds(200);

class SessionSearchFieldModel : public Listenable {
 public:
  SessionSearchFieldModel(ProviderContainer& container, ProjectKey project);
  // The query stays; only a focus the field still held is given up.
  ~SessionSearchFieldModel() override;

  const std::string& text() const { return text_; }
  bool focused() const { return focused_; }
  bool expanded() const { return expanded_; }
  OpBarSide side() const { return side_; }
  const ProjectKey& project() const { return project_; }
  // Empty and without the focus.
  bool idle() const { return text_.empty() && !focused_; }
  // On a bottom bar the field opens in place; on a side bar it floats
  // beside the button, which always shows.
  bool showsOpenField() const { return side_ == OpBarSide::bottom && (!idle() || expanded_); }
  bool floatingShown() const { return floatingShown_; }

  void expand();
  // Each change waits 200 ms for the next before it searches.
  void edit(std::string text);
  // At once, without waiting; the view then takes the focus away.
  void clear();
  void setFocused(bool focused);
  void setProject(ProjectKey project);
  void setSide(OpBarSide side);

 private:
  void changed() { notifyListeners(); }

  ProviderContainer& container_;
  ProjectKey project_;
  std::string text_;
  bool focused_ = false;
  bool expanded_ = false;
  bool floatingShown_ = false;
  OpBarSide side_ = OpBarSide::bottom;
  Timer debounce_;
  WeakRefFactory<SessionSearchFieldModel> weak_{this};
};

}  // namespace vessa
