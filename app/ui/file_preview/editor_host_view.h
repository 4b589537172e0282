#pragma once

// An office document of a host file (workbook, text document, slide deck)
// in its editor: the body (loading, the open error with Retry, or the
// surface's area) under a bar of the document's actions, or the body alone
// when bare. What it does lives in EditorHostController; this view draws
// it and hands it the user's taps.

#include <gtkmm/box.h>

#include <functional>
#include <memory>
#include <vector>

#include "core/async/task.h"
#include "core/memory/weak_ref.h"
#include "domain/files/file_preview.h"
#include "domain/files/project_directory.h"
#include "l10n/l10n_context.h"
#include "state/file_preview/editor_host_model.h"
#include "theme/app_theme.h"
#include "ui/kit/child_release.h"

namespace vessa {
class ProviderContainer;
}

namespace vessa::ui {

class AdaptiveBarRow;

// What the preview can offer of the document's outline: its request and a
// jump to one of its positions.
using EditorOutlineRequest = std::function<Task<std::vector<OutlineEntry>>()>;
using EditorOutlineJump = std::function<void(int position)>;

struct EditorHostInputs {
  std::string hostId;
  ProjectFileEntry entry;
  FileEditorKind kind = FileEditorKind::docs;
  // "Return to folder", after leaving.
  std::function<void()> onLeave;
  // Shown as the full-screen action when given.
  std::function<void()> onFullscreen;
  // Close, after leaving; without it the overlay route holding the view
  // closes.
  std::function<void()> onClose;
  bool readOnly = false;
  // The body without the bar, as previews show it.
  bool bare = false;
  std::function<void(EditorOutlineRequest request, EditorOutlineJump jump)> adoptOutline;
  // Puts the body and the bar (both managed) in a page, as the preview's
  // page shell does; without it the bar sits under the body.
  std::function<Gtk::Widget*(Gtk::Widget& body, Gtk::Widget& bar)> frame;
};

class EditorHostView : public Gtk::Box {
 public:
  // Views at least this wide leave the outline to the surface beside the
  // document.
  static constexpr int kWideOutlineWidth = 1080;

  EditorHostView(ProviderContainer& container, std::function<AppTheme()> theme, L10nContext l10n,
                 EditorHostInputs inputs);
  ~EditorHostView() override;

  const EditorHostInputs& inputs() const { return inputs_; }
  EditorHostController& controller() { return *controller_; }
  // None when bare.
  AdaptiveBarRow* barRow() const { return barRow_; }

  // Leaves (flushing a dirty document, asking when that fails), then runs
  // `then`.
  void leave(std::function<void()> then);
  void toggleOutline();

 protected:
  void on_hierarchy_changed(Gtk::Widget* previous) override;

 private:
  void showBody();
  void buildBar();
  void placeVoiceButton();
  void post(Json message);
  void askBeforeLeaving(std::function<void()> leaveAnyway);
  void close();

  ProviderContainer& container_;
  std::function<AppTheme()> theme_;
  L10nContext l10n_;
  EditorHostInputs inputs_;
  std::unique_ptr<EditorHostController> controller_;
  // Managed: the shell, or this view when bare, owns them.
  Gtk::Box* bodyHolder_ = nullptr;
  Gtk::Box* barHolder_ = nullptr;
  Gtk::Box* voiceSlot_ = nullptr;
  AdaptiveBarRow* barRow_ = nullptr;
  // Retry redraws the body from inside its own click.
  DeferredChildRelease released_;
  WeakRefFactory<EditorHostView> weak_{this};
};

}  // namespace vessa::ui
