/*
 * Builds the divider and a scrollable row of tab buttons, then keeps one index shared by the bar
 * and its tabs. A click goes through setSelectedIndex, which hands the index to each tab, and each
 * tab works out whether it is the selected one.
 */
#include "ui/kit/bars/flow3_tab_bar.h"

#include <gtkmm/scrolledwindow.h>
#include <gtkmm/separator.h>

#include "ui/kit/bars/flow3_tab_item.h"

namespace vessa::ui {

Flow3TabBar::Flow3TabBar(const std::vector<Flow3TabSpec>& tabs, std::function<AppTheme()> theme,
                         std::function<void(int index)> onSelect)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL) {
  pack_start(*Gtk::make_managed<Gtk::Separator>(Gtk::ORIENTATION_HORIZONTAL), Gtk::PACK_SHRINK);
  auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
  // Tabs wider than the bar scroll sideways; the height always follows the row.
  scroller->set_policy(Gtk::POLICY_AUTOMATIC, Gtk::POLICY_NEVER);
  scroller->set_propagate_natural_height(true);
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL);
  row->set_halign(Gtk::ALIGN_CENTER);
  for (std::size_t i = 0; i < tabs.size(); ++i) {
    const int index = static_cast<int>(i);
    auto* tab = Gtk::make_managed<Flow3TabItem>(tabs[i].label, tabs[i].icon, index, theme);
    tab->signal_clicked().connect([this, index, onSelect] {
      // The selection moves first, so onSelect already sees the new selectedIndex.
      setSelectedIndex(index);
      if (onSelect) onSelect(index);
    });
    row->pack_start(*tab, Gtk::PACK_SHRINK);
    tabs_.push_back(tab);
  }
  scroller->add(*row);
  pack_start(*scroller, Gtk::PACK_SHRINK);
  setSelectedIndex(0);
}

// An index that matches no tab leaves them all unselected.
void Flow3TabBar::setSelectedIndex(int index) {
  selected_ = index;
  for (auto* tab : tabs_) tab->setSelectedIndex(index);
}

}  // namespace vessa::ui
