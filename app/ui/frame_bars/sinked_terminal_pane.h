#pragma once

#include <gtkmm/bin.h>

#include <memory>
#include <optional>

#include "core/async/clock.h"
#include "core/providers/listenable.h"
#include "core/providers/provider_container.h"
#include "state/frame_bars/terminal_sink.h"

namespace vessa {
struct OpenTab;
}  // namespace vessa

namespace vessa::ui {

// The detail side of both layouts: the detail pane, full height, made taller
// by the sink amount so that the bottom of a Claude terminal lies below the
// visible edge. A new amount eases in over 150 ms, except while the user
// drags it.
class SinkedTerminalPane : public Gtk::Bin {
 public:
  // `detail` is not managed and stays the caller's.
  SinkedTerminalPane(ProviderContainer& container, Gtk::Widget& detail);
  ~SinkedTerminalPane() override;

  void setAccountSurface(bool accountSurface);
  // The amount the user is dragging to, or none once the drag ended.
  void setPreview(std::optional<double> px);
  const TerminalSink& sink() const { return sink_; }
  double shownOffset() const { return shown_; }

 protected:
  void on_size_allocate(Gtk::Allocation& allocation) override;
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  void get_preferred_width_vfunc(int& minimum, int& natural) const override;
  void get_preferred_height_vfunc(int& minimum, int& natural) const override;

 private:
  void followTab();
  void refresh();
  void animateTo(const TerminalSink& sink);

  ProviderContainer& container_;
  Gtk::Widget& detail_;
  std::vector<ProviderSubscription> watched_;
  std::shared_ptr<const OpenTab> tab_;
  ListenerRegistration attachChanged_;
  bool accountSurface_ = false;
  std::optional<double> preview_;
  TerminalSink sink_;
  double shown_ = 0;
  double from_ = 0;
  MonoTime start_{};
  guint tick_ = 0;
};

}  // namespace vessa::ui
