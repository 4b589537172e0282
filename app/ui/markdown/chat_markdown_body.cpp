#include "ui/markdown/chat_markdown_body.h"

#include <glibmm/main.h>

#include <cmath>
#include <cstdlib>

#include "domain/markdown/parse_units.h"
#include "ui/selection/selection_chip_region.h"

namespace vessa::ui {

// A painted body that parses its text only when it is first drawn, or when
// asked; until then it is as tall as its estimate.
class ChatMarkdownBody::Unit : public MarkdownBodyView {
 public:
  Unit(std::string_view text, ChatMarkdownBody& owner, int index) : text_(text), owner_(owner), index_(index) {}

  bool built() const { return built_; }
  void build() {
    if (built_) return;
    built_ = true;
    setDocument(owner_.render_(text_), owner_.sheet_);
    owner_.unitBuilt(index_);
  }

 protected:
  void get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const override {
    if (built_) {
      MarkdownBodyView::get_preferred_height_for_width_vfunc(width, minimum, natural);
      return;
    }
    minimum = natural = static_cast<int>(std::ceil(estimateMarkdownUnitHeight(text_, width, owner_.sheet_)));
  }
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
    build();
    return MarkdownBodyView::on_draw(cr);
  }

 private:
  std::string_view text_;
  ChatMarkdownBody& owner_;
  int index_;
  bool built_ = false;
};

ChatMarkdownBody::ChatMarkdownBody(std::string text, Render render, const MarkdownStyleSheet& sheet)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), text_(std::move(text)), render_(std::move(render)), sheet_(sheet) {
  std::vector<MarkdownParseUnit> cuts;
  if (text_.size() > markdownLazyBodyBytes) cuts = splitMarkdownParseUnits(text_, markdownBodyUnitBytes);
  if (cuts.empty()) cuts.push_back({0, text_.size()});
  const std::string_view all(text_);
  for (const auto& cut : cuts) {
    auto* unit = Gtk::make_managed<Unit>(all.substr(cut.start, cut.end - cut.start), *this,
                                         static_cast<int>(units_.size()));
    unit->onLinkTap = [this](const MarkdownLinkTap& tap) {
      if (onLinkTap) onLinkTap(tap);
    };
    units_.push_back(unit);
    pack_start(*unit, Gtk::PACK_SHRINK);
  }
  // A short body is one unit, built now like any label.
  if (units_.size() == 1) units_.front()->build();
}

ChatMarkdownBody::~ChatMarkdownBody() {
  idle_.disconnect();
  if (preparation_) (*preparation_)();
}

int ChatMarkdownBody::builtUnitCount() const {
  int count = 0;
  for (const auto* unit : units_) count += unit->built() ? 1 : 0;
  return count;
}

void ChatMarkdownBody::buildAll() {
  for (auto* unit : units_) unit->build();
}

std::optional<double> ChatMarkdownBody::anchorY(std::string_view id) {
  for (auto* unit : units_) {
    if (!unit->built()) continue;
    if (auto y = unit->anchorY(id)) {
      int top = 0;
      int ignored = 0;
      unit->translate_coordinates(*this, 0, 0, ignored, top);
      return top + *y;
    }
  }
  return std::nullopt;
}

void ChatMarkdownBody::on_realize() {
  Gtk::Box::on_realize();
  if (units_.size() > 1 && !preparation_) {
    preparation_ = SelectionChipRegion::registerSelectAllPreparation(*this, [this] {
      buildAll();
      return Future<bool>::fromValue(true);
    });
  }
}

void ChatMarkdownBody::on_unrealize() {
  if (preparation_) {
    (*preparation_)();
    preparation_.reset();
  }
  Gtk::Box::on_unrealize();
}

void ChatMarkdownBody::unitBuilt(int index) {
  if (firstBuilt_ || units_.size() == 1) return;
  firstBuilt_ = index;
  // The rest follow one per idle turn, after what is on screen was drawn.
  idle_ = Glib::signal_idle().connect([this] { return buildNext(); }, Glib::PRIORITY_LOW);
}

bool ChatMarkdownBody::buildNext() {
  Unit* nearest = nullptr;
  int best = 0;
  for (int i = 0; i < static_cast<int>(units_.size()); ++i) {
    if (units_[i]->built()) continue;
    const int distance = std::abs(i - *firstBuilt_);
    if (!nearest || distance < best) {
      nearest = units_[i];
      best = distance;
    }
  }
  if (!nearest) return false;
  nearest->build();
  return true;
}

}  // namespace vessa::ui
