// Looks at and drives top-level windows on an X display the way a user and a
// window manager would, for the shell tests of the executable.
//
//   x11_probe list
//   x11_probe wait-window <title> <timeout-ms>      prints the window id
//   x11_probe wait-gone <title> <timeout-ms>        until no window has that title
//   x11_probe map-state <id>                        prints mapped|unmapped
//   x11_probe wait-map-state <id> mapped|unmapped <timeout-ms>
//   x11_probe geometry <id>                         prints WxH+X+Y
//   x11_probe close <id>                            WM_DELETE_WINDOW request
//   x11_probe press-return <id>                     focus, then the Return key
//   x11_probe wait-pixel <id> <x> <y> <RRGGBB> <timeout-ms>
//                                                   until the window shows that colour
//                                                   there; prints the colour last seen
//   x11_probe shot <id> <png>                       the window's image as a PNG file
//   x11_probe colours <png> <x> <y> <w> <h>         prints how many distinct colours
//                                                   the rectangle of the image holds
//
// Exit status: 0 done, 1 not found / timed out / gone / refused, 2 wrong usage
// or no display.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <cairo-xlib.h>
#include <cairo.h>

#include <cerrno>
#include <cstdint>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

constexpr int usageStatus = 2;
constexpr auto pollInterval = std::chrono::milliseconds(20);

// A window may go away between listing and asking about it; remember the
// failure instead of letting Xlib end the process.
bool requestFailed = false;
int recordError(Display*, XErrorEvent*) {
  requestFailed = true;
  return 0;
}

std::string windowName(Display* display, Window window) {
  Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long remaining = 0;
  unsigned char* data = nullptr;
  std::string name;
  if (XGetWindowProperty(display, window, netName, 0, 1024, False, utf8, &type, &format, &count, &remaining,
                         &data) == Success &&
      data != nullptr && type == utf8 && format == 8) {
    name.assign(reinterpret_cast<const char*>(data), count);
  }
  if (data != nullptr) XFree(data);
  if (!name.empty()) return name;
  char* plain = nullptr;
  if (XFetchName(display, window, &plain) && plain != nullptr) {
    name = plain;
    XFree(plain);
  }
  return name;
}

std::vector<Window> childrenOf(Display* display, Window window) {
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  std::vector<Window> result;
  if (XQueryTree(display, window, &root, &parent, &children, &count) && children != nullptr) {
    result.assign(children, children + count);
    XFree(children);
  }
  return result;
}

// A top-level is a child of the root, or the client inside a window
// manager's frame; a named one of those is what the user sees as a window.
std::optional<Window> findNamed(Display* display, Window parent, const std::string& title, int depth) {
  for (Window child : childrenOf(display, parent)) {
    if (windowName(display, child) == title) return child;
    if (depth > 0) {
      if (auto found = findNamed(display, child, title, depth - 1)) return found;
    }
  }
  return std::nullopt;
}

std::optional<bool> isMapped(Display* display, Window window) {
  XWindowAttributes attributes;
  requestFailed = false;
  if (!XGetWindowAttributes(display, window, &attributes) || requestFailed) return std::nullopt;
  return attributes.map_state != IsUnmapped;
}

// Polls until `ready` answers true or the time is up.
template <typename Check>
bool waitFor(long timeoutMs, Check ready) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (true) {
    if (ready()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(pollInterval);
  }
}

std::optional<long> parseNumber(const char* text) {
  char* end = nullptr;
  errno = 0;
  long value = std::strtol(text, &end, 0);
  if (errno != 0 || end == text || *end != '\0' || value < 0) return std::nullopt;
  return value;
}

int usage() {
  std::fputs(
      "usage: x11_probe list | wait-window <title> <timeout-ms> | wait-gone <title> <timeout-ms> |\n"
      "       map-state <id> |\n"
      "       wait-map-state <id> mapped|unmapped <timeout-ms> | geometry <id> | close <id> |\n"
      "       press-return <id> | wait-pixel <id> <x> <y> <RRGGBB> <timeout-ms> |\n"
      "       shot <id> <png> | colours <png> <x> <y> <w> <h>\n",
      stderr);
  return usageStatus;
}

int list(Display* display) {
  for (Window window : childrenOf(display, DefaultRootWindow(display))) {
    auto mapped = isMapped(display, window);
    if (!mapped) continue;
    std::printf("0x%lx %s \"%s\"\n", window, *mapped ? "mapped" : "unmapped", windowName(display, window).c_str());
  }
  return 0;
}

int waitWindow(Display* display, const std::string& title, long timeoutMs) {
  std::optional<Window> found;
  bool ready = waitFor(timeoutMs, [&] {
    found = findNamed(display, DefaultRootWindow(display), title, 2);
    return found.has_value();
  });
  if (!ready) {
    std::fprintf(stderr, "x11_probe: no window titled \"%s\" within %ld ms\n", title.c_str(), timeoutMs);
    return 1;
  }
  std::printf("0x%lx\n", *found);
  return 0;
}

// A program that ended can leave its window behind for a while (the server
// has not seen the connection close, or a child holds it open); a check that
// looks for the next program's window must not take that one.
int waitGone(Display* display, const std::string& title, long timeoutMs) {
  std::optional<Window> found;
  bool gone = waitFor(timeoutMs, [&] {
    found = findNamed(display, DefaultRootWindow(display), title, 2);
    return !found.has_value();
  });
  if (!gone) {
    std::fprintf(stderr, "x11_probe: window 0x%lx titled \"%s\" still there after %ld ms\n", *found, title.c_str(),
                 timeoutMs);
    return 1;
  }
  return 0;
}

int waitMapState(Display* display, Window window, bool wantMapped, long timeoutMs) {
  std::optional<bool> mapped;
  bool ready = waitFor(timeoutMs, [&] {
    mapped = isMapped(display, window);
    return !mapped || *mapped == wantMapped;
  });
  if (!mapped) {
    std::fprintf(stderr, "x11_probe: window 0x%lx is gone\n", window);
    return 1;
  }
  if (!ready) {
    std::fprintf(stderr, "x11_probe: window 0x%lx still %s after %ld ms\n", window,
                 *mapped ? "mapped" : "unmapped", timeoutMs);
    return 1;
  }
  return 0;
}

int geometry(Display* display, Window window) {
  XWindowAttributes attributes;
  Window child = 0;
  int x = 0;
  int y = 0;
  requestFailed = false;
  if (!XGetWindowAttributes(display, window, &attributes) ||
      !XTranslateCoordinates(display, window, attributes.root, 0, 0, &x, &y, &child) || requestFailed) {
    std::fprintf(stderr, "x11_probe: window 0x%lx is gone\n", window);
    return 1;
  }
  std::printf("%dx%d+%d+%d\n", attributes.width, attributes.height, x, y);
  return 0;
}

// What a window manager sends when the user clicks the close button.
int close(Display* display, Window window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  requestFailed = false;
  XSendEvent(display, window, False, NoEventMask, &event);
  XSync(display, False);
  return requestFailed ? 1 : 0;
}

int pressReturn(Display* display, Window window) {
  int eventBase = 0;
  int errorBase = 0;
  int major = 0;
  int minor = 0;
  if (!XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor)) {
    std::fputs("x11_probe: the display has no XTEST extension\n", stderr);
    return 1;
  }
  KeyCode key = XKeysymToKeycode(display, XK_Return);
  requestFailed = false;
  XSetInputFocus(display, window, RevertToParent, CurrentTime);
  XSync(display, False);
  if (requestFailed) {
    std::fprintf(stderr, "x11_probe: cannot focus window 0x%lx\n", window);
    return 1;
  }
  XTestFakeKeyEvent(display, key, True, CurrentTime);
  XTestFakeKeyEvent(display, key, False, CurrentTime);
  XFlush(display);
  XSync(display, False);
  return 0;
}

// The colour the X server holds for one pixel of the window, as RRGGBB.
std::optional<unsigned long> pixelAt(Display* display, Window window, int x, int y) {
  requestFailed = false;
  XImage* image = XGetImage(display, window, x, y, 1, 1, AllPlanes, ZPixmap);
  XSync(display, False);
  if (image == nullptr || requestFailed) {
    if (image != nullptr) XDestroyImage(image);
    return std::nullopt;
  }
  unsigned long pixel = XGetPixel(image, 0, 0);
  XDestroyImage(image);
  return pixel & 0xFFFFFFul;
}

int waitPixel(Display* display, Window window, int x, int y, unsigned long wanted, long timeoutMs) {
  std::optional<unsigned long> seen;
  bool ready = waitFor(timeoutMs, [&] {
    seen = pixelAt(display, window, x, y);
    return seen && *seen == wanted;
  });
  if (seen) std::printf("%06lX\n", *seen);
  if (!ready) {
    std::fprintf(stderr, "x11_probe: window 0x%lx shows %s at %d,%d, not %06lX, after %ld ms\n", window,
                 seen ? "another colour" : "nothing readable", x, y, wanted, timeoutMs);
    return 1;
  }
  return 0;
}

using SurfacePtr = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;
using ContextPtr = std::unique_ptr<cairo_t, decltype(&cairo_destroy)>;

// What the X server holds for the window now, copied through Cairo into an
// image, as a user would see it on the screen.
int shot(Display* display, Window window, const char* path) {
  XWindowAttributes attributes;
  requestFailed = false;
  if (!XGetWindowAttributes(display, window, &attributes) || requestFailed || attributes.map_state != IsViewable) {
    std::fprintf(stderr, "x11_probe: window 0x%lx is gone or not shown\n", window);
    return 1;
  }
  SurfacePtr source(cairo_xlib_surface_create(display, window, attributes.visual, attributes.width, attributes.height),
                    cairo_surface_destroy);
  SurfacePtr image(cairo_image_surface_create(CAIRO_FORMAT_RGB24, attributes.width, attributes.height),
                   cairo_surface_destroy);
  ContextPtr context(cairo_create(image.get()), cairo_destroy);
  cairo_set_source_surface(context.get(), source.get(), 0, 0);
  cairo_paint(context.get());
  cairo_surface_flush(image.get());
  XSync(display, False);
  if (requestFailed || cairo_surface_status(image.get()) != CAIRO_STATUS_SUCCESS) {
    std::fprintf(stderr, "x11_probe: cannot read the image of window 0x%lx\n", window);
    return 1;
  }
  if (cairo_surface_write_to_png(image.get(), path) != CAIRO_STATUS_SUCCESS) {
    std::fprintf(stderr, "x11_probe: cannot write %s\n", path);
    return 1;
  }
  return 0;
}

// A pane holding only its surface colour (and the anti-aliased edge of a
// stray line) shows a handful of colours; drawn text and glyphs show dozens.
int colours(const char* path, long x, long y, long width, long height) {
  SurfacePtr image(cairo_image_surface_create_from_png(path), cairo_surface_destroy);
  if (cairo_surface_status(image.get()) != CAIRO_STATUS_SUCCESS ||
      cairo_image_surface_get_format(image.get()) == CAIRO_FORMAT_INVALID) {
    std::fprintf(stderr, "x11_probe: cannot read %s\n", path);
    return 1;
  }
  cairo_surface_flush(image.get());
  const long imageWidth = cairo_image_surface_get_width(image.get());
  const long imageHeight = cairo_image_surface_get_height(image.get());
  if (width <= 0 || height <= 0 || x + width > imageWidth || y + height > imageHeight) {
    std::fprintf(stderr, "x11_probe: %ldx%ld+%ld+%ld lies outside the %ldx%ld image\n", width, height, x, y, imageWidth,
                 imageHeight);
    return 1;
  }
  const unsigned char* data = cairo_image_surface_get_data(image.get());
  const int stride = cairo_image_surface_get_stride(image.get());
  std::set<std::uint32_t> seen;
  for (long row = y; row < y + height; ++row) {
    const auto* pixels = reinterpret_cast<const std::uint32_t*>(data + row * stride);
    for (long column = x; column < x + width; ++column) seen.insert(pixels[column] & 0xFFFFFFu);
  }
  std::printf("%zu\n", seen.size());
  return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc < 2) return usage();
  std::string_view command = argv[1];
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "x11_probe: cannot open display \"%s\"\n", XDisplayName(nullptr));
    return usageStatus;
  }
  XSetErrorHandler(recordError);

  auto windowArgument = [&](int index) -> std::optional<Window> {
    if (argc <= index) return std::nullopt;
    auto value = parseNumber(argv[index]);
    if (!value || *value == 0) return std::nullopt;
    return static_cast<Window>(*value);
  };

  constexpr int notUnderstood = -1;
  int status = notUnderstood;
  if (command == "list" && argc == 2) {
    status = list(display);
  } else if (command == "wait-window" && argc == 4) {
    if (auto timeout = parseNumber(argv[3])) status = waitWindow(display, argv[2], *timeout);
  } else if (command == "wait-gone" && argc == 4) {
    if (auto timeout = parseNumber(argv[3])) status = waitGone(display, argv[2], *timeout);
  } else if (command == "map-state" && argc == 3) {
    if (auto window = windowArgument(2)) {
      auto mapped = isMapped(display, *window);
      if (mapped) std::puts(*mapped ? "mapped" : "unmapped");
      status = mapped ? 0 : 1;
    }
  } else if (command == "wait-map-state" && argc == 5) {
    std::string_view state = argv[3];
    auto window = windowArgument(2);
    auto timeout = parseNumber(argv[4]);
    if (window && timeout && (state == "mapped" || state == "unmapped")) {
      status = waitMapState(display, *window, state == "mapped", *timeout);
    }
  } else if (command == "geometry" && argc == 3) {
    if (auto window = windowArgument(2)) status = geometry(display, *window);
  } else if (command == "close" && argc == 3) {
    if (auto window = windowArgument(2)) status = close(display, *window);
  } else if (command == "press-return" && argc == 3) {
    if (auto window = windowArgument(2)) status = pressReturn(display, *window);
  } else if (command == "wait-pixel" && argc == 7) {
    auto window = windowArgument(2);
    auto x = parseNumber(argv[3]);
    auto y = parseNumber(argv[4]);
    char* end = nullptr;
    unsigned long wanted = std::strtoul(argv[5], &end, 16);
    auto timeout = parseNumber(argv[6]);
    if (window && x && y && end != argv[5] && *end == '\0' && timeout) {
      status = waitPixel(display, *window, static_cast<int>(*x), static_cast<int>(*y), wanted, *timeout);
    }
  } else if (command == "shot" && argc == 4) {
    if (auto window = windowArgument(2)) status = shot(display, *window, argv[3]);
  } else if (command == "colours" && argc == 7) {
    auto x = parseNumber(argv[3]);
    auto y = parseNumber(argv[4]);
    auto width = parseNumber(argv[5]);
    auto height = parseNumber(argv[6]);
    if (x && y && width && height) status = colours(argv[2], *x, *y, *width, *height);
  }
  XCloseDisplay(display);
  return status == notUnderstood ? usage() : status;
}
