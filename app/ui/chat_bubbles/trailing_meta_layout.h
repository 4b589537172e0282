#pragma once

#include <gtkmm/container.h>

#include <optional>
#include <vector>

#include "state/chat_bubbles/trailing_meta_layout.h"

namespace vessa::ui {

// Width a meta view needs on the body's last line beyond its current width
// (a hidden button's room), so showing the button does not move it.
class TrailingMetaReserve {
 public:
  virtual ~TrailingMetaReserve() = default;
  double reserve() const { return reserve_; }

 protected:
  // A changed value lays the layout above `self` out again.
  void setReserve(Gtk::Widget& self, double reserve);

 private:
  double reserve_ = 0;
};

// A body and its meta (a time, a bar): the meta sits at the right end of the
// body's last text line when it fits there, else below the body,
// right-aligned, 2 px under it. Text inside scrolling areas never counts as
// the last line.
class TrailingMetaLayout : public Gtk::Container {
 public:
  // Both managed.
  TrailingMetaLayout(Gtk::Widget& body, Gtk::Widget& meta, bool enabled = true);
  ~TrailingMetaLayout() override;

  bool enabled() const { return enabled_; }
  // A change lays out again; the same value does nothing.
  void setEnabled(bool enabled);
  // Whether the last allocation put the meta on the last line.
  bool metaOnLastLine() const { return onLastLine_; }
  // How many times it laid itself out; tests read it.
  int layoutCount() const { return layouts_; }

  // The text paragraphs under `body`, in its coordinates, depth first:
  // labels, and each block and cell of a painted markdown body.
  // With `intoScrolling`, also the text inside scrolling children, which the
  // trailing time never ends but a cut line may fall in.
  static std::vector<TrailingMetaParagraph> collectParagraphs(Gtk::Widget& body, bool intoScrolling = false);

 protected:
  Gtk::SizeRequestMode get_request_mode_vfunc() const override;
  void get_preferred_width_vfunc(int& minimum, int& natural) const override;
  void get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const override;
  void get_preferred_height_vfunc(int& minimum, int& natural) const override;
  void get_preferred_width_for_height_vfunc(int height, int& minimum, int& natural) const override;
  void on_size_allocate(Gtk::Allocation& allocation) override;
  void forall_vfunc(gboolean includeInternals, GtkCallback callback, gpointer data) override;
  void on_remove(Gtk::Widget* child) override;
  GType child_type_vfunc() const override { return G_TYPE_NONE; }

 private:
  double reserveOfMeta() const;

  Gtk::Widget* body_;
  Gtk::Widget* meta_;
  bool enabled_;
  bool onLastLine_ = false;
  int layouts_ = 0;
  // The height the last allocation needed at its width, so the next request
  // at that width does not keep room below for a meta on the last line.
  std::optional<std::pair<int, int>> fitted_;
};

}  // namespace vessa::ui
