#pragma once

#include <gtkmm/box.h>
#include <gtkmm/drawingarea.h>

#include <functional>
#include <string>

#include "core/provider_container.h"
#include "domain/chat/chat_models.h"
#include "theme/app_theme.h"

namespace vessa::ui {

// Above a prompt another session sent: "From " and the sender; a tap opens
// the sender's session, a long press copies its address.
class PeerOriginChip : public Gtk::Box {
 public:
  // `colour` is the bubble's text colour.
  PeerOriginChip(ProviderContainer& container, PeerMessageOrigin origin, std::string hostId, Argb colour,
                 std::function<AppTheme()> theme);
  ~PeerOriginChip() override;

 private:
  ProviderContainer& container_;
  PeerMessageOrigin origin_;
  std::string hostId_;
  Argb colour_;
  std::function<AppTheme()> theme_;
};

// The bar down a peer prompt's left edge; its parent gives its height.
class PeerAccentBar : public Gtk::DrawingArea {
 public:
  explicit PeerAccentBar(Argb colour);
  void setColour(Argb colour);

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  void get_preferred_width_vfunc(int& minimum, int& natural) const override;

 private:
  Argb colour_;
};

}  // namespace vessa::ui
