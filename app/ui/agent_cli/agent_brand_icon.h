#pragma once

#include <gtkmm/drawingarea.h>

#include <optional>
#include <string>

#include "theme/agent_brand_painter.h"

namespace vessa::ui {

// The pictures under the program's assets, read on first use; main loop only.
const BrandPictures& shippedBrandPictures();

// Which agent runs, as a square of `size` logical pixels: the brand's mark,
// or the agent's round picture. An absent brand is derived from the agent,
// the model and the Pi flavour. Decoration only: hidden from accessibility.
class AgentBrandIcon : public Gtk::DrawingArea {
 public:
  AgentBrandIcon(AgentKind agent, std::optional<AgentBrand> brand = std::nullopt,
                 std::optional<std::string> model = std::nullopt, std::optional<PiFlavor> piFlavor = std::nullopt,
                 int size = 22);

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  BrandIconChoice choice_;
  int size_;
};

// One brand's mark at `size`, for the places that show a brand without an
// agent (the launcher's DeepSeek and Z.ai chips).
class BrandMarkView : public Gtk::DrawingArea {
 public:
  BrandMarkView(BrandMark mark, int size);

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  BrandMark mark_;
  int size_;
};

class ZaiBrandMark : public BrandMarkView {
 public:
  explicit ZaiBrandMark(int size) : BrandMarkView(BrandMark::zai, size) {}
};
class DeepseekBrandMark : public BrandMarkView {
 public:
  explicit DeepseekBrandMark(int size) : BrandMarkView(BrandMark::deepseek, size) {}
};
class PiBrandMark : public BrandMarkView {
 public:
  explicit PiBrandMark(int size) : BrandMarkView(BrandMark::pi, size) {}
};
class OmpBrandMark : public BrandMarkView {
 public:
  explicit OmpBrandMark(int size) : BrandMarkView(BrandMark::omp, size) {}
};
class AntigravityBrandMark : public BrandMarkView {
 public:
  explicit AntigravityBrandMark(int size) : BrandMarkView(BrandMark::antigravity, size) {}
};

}  // namespace vessa::ui
