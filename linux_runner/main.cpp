#include <gtkmm.h>

#include "main.h"

int main(int argc, char* argv[]) {
  auto app = Gtk::Application::create(argc, argv, "com.vessalink.VessaLink");
  Gtk::Window window;
  window.set_title("Vessa Link");
  vessa::appMain();
  return app->run(window);
}
