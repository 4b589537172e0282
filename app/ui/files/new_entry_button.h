#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/popover.h>

#include <functional>

#include "state/files/new_entry_menu.h"
#include "ui/kit/action_button.h"

namespace vessa {
class AppLocalizations;
}

namespace vessa::ui {

// The filled "New" button of a folder bar with its menu of "New folder" and
// "New file". A tap toggles the menu; the pointer opens it by entering the
// button, and it closes 250 ms after the pointer left the button or an
// item, unless the pointer reached an item first.
class NewEntryButton : public AppActionButton {
 public:
  NewEntryButton(std::function<AppTheme()> theme, const AppLocalizations& texts, std::function<void()> onNewFolder,
                 std::function<void()> onNewFile);
  ~NewEntryButton() override;

  const NewEntryMenu& menu() const { return menu_; }
  Gtk::Popover& popover() { return *popover_; }
  Gtk::Button& newFolderItem() { return *folderItem_; }
  Gtk::Button& newFileItem() { return *fileItem_; }

 protected:
  void on_clicked() override;
  bool on_enter_notify_event(GdkEventCrossing* event) override;
  bool on_leave_notify_event(GdkEventCrossing* event) override;
  void on_unmap() override;

 private:
  Gtk::Button* makeItem(KitIcon icon, const std::string& label, std::function<void()> chosen);
  void showMenu();

  std::function<AppTheme()> theme_;
  NewEntryMenu menu_;
  Gtk::Popover* popover_ = nullptr;
  Gtk::Box items_;
  Gtk::Button* folderItem_ = nullptr;
  Gtk::Button* fileItem_ = nullptr;
};

}  // namespace vessa::ui
