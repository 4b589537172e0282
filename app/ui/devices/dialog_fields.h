#pragma once

#include <gtkmm/box.h>
#include <gtkmm/entry.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>

#include <optional>
#include <string>

namespace vessa::ui {

// A centred field that takes digits only, at most `maxDigits`, pasted text
// included.
void setUpCodeField(Gtk::Entry& field, int maxDigits);

// An error icon and its text, hidden while there is none.
class DialogErrorRow : public Gtk::Box {
 public:
  DialogErrorRow();
  void setText(const std::optional<std::string>& text);

 private:
  Gtk::Image icon_;
  Gtk::Label text_;
};

}  // namespace vessa::ui
