#include "ui/markdown/chat_markdown_body.h"

#include <glibmm/main.h>
#include <gtkmm/drawingarea.h>

#include <cmath>
#include <cstdlib>

#include "core/memory/weak_ref.h"
#include "domain/markdown/parse_units.h"
#include "domain/markdown/task_checkbox_scan.h"
#include "state/markdown/chat_markdown_model.h"
#include "ui/markdown/deferred_view.h"
#include "ui/markdown/link_hover_scope.h"
#include "ui/selection/selection_chip_region.h"
#include "ui/kit/child_release.h"

namespace vessa::ui {

// One stretch of the text: parsed only when it is first drawn, or when
// asked; until then as tall as its estimate. Built, it is its painted blocks
// and, between them, the views blocks have of their own.
class ChatMarkdownBody::Unit : public Gtk::Box {
 public:
  Unit(std::string_view text, ChatMarkdownBody& owner, int index)
      : Gtk::Box(Gtk::ORIENTATION_VERTICAL), text_(text), owner_(owner), index_(index) {
    pending_ = Gtk::make_managed<Pending>(*this);
    pack_start(*pending_, Gtk::PACK_SHRINK);
  }

  bool built() const { return built_; }
  std::string_view text() const { return text_; }
  void build() {
    if (built_) return;
    // Set before rendering, so that a further call, from a queued idle turn or the idle chain,
    // returns at once.
    built_ = true;
    auto document = owner_.render_(text_);
    releaseChild(*this, *pending_);
    pending_ = nullptr;
    place(*document);
    show_all_children();
    owner_.unitBuilt(index_);
  }
  const std::vector<MarkdownBodyView*>& painted() const { return painted_; }

 private:
  // Stands in for the unit until it is drawn.
  class Pending : public Gtk::DrawingArea {
   public:
    explicit Pending(Unit& unit) : unit_(unit) {}

   protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override { return Gtk::SIZE_REQUEST_HEIGHT_FOR_WIDTH; }
    void get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const override {
      // Asked several times a frame; a long unit's estimate reads all of it.
      if (estimatedFor_ != width) {
        estimate_ = static_cast<int>(std::ceil(estimateMarkdownUnitHeight(unit_.text_, width, unit_.owner_.sheet_)));
        estimatedFor_ = width;
      }
      minimum = natural = estimate_;
    }
    bool on_draw(const Cairo::RefPtr<Cairo::Context>&) override {
      // Built after this frame: the unit changes its children.
      Glib::signal_idle().connect_once([weak = unit_.weak_.weakRef()] {
        if (auto* unit = weak.get()) unit->build();
      }, Glib::PRIORITY_HIGH_IDLE);
      return true;
    }

   private:
    Unit& unit_;
    mutable int estimatedFor_ = -1;
    mutable int estimate_ = 0;
  };

  // Gathers painted blocks into a stretch and closes it whenever a block has its own view.
  // Paragraph, code, paragraph gives three children: painted text, code view, painted text. Two
  // code blocks in a row leave no empty stretch between them.
  void place(MarkdownRenderDocument& document) {
    auto stretch = std::make_shared<MarkdownRenderDocument>();
    auto flush = [&] {
      if (stretch->blocks.empty()) return;
      addPainted(std::move(stretch));
      // The move left the pointer null, so the next block needs a new document to go into.
      stretch = std::make_shared<MarkdownRenderDocument>();
    };
    const auto& blockViews = owner_.blockViews_;
    for (auto& block : document.blocks) {
      Gtk::Widget* view = nullptr;
      if (const auto* builder = blockViews.builders.forRole(block.role)) view = (*builder)(block, blockViews.context);
      // No builder for the role, or a builder that returns null, leaves the block to be painted
      // with its neighbours.
      if (view == nullptr) {
        stretch->blocks.push_back(block);
        continue;
      }
      flush();
      view->set_margin_top(static_cast<int>(std::lround(block.spaceBefore)));
      view->set_margin_start(static_cast<int>(std::lround(block.indent)));
      pack_start(*view, Gtk::PACK_SHRINK);
    }
    flush();
    // A text without any blocks still gets one empty painted view, so a built unit is never
    // without a child.
    if (painted_.empty() && get_children().empty()) addPainted(std::make_shared<MarkdownRenderDocument>());
  }

  void addPainted(std::shared_ptr<const MarkdownRenderDocument> document) {
    auto* view = Gtk::make_managed<MarkdownBodyView>();
    view->setDocument(std::move(document), owner_.sheet_);
    auto inBody = [this, view](MarkdownLinkTap tap) {
      int x = 0;
      int y = 0;
      // A tap at y 5 in a stretch that starts 40 below the body's top is reported at y 45. If GTK
      // can't translate, the stretch's own position is kept.
      if (view->translate_coordinates(owner_, static_cast<int>(tap.x), static_cast<int>(tap.y), x, y)) {
        tap.x = x;
        tap.y = y;
      }
      return tap;
    };
    // The owner's handlers are looked up at each event, not copied here: a short body is built in
    // its constructor, before a caller can have set them.
    view->onLinkTap = [this, inBody](const MarkdownLinkTap& tap) {
      if (owner_.onLinkTap) owner_.onLinkTap(inBody(tap));
    };
    view->onLinkPress = [this, inBody](const MarkdownLinkTap& tap) {
      if (owner_.onLinkPress) owner_.onLinkPress(inBody(tap));
    };
    view->onLinkPressCancel = [this] {
      if (owner_.onLinkPressCancel) owner_.onLinkPressCancel();
    };
    view->onLinkHover = [this](const std::optional<MarkdownLinkHit>& link) {
      if (owner_.onLinkHover) owner_.onLinkHover(link);
    };
    view->checkboxShown = checkboxShown_;
    view->onCheckboxTap = onCheckboxTap_;
    // A stretch built while a link is already hovered would otherwise miss it until the hover next
    // changes.
    if (owner_.hoverScope_ != nullptr) view->setHoveredLink(owner_.hoverScope_->hoveredLink());
    painted_.push_back(view);
    pack_start(*view, Gtk::PACK_SHRINK);
  }

 public:
  // Interactive checkboxes of every painted stretch, now and later.
  void setCheckboxes(std::function<std::optional<bool>(int renderIndex)> shown,
                     std::function<void(int renderIndex, bool shown)> tap) {
    // Kept as well as handed out, because stretches painted later take their callbacks from these
    // fields.
    checkboxShown_ = std::move(shown);
    onCheckboxTap_ = std::move(tap);
    for (auto* view : painted_) {
      view->checkboxShown = checkboxShown_;
      view->onCheckboxTap = onCheckboxTap_;
    }
  }
  void repaint() {
    for (auto* view : painted_) view->queue_draw();
  }

 private:
  std::string_view text_;
  ChatMarkdownBody& owner_;
  int index_;
  bool built_ = false;
  Pending* pending_ = nullptr;
  std::vector<MarkdownBodyView*> painted_;
  std::function<std::optional<bool>(int renderIndex)> checkboxShown_;
  std::function<void(int renderIndex, bool shown)> onCheckboxTap_;
  WeakRefFactory<Unit> weak_{this};
};

ChatMarkdownBody::ChatMarkdownBody(SharedText text, Render render, const MarkdownStyleSheet& sheet,
                                   BlockViews blockViews)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL),
      text_(std::move(text)),
      render_(std::move(render)),
      sheet_(sheet),
      blockViews_(std::move(blockViews)) {
  std::vector<MarkdownParseUnit> cuts;
  const std::string_view all = *text_;
  if (all.size() > markdownLazyBodyBytes) cuts = splitMarkdownParseUnits(all, markdownBodyUnitBytes);
  // No cuts means one unit over the whole text, which also gives an empty text its unit.
  if (cuts.empty()) cuts.push_back({0, all.size()});
  for (const auto& cut : cuts) {
    // Cuts hold start and end, substr wants a length: 100 to 250 becomes substr(100, 150). The
    // index passed is the unit's place in units_, which buildNext() measures distances with.
    auto* unit = Gtk::make_managed<Unit>(all.substr(cut.start, cut.end - cut.start), *this,
                                         static_cast<int>(units_.size()));
    units_.push_back(unit);
    pack_start(*unit, Gtk::PACK_SHRINK);
  }
  // A short body is one unit, built now like any label.
  if (units_.size() == 1) units_.front()->build();
}

ChatMarkdownBody::~ChatMarkdownBody() {
  // The idle callback holds a plain pointer to this body, so it must not outlive it.
  idle_.disconnect();
  if (preparation_) (*preparation_)();
}

void ChatMarkdownBody::setTaskCheckboxes(TaskCheckboxes checkboxes) {
  auto shared = std::make_shared<const TaskCheckboxes>(std::move(checkboxes));
  int base = shared->taskBase;
  for (auto* unit : units_) {
    // Each unit is rendered alone, so its checkboxes are counted from the
    // tasks of the units before it.
    auto scan = scanRenderedTaskCheckboxes(unit->text());
    unit->setCheckboxes(
        [shared, scan, base](int renderIndex) -> std::optional<bool> {
          const auto task = markdownTaskIndex(base, *scan, renderIndex);
          // None leaves the checkbox as the markdown has it.
          if (!task || !shared->overrideOf) return std::nullopt;
          return shared->overrideOf(*task);
        },
        [shared, scan, base](int renderIndex, bool shown) {
          const auto task = markdownTaskIndex(base, *scan, renderIndex);
          if (task && shared->toggle) shared->toggle(*task, shown);
        });
    // With a base of 2 and three tasks in the first unit, the second unit's tasks start at 5.
    base += static_cast<int>(scan->ticked.size());
  }
}

void ChatMarkdownBody::repaintCheckboxes() {
  for (auto* unit : units_) unit->repaint();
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
  for (auto* view : paintedViews()) {
    // An anchor at y 12 in a stretch that lies 300 down the body gives 312. Units not built yet
    // are not searched.
    if (auto y = view->anchorY(id)) {
      int top = 0;
      int ignored = 0;
      view->translate_coordinates(*this, 0, 0, ignored, top);
      return top + *y;
    }
  }
  return std::nullopt;
}

std::vector<MarkdownBodyView*> ChatMarkdownBody::paintedViews() const {
  std::vector<MarkdownBodyView*> views;
  for (const auto* unit : units_) {
    if (unit->built()) views.insert(views.end(), unit->painted().begin(), unit->painted().end());
  }
  return views;
}

void ChatMarkdownBody::on_realize() {
  Gtk::Box::on_realize();
  hoverScope_ = LinkHoverScope::maybeOf(*this);
  if (hoverScope_ != nullptr) {
    hoverMoved_ = hoverScope_->addListener([this] {
      // The views are collected anew at each change, so units built since realizing are included.
      for (auto* view : paintedViews()) view->setHoveredLink(hoverScope_->hoveredLink());
    });
  }
  // A single unit was built in the constructor and has nothing to prepare.
  if (units_.size() > 1 && !preparation_) {
    preparation_ = SelectionChipRegion::registerSelectAllPreparation(*this, [this] {
      buildAll();
      return Future<bool>::fromValue(true);
    });
  }
}

void ChatMarkdownBody::on_unrealize() {
  // The listener goes before the pointer it reads is cleared.
  hoverMoved_ = {};
  hoverScope_ = nullptr;
  if (preparation_) {
    (*preparation_)();
    // Emptied so that the destructor doesn't unregister a second time and a later realize
    // registers again.
    preparation_.reset();
  }
  Gtk::Box::on_unrealize();
}

void ChatMarkdownBody::on_size_allocate(Gtk::Allocation& allocation) {
  // The base class places the units first; the check after it reads their positions.
  Gtk::Box::on_size_allocate(allocation);
  buildUnitsOnScreen();
}

void ChatMarkdownBody::on_map() {
  Gtk::Box::on_map();
  // A body shown with its window is first placed before it has a window to
  // tell where the screen is.
  buildUnitsOnScreen();
}

void ChatMarkdownBody::buildUnitsOnScreen() {
  if (units_.size() == 1 || builtUnitCount() == unitCount()) return;
  const auto band = visibleBand();
  if (!band) return;
  const auto allocation = get_allocation();
  // Units on screen are built before the frame paints, so none shows blank;
  // their new sizes are laid out again within the same frame.
  for (auto* unit : units_) {
    if (unit->built()) continue;
    const auto place = unit->get_allocation();
    // Both allocations are measured from the same origin, so a unit at 900 in a body at 200 has
    // its top at 700. With a band of 0 to 600 it is left alone, while one with its top at 500 is
    // built.
    const double top = place.get_y() - allocation.get_y();
    if (top < band->second && top + place.get_height() > band->first) unit->build();
  }
}

std::optional<std::pair<double, double>> ChatMarkdownBody::visibleBand() { return visibleBandOf(*this); }

void ChatMarkdownBody::unitBuilt(int index) {
  // Only the first build counts: it fixes the centre the others are ordered around and starts a
  // single idle chain.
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
    // The strict comparison gives ties to the earlier unit: with six units and unit 2 built first,
    // the chain goes 1, 3, 0, 4, 5. Units built meanwhile by other routes are skipped.
    if (!nearest || distance < best) {
      nearest = units_[i];
      best = distance;
    }
  }
  // Returning false ends the idle source once every unit is built.
  if (!nearest) return false;
  nearest->build();
  return true;
}

}  // namespace vessa::ui
