/*
 * Small square widgets that paint an agent's brand icon or a single brand mark, both from one
 * shared set of pictures. The constructors fix what is painted and its size, and the draw handlers
 * only paint it.
 */
#include "ui/agent_cli/agent_brand_icon.h"

#include <atk/atk.h>

#include "platform/assets.h"

namespace vessa::ui {

namespace {

// Marks the picture as redundant for assistive tools, so they can pass over it.
void squareOf(Gtk::DrawingArea& area, int size) {
  area.set_size_request(size, size);
  area.set_halign(Gtk::ALIGN_CENTER);
  area.set_valign(Gtk::ALIGN_CENTER);
  atk_object_set_role(gtk_widget_get_accessible(GTK_WIDGET(area.gobj())), ATK_ROLE_REDUNDANT_OBJECT);
}

}  // namespace

// The pictures are set up on first use and live until the program ends, so the returned reference
// may be kept.
const BrandPictures& shippedBrandPictures() {
  static const BrandPictures pictures(assetsDirectory() / "icons");
  return pictures;
}

// The choice is made once, here; another agent, brand or model needs a new widget.
AgentBrandIcon::AgentBrandIcon(AgentKind agent, std::optional<AgentBrand> brand, std::optional<std::string> model,
                               std::optional<PiFlavor> piFlavor, int size)
    : choice_(brandIconChoice(agent, brand, model ? std::optional<std::string_view>(*model) : std::nullopt, piFlavor)),
      size_(size) {
  squareOf(*this, size);
}

bool AgentBrandIcon::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  paintAgentBrandIcon(cr->cobj(), choice_, size_, shippedBrandPictures());
  return true;
}

BrandMarkView::BrandMarkView(BrandMark mark, int size) : mark_(mark), size_(size) { squareOf(*this, size); }

bool BrandMarkView::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  paintBrandMark(cr->cobj(), mark_, size_, shippedBrandPictures());
  return true;
}

}  // namespace vessa::ui
