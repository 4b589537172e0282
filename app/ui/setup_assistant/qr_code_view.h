#pragma once

#include <gtkmm/drawingarea.h>

#include <string>
#include <vector>

namespace vessa::ui {

// A QR code of one text, its dark modules on a white rounded square with a
// quiet margin, so any camera reads it in a dark theme too.
class QrCodeView : public Gtk::DrawingArea {
 public:
  // Each module is `modulePixels` square; the square is as large as the
  // code needs.
  explicit QrCodeView(int modulePixels = 4);

  void setText(std::string text);
  // What the code carries, as given.
  const std::string& encodedText() const { return text_; }
  // Modules per side; 0 when the text could not be encoded.
  int moduleCount() const { return width_; }
  bool isDark(int column, int row) const { return modules_[static_cast<std::size_t>(row * width_ + column)]; }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  void get_preferred_width_vfunc(int& minimum, int& natural) const override;
  void get_preferred_height_vfunc(int& minimum, int& natural) const override;

 private:
  int modulePixels_;
  std::string text_;
  int width_ = 0;
  std::vector<bool> modules_;
};

}  // namespace vessa::ui
