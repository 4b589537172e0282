#pragma once

#include <gtkmm/box.h>

#include <memory>

#include "core/async/task.h"
#include "state/host_setup/release_notes_sheet_model.h"
#include "ui/kit/frame_context.h"

namespace vessa::ui {

class AppActionButton;

// The release-notes sheet's body: the header with the running build's copy
// button, the running build's note or the whole history, and the button
// that switches between the two. Rebuilt when the mode or the notes change.
class ReleaseNotesSheetContent : public Gtk::Box {
 public:
  ReleaseNotesSheetContent(FrameContext& context, std::shared_ptr<ReleaseNotesSheetModel> model);
  ~ReleaseNotesSheetContent() override;

  const ReleaseNotesSheetLook& shown() const { return *look_; }
  AppActionButton& toggleButton() { return *toggle_; }
  // The sheet's panel, named after the title as it changes.
  void setPanel(Gtk::Widget& panel);

 private:
  void refresh();
  Gtk::Widget* header(const ReleaseNotesSheetLook& look);
  Gtk::Widget* item(const ReleaseNoteItemLook& item, const ReleaseNotesSheetLook& look);
  Gtk::Widget* copyButton(const std::string& text, const std::string& name, const ReleaseNotesSheetLook& look);

  FrameContext& context_;
  std::shared_ptr<const AppLocalizations> texts_;
  std::shared_ptr<ReleaseNotesSheetModel> model_;
  std::optional<ReleaseNotesSheetLook> look_;
  Gtk::Box headerSlot_;
  Gtk::Box body_{Gtk::ORIENTATION_VERTICAL, 16};
  AppActionButton* toggle_ = nullptr;
  Gtk::Widget* panel_ = nullptr;
};

// The running build's notes, or the whole history when the user last chose
// it, as a bottom sheet without a title. Completes once it has closed.
Task<void> showReleaseNotesSheet(FrameContext& context);

}  // namespace vessa::ui
