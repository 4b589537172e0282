/*
 * Wraps a virtual list in each of two scope widgets and checks that the wrapper hides it neither
 * from the screen nor from the accessibility tree. Each case shows the list in a window, waits
 * until its three rows are built, and then searches the tree from the outer box down for the last
 * row.
 */
#include "ui/chat_links/file_path_link_scope.h"

#include <atk/atk.h>
#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/memory/gobject_ptr.h"
#include "state/markdown/link_hover_state.h"
#include "ui/gtk_test.h"
#include "ui/kit/virtual_list.h"
#include "ui/markdown/link_hover_scope.h"

namespace vessa {
namespace {

class ScopeWrapperTest : public test::GtkTest {};

// Whether a node at or below `node` is named `wanted`, as a screen reader
// walks the tree.
bool reaches(AtkObject* node, const std::string& wanted) {
  // Also ends the search at a child that the toolkit returned as null.
  if (node == nullptr) return false;
  const char* name = atk_object_get_name(node);
  if (name != nullptr && wanted == name) return true;
  for (int i = 0; i < atk_object_get_n_accessible_children(node); ++i) {
    // Atk hands over a reference with each child, which the pointer holds while the subtree is
    // searched.
    const GObjectPtr<AtkObject> child(atk_object_ref_accessible_child(node, i));
    if (reaches(child.get(), wanted)) return true;
  }
  return false;
}

TEST_F(ScopeWrapperTest, a_scope_around_a_list_keeps_its_rows_on_screen_and_in_reach_of_assistive_technologies) {
  // Outlives the loop, because a scope is built on a reference to it.
  LinkHoverState hover;
  struct Case {
    const char* name;
    std::function<Gtk::Widget*(Gtk::Widget& list)> wrap;
  };
  const Case cases[] = {
      {"file path link scope",
       [](Gtk::Widget& list) { return Gtk::make_managed<ui::FilePathLinkScope>(list, FilePathLinkCallbacks{}); }},
      {"link hover scope",
       [&](Gtk::Widget& list) {
         auto* scope = Gtk::make_managed<ui::LinkHoverScope>(hover);
         scope->pack_start(list, Gtk::PACK_EXPAND_WIDGET);
         return scope;
       }},
  };
  for (const auto& c : cases) {
    ui::VirtualList::Rows rows;
    rows.build = [](int index) {
      auto* row = Gtk::make_managed<Gtk::Label>("row " + std::to_string(index));
      row->show();
      return row;
    };
    // The two key functions undo each other: index 2 gives "2", and "2" gives 2.
    rows.keyForIndex = [](int index) -> std::optional<std::string> { return std::to_string(index); };
    rows.indexForKey = [](const std::string& key) -> std::optional<int> { return std::stoi(key); };
    auto* list = Gtk::make_managed<ui::VirtualList>(std::move(rows), ui::VirtualList::Options{});
    list->setItemCount(3);
    // As the detail pane holds the chat: shown by itself, no show_all.
    Gtk::Window window;
    window.set_default_size(300, 300);
    auto* part = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
    // Makes window.show_all() pass over this box and all below it. The later show() reaches only
    // the box itself, so a scope that stayed hidden would keep the list from being mapped.
    part->set_no_show_all(true);
    part->pack_start(*c.wrap(*list), Gtk::PACK_EXPAND_WIDGET);
    window.add(*part);
    window.show_all();
    part->show();
    EXPECT_TRUE(pumpUntil([&] { return list->get_mapped() && list->builtRowCount() == 3; })) << c.name;
    // Starts above the scope, so the search succeeds only if each widget on the way exposes its
    // children.
    EXPECT_TRUE(reaches(gtk_widget_get_accessible(GTK_WIDGET(part->gobj())), "row 2")) << c.name;
  }
}

}  // namespace
}  // namespace vessa
