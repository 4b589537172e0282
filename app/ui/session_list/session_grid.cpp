/*
 * Lays session rows out in a virtual list, either one per item or packed into grid rows of several
 * cards. Rows, list focus and width are the inputs: the latter two give the metrics, and a new
 * column count regroups the rows, puts the anchor back and fades the list in. Regrouping rebuilds
 * the key and index maps that the list's callbacks, the anchor lookup and the item builder read,
 * so it has to run before any of them is used for new rows.
 */
#include "ui/session_list/session_grid.h"

#include <gdkmm/frameclock.h>

#include <algorithm>
#include <cmath>

#include "state/settings/device_preferences.h"
#include "ui/kit/virtual_list.h"

namespace vessa::ui {
namespace {

// 120 ms, in the microseconds that the frame clock counts.
constexpr std::int64_t kFadeUs = 120'000;

}  // namespace

SessionGridRow::SessionGridRow(int columns, const std::vector<Gtk::Widget*>& children) {
  set_column_homogeneous(true);
  set_column_spacing(static_cast<guint>(kSessionGridGap));
  for (int column = 0; column < columns; ++column) {
    Gtk::Widget* cell = nullptr;
    // With three columns and two children, columns 0 and 1 take the children and column 2 an empty
    // box.
    if (column < static_cast<int>(children.size())) {
      cell = children[static_cast<std::size_t>(column)];
    } else {
      // An empty cell still holds its column, so the others keep their width.
      cell = Gtk::make_managed<Gtk::Box>();
      cell->show();
    }
    cell->set_hexpand(true);
    cell->set_valign(Gtk::ALIGN_FILL);
    attach(*cell, column, 0);
  }
}

SessionGrid::SessionGrid(FrameContext& context) : Gtk::Box(Gtk::ORIENTATION_VERTICAL), context_(context) {
  VirtualList::Rows rows;
  rows.build = [this](int index) { return buildItem(index); };
  // This lookup and the next are each other's inverse, which lets the list find a kept widget's
  // new position after a regrouping.
  rows.keyForIndex = [this](int index) -> std::optional<std::string> {
    if (index < 0 || index >= static_cast<int>(itemKeys_.size())) return std::nullopt;
    return itemKeys_[static_cast<std::size_t>(index)];
  };
  rows.indexForKey = [this](const std::string& key) -> std::optional<int> {
    const auto found = itemByKey_.find(key);
    if (found == itemByKey_.end()) return std::nullopt;
    return found->second;
  };
  list_ = std::make_unique<VirtualList>(std::move(rows), VirtualList::Options{.reversed = true, .padding = 12});
  pack_start(*list_, Gtk::PACK_EXPAND_WIDGET);
  // The list and some metrics must exist before the subscription below, as its callback compares
  // and changes both.
  metrics_ = sessionGridMetrics(false, 0);
  preferences_ = context_.container.listen(
      devicePreferencesProvider,
      [this](const auto&, const auto& prefs) {
        listFocus_ = prefs->listFocus;
        applyMetrics(sessionGridMetrics(listFocus_, width_));
      },
      true);
}

SessionGrid::~SessionGrid() {
  // The callback captures this grid, so a fade still running must not outlive it.
  if (fadeTick_ != 0 && gobj() != nullptr) remove_tick_callback(fadeTick_);
}

void SessionGrid::setRows(std::vector<SessionListRow> rows, std::optional<std::string> anchorKey) {
  rows_ = std::move(rows);
  // Compared before the move below overwrites the old anchor. New rows with the same anchor leave
  // the selection alone.
  const bool anchorMoved = anchorKey != anchorKey_;
  anchorKey_ = std::move(anchorKey);
  regroup();
  if (anchorMoved) centreAnchor();
}

std::optional<int> SessionGrid::itemIndexOf(const std::string& rowKey) const {
  const auto found = itemByRowKey_.find(rowKey);
  if (found == itemByRowKey_.end()) return std::nullopt;
  return found->second;
}

bool SessionGrid::isGrid(const Gtk::Widget& widget) {
  // The search starts at the parent, and the nearest grid decides. A widget outside any grid gets
  // false.
  for (const Gtk::Widget* at = widget.get_parent(); at != nullptr; at = at->get_parent()) {
    if (const auto* grid = dynamic_cast<const SessionGrid*>(at)) return grid->columns() > 1;
  }
  return false;
}

void SessionGrid::on_size_allocate(Gtk::Allocation& allocation) {
  const double width = allocation.get_width();
  if (width != width_) {
    width_ = width;
    // Done before the base class allocates, so the children are laid out with the metrics of the
    // new width.
    applyMetrics(sessionGridMetrics(listFocus_, width_));
  }
  Gtk::Box::on_size_allocate(allocation);
  // Cards never grow wider than 480, so a wide grid is centred.
  const double maxWidth = sessionGridMaxWidth(metrics_.columns, metrics_.padding);
  if (allocation.get_width() <= maxWidth) return;
  const int listWidth = static_cast<int>(maxWidth);
  // In an allocation 1200 wide with a maximum of 1000, the list starts 100 in from the left. This
  // replaces the full width that the base class just gave it.
  Gtk::Allocation inner(allocation.get_x() + (allocation.get_width() - listWidth) / 2, allocation.get_y(), listWidth,
                        allocation.get_height());
  list_->size_allocate(inner);
}

void SessionGrid::applyMetrics(SessionGridMetrics metrics) {
  if (metrics == metrics_) return;
  const bool columnsChanged = metrics.columns != metrics_.columns;
  metrics_ = metrics;
  list_->set_margin_start(static_cast<int>(metrics_.padding));
  list_->set_margin_end(static_cast<int>(metrics_.padding));
  list_->setPadding(metrics_.padding);
  // A change of padding alone keeps the items, the anchor and the opacity as they are.
  if (!columnsChanged) return;
  regroup();
  centreAnchor();
  startFade();
}

void SessionGrid::regroup() {
  const int count = static_cast<int>(rows_.size());
  if (metrics_.columns > 1) {
    groups_ = sessionGridGroups(
        count, [this](int index) { return rows_[static_cast<std::size_t>(index)].gridEligible; }, metrics_.columns);
  } else {
    groups_.clear();
    groups_.reserve(rows_.size());
    for (int index = 0; index < count; ++index) groups_.push_back({index});
  }
  itemKeys_.clear();
  itemByKey_.clear();
  itemByRowKey_.clear();
  itemKeys_.reserve(groups_.size());
  for (std::size_t item = 0; item < groups_.size(); ++item) {
    const auto& group = groups_[item];
    const auto& first = rows_[static_cast<std::size_t>(group.front())];
    // A grid row is keyed by all its rows, so a widget kept by key always
    // holds the same cards.
    std::string key = first.key;
    // Rows "a" and "b" sharing an item give "grid|a|b", while a header keeps its own key.
    // Switching between one column and several therefore changes the keys of session rows, and
    // their widgets are built anew.
    if (metrics_.columns > 1 && first.gridEligible) {
      key = "grid";
      for (const int index : group) key += "|" + rows_[static_cast<std::size_t>(index)].key;
    }
    // Must copy the key before the next line moves it away. With a duplicate key, emplace keeps
    // the first item.
    itemByKey_.emplace(key, static_cast<int>(item));
    itemKeys_.push_back(std::move(key));
    // All rows of a group lead to the same item, so an anchor in any cell finds its grid row.
    for (const int index : group) itemByRowKey_.emplace(rows_[static_cast<std::size_t>(index)].key, static_cast<int>(item));
  }
  // Comes last, so that whatever the list asks for in response is answered from the new groups.
  list_->setItemCount(static_cast<int>(groups_.size()));
}

void SessionGrid::centreAnchor() {
  // An anchor that is unset or no longer among the rows clears the selection.
  const std::optional<int> item = anchorKey_ ? itemIndexOf(*anchorKey_) : std::nullopt;
  list_->setSelection(item, item ? std::optional(itemKeys_[static_cast<std::size_t>(*item)]) : std::nullopt);
}

Gtk::Widget* SessionGrid::buildItem(int index) {
  if (index < 0 || index >= static_cast<int>(groups_.size())) return nullptr;
  const auto& group = groups_[static_cast<std::size_t>(index)];
  const auto& first = rows_[static_cast<std::size_t>(group.front())];
  if (metrics_.columns <= 1 || !first.gridEligible) return first.build();
  std::vector<Gtk::Widget*> children;
  children.reserve(group.size());
  for (const int row : group) {
    // A row that builds nothing is skipped, so the cards after it move one cell to the left.
    if (auto* child = rows_[static_cast<std::size_t>(row)].build()) children.push_back(child);
  }
  return Gtk::make_managed<SessionGridRow>(metrics_.columns, children);
}

void SessionGrid::startFade() {
  fadeOpacity_ = 0;
  // A negative start means that the first frame sets it, so time spent before that frame does not
  // shorten the fade.
  fadeStartUs_ = -1;
  list_->set_opacity(0);
  // A fade already running is restarted by the reset above; a second callback would be one too
  // many.
  if (fadeTick_ != 0) return;
  fadeTick_ = add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>& clock) {
    const std::int64_t now = clock->get_frame_time();
    if (fadeStartUs_ < 0) fadeStartUs_ = now;
    // 30,000 µs after the start the opacity is 30,000 / 120,000 = 0.25.
    fadeOpacity_ = std::clamp(static_cast<double>(now - fadeStartUs_) / kFadeUs, 0.0, 1.0);
    list_->set_opacity(fadeOpacity_);
    if (fadeOpacity_ < 1) return true;
    // Returning false removes the callback, so the id is cleared for the destructor and for the
    // next fade.
    fadeTick_ = 0;
    return false;
  });
}

}  // namespace vessa::ui
