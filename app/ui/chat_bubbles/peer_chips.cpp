#include "ui/chat_bubbles/peer_chips.h"

namespace vessa::ui {

// Placeholder until the chips land: an empty row.
PeerOriginChip::PeerOriginChip(ProviderContainer& container, PeerMessageOrigin origin, std::string hostId, Argb colour,
                               std::function<AppTheme()> theme)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 4),
      container_(container),
      origin_(std::move(origin)),
      hostId_(std::move(hostId)),
      colour_(colour),
      theme_(std::move(theme)) {}

PeerOriginChip::~PeerOriginChip() = default;

PeerAccentBar::PeerAccentBar(Argb colour) : colour_(colour) {}

void PeerAccentBar::setColour(Argb colour) {
  if (colour == colour_) return;
  colour_ = colour;
  queue_draw();
}

bool PeerAccentBar::on_draw(const Cairo::RefPtr<Cairo::Context>&) { return true; }

void PeerAccentBar::get_preferred_width_vfunc(int& minimum, int& natural) const { minimum = natural = 3; }

}  // namespace vessa::ui
