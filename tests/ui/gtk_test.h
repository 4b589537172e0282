#pragma once

#include <gtk/gtk.h>
#include <gtkmm/container.h>
#include <gtkmm/main.h>
#include <gtkmm/window.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/memory/gobject_ptr.h"
#include "support/loop_test.h"
#include "ui/kit/gdk_owned.h"
#include "ui/markdown/file_document.h"
#include "ui/selection/selectable_file_region.h"

namespace vessa::test {

// Adds one to `freed` when `widget` is freed.
inline void countWhenFreed(Gtk::Widget& widget, int& freed) {
  widget.add_destroy_notify_callback(&freed, [](void* count) -> void* {
    ++*static_cast<int*>(count);
    return nullptr;
  });
}

// Runs GTK's main context and the loop's idle work (`runIdle`) until `done`,
// for at most `limit` of real time.
inline bool pumpGtkUntil(const std::function<bool()>& done, const std::function<void()>& runIdle,
                         std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    // Bounded: a running animation can keep frames due back to back.
    while (std::chrono::steady_clock::now() <= deadline && g_main_context_iteration(nullptr, FALSE)) {
    }
    runIdle();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Hears when each of some widgets is finalized, for views that must free
// what they take out of their containers.
class FinalizeWatch {
 public:
  FinalizeWatch() = default;
  FinalizeWatch(const FinalizeWatch&) = delete;
  FinalizeWatch& operator=(const FinalizeWatch&) = delete;
  ~FinalizeWatch() {
    for (auto& entry : entries_) {
      if (!entry->finalized) g_object_weak_unref(entry->object, &FinalizeWatch::finalized, entry.get());
    }
  }
  void watch(const Gtk::Widget& widget) {
    auto* object = G_OBJECT(const_cast<GtkWidget*>(widget.gobj()));
    auto& entry = entries_.emplace_back(std::make_unique<Entry>(Entry{object, false}));
    g_object_weak_ref(entry->object, &FinalizeWatch::finalized, entry.get());
  }
  std::size_t finalizedCount() const {
    std::size_t count = 0;
    for (const auto& entry : entries_) count += entry->finalized ? 1 : 0;
    return count;
  }
  std::size_t watchedCount() const { return entries_.size(); }

 private:
  struct Entry {
    GObject* object;
    bool finalized;
  };
  static void finalized(gpointer data, GObject*) { static_cast<Entry*>(data)->finalized = true; }
  std::vector<std::unique_ptr<Entry>> entries_;
};

// A view test: the event loop on a virtual clock plus GTK on the display the
// test run provides. Window system events arrive in real time, so waits for
// them poll the main context for up to a few real seconds.
class GtkTest : public LoopTest {
 protected:
  void SetUp() override {
    if (!displayReady()) GTEST_SKIP() << "no display";
  }

 public:
  // GTK initialised once per process on the test run's display; false
  // without one.
  static bool displayReady() {
    static const bool ready = [] {
      if (!gtk_init_check(nullptr, nullptr)) return false;
      Gtk::Main::init_gtkmm_internals();
      // As the app does at start.
      ui::installRenderedFileDocuments();
      ui::installSelectableFileRegions();
      return true;
    }();
    return ready;
  }

 protected:

  bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    return pumpGtkUntil(done, [this] { runUntilIdle(); }, limit);
  }

  // Tells `window` it has the keyboard focus, as the window system does
  // before it delivers keys there. The display is shared with other tests'
  // windows, any of which may hold the real focus; without it a focused
  // widget does not count as having the focus, and Tab does not move on
  // from a button.
  static void giveKeyboardFocus(Gtk::Window& window) {
    if (window.has_toplevel_focus()) return;
    const ui::GdkEventPtr event(gdk_event_new(GDK_FOCUS_CHANGE));
    event->focus_change.window = GDK_WINDOW(g_object_ref(window.get_window()->gobj()));
    event->focus_change.send_event = TRUE;
    event->focus_change.in = TRUE;
    gdk_event_set_device(event.get(),
                         gdk_seat_get_keyboard(gdk_display_get_default_seat(window.get_display()->gobj())));
    gtk_widget_event(GTK_WIDGET(window.gobj()), event.get());
  }

  // A key press as the window system delivers it to `window`, with the
  // hardware code key bindings look keys up by.
  static void sendKey(Gtk::Window& window, guint keyval, GdkModifierType state = GdkModifierType(0)) {
    sendKeyEvent(window, GDK_KEY_PRESS, keyval, state);
  }
  // The same key's release; `state` is what was held before it.
  static void sendKeyRelease(Gtk::Window& window, guint keyval, GdkModifierType state = GdkModifierType(0)) {
    sendKeyEvent(window, GDK_KEY_RELEASE, keyval, state);
  }
  static void sendKeyEvent(Gtk::Window& window, GdkEventType type, guint keyval, GdkModifierType state) {
    giveKeyboardFocus(window);
    const ui::GdkEventPtr event(gdk_event_new(type));
    event->key.window = GDK_WINDOW(g_object_ref(window.get_window()->gobj()));
    event->key.keyval = keyval;
    event->key.state = state;
    event->key.send_event = TRUE;
    GdkDisplay* display = gdk_display_get_default();
    gdk_event_set_device(event.get(), gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
    GlibMemory<GdkKeymapKey> keys;
    gint count = 0;
    if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, outPtr(keys), &count) &&
        count > 0) {
      event->key.hardware_keycode = static_cast<guint16>(keys.get()[0].keycode);
    }
    gtk_widget_event(GTK_WIDGET(window.gobj()), event.get());
  }

  // A pointer event as the window system delivers it to `window`, at (x, y)
  // of that window, with the primary button held from press to release:
  // through the capture phase of every widget above the window's own.
  // A press, release or motion at (x, y) of `window` with its screen place
  // and the pointer of `display`; `state` is the modifier and button state.
  static void sendPointerWithState(GdkWindow* window, GdkDisplay* display, GdkEventType type, double x, double y,
                                   guint button, guint state, guint32 time) {
    const ui::GdkEventPtr event(gdk_event_new(type));
    auto* device = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    gdk_event_set_device(event.get(), device);
    gdk_event_set_source_device(event.get(), device);
    int rootX = 0, rootY = 0;
    gdk_window_get_root_coords(window, static_cast<int>(x), static_cast<int>(y), &rootX, &rootY);
    if (type == GDK_MOTION_NOTIFY) {
      event->motion.window = GDK_WINDOW(g_object_ref(window));
      event->motion.x = x;
      event->motion.y = y;
      event->motion.x_root = rootX;
      event->motion.y_root = rootY;
      event->motion.state = state;
      event->motion.time = time;
    } else {
      event->button.window = GDK_WINDOW(g_object_ref(window));
      event->button.button = button;
      event->button.x = x;
      event->button.y = y;
      event->button.x_root = rootX;
      event->button.y_root = rootY;
      event->button.state = state;
      event->button.time = time;
    }
    gtk_main_do_event(event.get());
  }

  static void sendPointer(GdkWindow* window, GdkEventType type, double x, double y,
                          guint32 time = GDK_CURRENT_TIME) {
    sendPointerWithState(window, gdk_window_get_display(window), type, x, y, GDK_BUTTON_PRIMARY,
                         type == GDK_BUTTON_PRESS ? 0 : GDK_BUTTON1_MASK, time);
  }

  // The window `target` takes pointer events through: its own, the input
  // window of an event box without a visible one, else none (its parent's).
  static GdkWindow* ownInputWindow(Gtk::Widget& target) {
    if (target.get_has_window()) return target.get_window()->gobj();
    for (auto& child : target.get_window()->get_children()) {
      gpointer owner = nullptr;
      gdk_window_get_user_data(child->gobj(), &owner);
      if (owner == target.gobj()) return child->gobj();
    }
    return nullptr;
  }

  // The left middle of `target` in the window it takes events through, at
  // its allocation in its parent's when it has none of its own.
  struct PointerPlace {
    GdkWindow* window;
    double x, y;
  };
  static PointerPlace leftMiddleOf(Gtk::Widget& target) {
    PointerPlace place{ownInputWindow(target), 4, target.get_allocated_height() / 2.0};
    if (place.window == nullptr) {
      place.window = target.get_window()->gobj();
      place.x += target.get_allocation().get_x();
      place.y += target.get_allocation().get_y();
    }
    return place;
  }

  // A primary click at the left middle of `target`, delivered to the window
  // it takes events through, at its allocation in its parent's.
  static void tapWidget(Gtk::Widget& target) {
    const auto place = leftMiddleOf(target);
    sendPointer(place.window, GDK_BUTTON_PRESS, place.x, place.y);
    sendPointer(place.window, GDK_BUTTON_RELEASE, place.x, place.y);
  }

  // The same press held for `held` of real time while the main loop runs,
  // then released: gestures time a long press on GLib's real clock. The
  // release goes to the pressed window even if the hold rebuilt `target`.
  void holdWidget(Gtk::Widget& target, std::chrono::milliseconds held) {
    const auto place = leftMiddleOf(target);
    const GObjectPtr<GdkWindow> window(GDK_WINDOW(g_object_ref(place.window)));
    sendPointer(window.get(), GDK_BUTTON_PRESS, place.x, place.y);
    pumpUntil([] { return false; }, held);
    sendPointer(window.get(), GDK_BUTTON_RELEASE, place.x, place.y);
  }

  // The pointer entering (or leaving) `target` from outside it.
  static void crossWidget(Gtk::Widget& target, GdkEventType type) {
    GdkWindow* window = ownInputWindow(target);
    const ui::GdkEventPtr event(gdk_event_new(type));
    event->crossing.window = GDK_WINDOW(g_object_ref(window ? window : target.get_window()->gobj()));
    event->crossing.detail = GDK_NOTIFY_ANCESTOR;
    event->crossing.mode = GDK_CROSSING_NORMAL;
    event->crossing.time = GDK_CURRENT_TIME;
    gtk_main_do_event(event.get());
  }

  // A smooth wheel turn of `dy` at (x, y) of `window`, as the window system
  // sends it for the pointer over it; negative turns towards the top.
  static void sendWheel(GdkWindow* window, double x, double y, double dy, guint32 time = GDK_CURRENT_TIME) {
    const ui::GdkEventPtr event(gdk_event_new(GDK_SCROLL));
    event->scroll.window = GDK_WINDOW(g_object_ref(window));
    event->scroll.direction = GDK_SCROLL_SMOOTH;
    event->scroll.delta_y = dy;
    event->scroll.x = x;
    event->scroll.y = y;
    event->scroll.time = time;
    auto* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(window)));
    gdk_event_set_device(event.get(), pointer);
    gdk_event_set_source_device(event.get(), pointer);
    gtk_main_do_event(event.get());
  }

  // The first widget of type W at or below `widget`, depth first, that
  // `wanted` accepts (any, without it).
  template <class W>
  static W* findWidget(Gtk::Widget& widget, const std::function<bool(W&)>& wanted = {}) {
    if (auto* found = dynamic_cast<W*>(&widget); found != nullptr && (!wanted || wanted(*found))) return found;
    auto* container = dynamic_cast<Gtk::Container*>(&widget);
    if (container == nullptr) return nullptr;
    for (auto* child : container->get_children()) {
      if (auto* found = findWidget<W>(*child, wanted)) return found;
    }
    return nullptr;
  }

  // Every widget of type W at or below `root`, depth first, parents before
  // their children.
  template <class W>
  static std::vector<W*> findAllWidgets(Gtk::Widget& root) {
    std::vector<W*> found;
    std::function<void(Gtk::Widget&)> walk = [&](Gtk::Widget& widget) {
      if (auto* match = dynamic_cast<W*>(&widget)) found.push_back(match);
      if (auto* container = dynamic_cast<Gtk::Container*>(&widget)) {
        for (auto* child : container->get_children()) walk(*child);
      }
    };
    walk(root);
    return found;
  }

  // The top-level window with this title, if one is shown.
  static Gtk::Window* toplevelTitled(const std::string& title) {
    for (auto* window : Gtk::Window::list_toplevels()) {
      if (window->get_title() == title && window->get_visible()) return window;
    }
    return nullptr;
  }
};

}  // namespace vessa::test
