// Draws the brand pictures in assets/icons/: plain geometric marks made for
// this program, one per agent brand, and the program's own two-link mark,
// 64 by 64 pixels.
//
//   g++ -std=c++20 draw_brand_icons.cpp $(pkg-config --cflags --libs cairo) -o /tmp/draw_brand_icons
//   /tmp/draw_brand_icons assets/icons

#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

namespace {

constexpr int side = 64;
constexpr double pi = 3.14159265358979323846;

void fill(cairo_t* cr, double r, double g, double b) {
  cairo_set_source_rgb(cr, r, g, b);
  cairo_paint(cr);
}

void white(cairo_t* cr) { cairo_set_source_rgb(cr, 1, 1, 1); }

void roundedBox(cairo_t* cr, double x, double y, double width, double height, double radius) {
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + width - radius, y + radius, radius, -pi / 2, 0);
  cairo_arc(cr, x + width - radius, y + height - radius, radius, 0, pi / 2);
  cairo_arc(cr, x + radius, y + height - radius, radius, pi / 2, pi);
  cairo_arc(cr, x + radius, y + radius, radius, pi, 3 * pi / 2);
  cairo_close_path(cr);
}

bool write(const std::string& folder, const char* name, const std::function<void(cairo_t*)>& draw) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, side, side);
  cairo_t* cr = cairo_create(surface);
  draw(cr);
  cairo_destroy(cr);
  std::string path = folder + "/" + name;
  bool written = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  if (!written) std::fprintf(stderr, "cannot write %s\n", path.c_str());
  return written;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  bool ok = true;
  // The program's mark: two linked rounded links, black on clear; the app
  // bar paints its shape in the text colour.
  ok &= write(folder, "logo_glyph.png", [](cairo_t* cr) {
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_set_line_width(cr, 8);
    roundedBox(cr, 6, 18, 32, 28, 14);
    cairo_stroke(cr);
    roundedBox(cr, 26, 18, 32, 28, 14);
    cairo_stroke(cr);
  });
  // A ring with a dot on terracotta.
  ok &= write(folder, "claude.png", [](cairo_t* cr) {
    fill(cr, 0.78, 0.39, 0.23);
    white(cr);
    cairo_set_line_width(cr, 6);
    cairo_arc(cr, 32, 32, 16, 0, 2 * pi);
    cairo_stroke(cr);
    cairo_arc(cr, 32, 32, 5, 0, 2 * pi);
    cairo_fill(cr);
  });
  // Two angle brackets on near-black.
  ok &= write(folder, "codex.png", [](cairo_t* cr) {
    fill(cr, 0.13, 0.13, 0.14);
    white(cr);
    cairo_set_line_width(cr, 6);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_move_to(cr, 26, 20);
    cairo_line_to(cr, 14, 32);
    cairo_line_to(cr, 26, 44);
    cairo_move_to(cr, 38, 20);
    cairo_line_to(cr, 50, 32);
    cairo_line_to(cr, 38, 44);
    cairo_stroke(cr);
  });
  // An open diamond with a dot on black.
  ok &= write(folder, "grok.png", [](cairo_t* cr) {
    fill(cr, 0, 0, 0);
    white(cr);
    cairo_set_line_width(cr, 5);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_move_to(cr, 32, 12);
    cairo_line_to(cr, 52, 32);
    cairo_line_to(cr, 32, 52);
    cairo_line_to(cr, 12, 32);
    cairo_close_path(cr);
    cairo_stroke(cr);
    cairo_arc(cr, 32, 32, 5, 0, 2 * pi);
    cairo_fill(cr);
  });
  // A bar over two legs, black on clear: the Pi mark puts it on white.
  ok &= write(folder, "pi.png", [](cairo_t* cr) {
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_rectangle(cr, 14, 18, 36, 6);
    cairo_rectangle(cr, 22, 24, 6, 24);
    cairo_rectangle(cr, 37, 24, 6, 24);
    cairo_fill(cr);
  });
  // A ring and a square on violet.
  ok &= write(folder, "omp.png", [](cairo_t* cr) {
    fill(cr, 0.43, 0.16, 0.85);
    white(cr);
    cairo_set_line_width(cr, 6);
    cairo_arc(cr, 28, 28, 13, 0, 2 * pi);
    cairo_stroke(cr);
    cairo_rectangle(cr, 40, 40, 10, 10);
    cairo_fill(cr);
  });
  // A Z of three strokes on slate.
  ok &= write(folder, "zai.png", [](cairo_t* cr) {
    fill(cr, 0.12, 0.16, 0.22);
    white(cr);
    cairo_set_line_width(cr, 6);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_SQUARE);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
    cairo_move_to(cr, 18, 18);
    cairo_line_to(cr, 46, 18);
    cairo_line_to(cr, 18, 46);
    cairo_line_to(cr, 46, 46);
    cairo_stroke(cr);
  });
  // A crescent and a dot on blue.
  ok &= write(folder, "deepseek.png", [](cairo_t* cr) {
    fill(cr, 0.30, 0.42, 0.99);
    white(cr);
    cairo_arc(cr, 30, 34, 17, 0, 2 * pi);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0.30, 0.42, 0.99);
    cairo_arc(cr, 38, 28, 14, 0, 2 * pi);
    cairo_fill(cr);
    white(cr);
    cairo_arc(cr, 46, 18, 4, 0, 2 * pi);
    cairo_fill(cr);
  });
  return ok ? 0 : 1;
}
