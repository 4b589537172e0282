#pragma once

#include <gtkmm/container.h>

#include <utility>
#include <vector>

namespace vessa::ui {

// Widgets left to right at their natural width, each line centred, wrapping
// onto new lines at the given width; `gap` between them and between lines.
// A flow box in the step's height-for-width column never settles.
class CentredWrapRow : public Gtk::Container {
 public:
  // `children` are managed.
  CentredWrapRow(const std::vector<Gtk::Widget*>& children, int gap);
  ~CentredWrapRow() override;

 protected:
  Gtk::SizeRequestMode get_request_mode_vfunc() const override { return Gtk::SIZE_REQUEST_HEIGHT_FOR_WIDTH; }
  void get_preferred_width_vfunc(int& minimum, int& natural) const override;
  void get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const override;
  void get_preferred_height_vfunc(int& minimum, int& natural) const override;
  void get_preferred_width_for_height_vfunc(int height, int& minimum, int& natural) const override;
  void on_size_allocate(Gtk::Allocation& allocation) override;
  void forall_vfunc(gboolean includeInternals, GtkCallback callback, gpointer data) override;
  void on_remove(Gtk::Widget* child) override;
  GType child_type_vfunc() const override { return G_TYPE_NONE; }

 private:
  std::vector<Gtk::Widget*> shown() const;
  // The height the lines take at `width`; allocates the children too when asked.
  int place(int width, bool allocate) const;

  std::vector<Gtk::Widget*> children_;
  int gap_;
  std::pair<int, int> origin_{0, 0};
};

}  // namespace vessa::ui
