#include "ui/terminal_fonts/gtk_terminal_font_engine.h"

#include <gtk/gtk.h>
#include <gtkmm/window.h>
#include <vte/vte.h>

#include "core/base/log.h"
#include "state/kit/pango_owned.h"

namespace vessa::ui {
namespace {

// Sets each terminal's own font again, children of containers' internals
// included; a view not in a window sets its font when it is shown.
void setFontAgain(GtkWidget* widget, gpointer) {
  if (VTE_IS_TERMINAL(widget)) {
    VteTerminal* terminal = VTE_TERMINAL(widget);
    if (const PangoFontDescription* font = vte_terminal_get_font(terminal)) {
      const PangoFontDescriptionPtr same(pango_font_description_copy(font));
      vte_terminal_set_font(terminal, same.get());
    }
    return;
  }
  if (GTK_IS_CONTAINER(widget)) gtk_container_forall(GTK_CONTAINER(widget), setFontAgain, nullptr);
}

void setEveryTerminalFontAgain() {
  for (Gtk::Window* window : Gtk::Window::list_toplevels()) setFontAgain(GTK_WIDGET(window->gobj()), nullptr);
}

class GtkTerminalFontEngine final : public TerminalFontEngine {
 public:
  GtkTerminalFontEngine() {
    if (GtkSettings* settings = gtk_settings_get_default()) {
      // GTK reloads fontconfig in its own handler, which runs first.
      handler_ = g_signal_connect(settings, "notify::gtk-fontconfig-timestamp", G_CALLBACK(+[](GObject*, GParamSpec*, gpointer self) {
        static_cast<GtkTerminalFontEngine*>(self)->afterReload();
      }), this);
      settings_ = settings;
    }
  }
  ~GtkTerminalFontEngine() override {
    if (settings_ != nullptr) g_signal_handler_disconnect(settings_, handler_);
  }

  void refresh() override {
    TerminalFontEngine::refresh();
    if (settings_ == nullptr) return;
    guint timestamp = 0;
    g_object_get(settings_, "gtk-fontconfig-timestamp", &timestamp, nullptr);
    g_object_set(settings_, "gtk-fontconfig-timestamp", timestamp + 1, nullptr);
    setEveryTerminalFontAgain();
  }

 private:
  void afterReload() {
    try {
      if (!reassert()) return;
      TerminalFontEngine::refresh();
      setEveryTerminalFontAgain();
    } catch (...) {
      // The fonts stay missing until the next registration adds them again.
      logFailure("terminal fonts", "adding the fonts again after fontconfig was reloaded", std::current_exception());
    }
  }

  GtkSettings* settings_ = nullptr;  // GTK's own, for the life of the display
  gulong handler_ = 0;
};

}  // namespace

std::shared_ptr<TerminalFontEngine> gtkTerminalFontEngine() { return std::make_shared<GtkTerminalFontEngine>(); }

}  // namespace vessa::ui
