#pragma once

#include <gtkmm/box.h>
#include <gtkmm/window.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/providers/provider_container.h"
#include "services/connection/host_connection.h"
#include "services/local_host/local_pty_connector.h"
#include "state/kit/kit_paint.h"
#include "state/kit/overlays/snack_bars.h"
#include "state/terminal/open_tabs.h"
#include "state/terminal/terminal_session_controller.h"
#include "support/temp_dir.h"
#include "support/temp_paths.h"
#include "ui/gtk_test.h"
#include "ui/kit/overlays/unified_overlay.h"
#include "ui/private_gdk_display.h"
#include "ui/sheet_window.h"
#include "ui/terminal/terminal_screen.h"
#include "ui/terminal/vte_terminal_model.h"

namespace vessa::test {

// What the frame lays the terminal on: the theme's surface, which shows
// through the emulator's cells.
class TerminalSurface : public Gtk::Box {
 public:
  explicit TerminalSurface(std::function<AppTheme()> theme)
      : Gtk::Box(Gtk::ORIENTATION_VERTICAL), theme_(std::move(theme)) {}

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
    setSourceArgb(cr->cobj(), theme_().colorScheme.surface);
    cairo_paint(cr->cobj());
    return Gtk::Box::on_draw(cr);
  }

 private:
  std::function<AppTheme()> theme_;
};

// A terminal screen in a window of a display of its own, under the window's
// overlay stack, over the real database's preferences, showing tabs whose
// sessions hold a real emulator. What its links open is written down.
class TerminalScreenTest : public GtkTest {
 protected:
  void SetUp() override {
    GtkTest::SetUp();
    if (IsSkipped()) return;
    container_ = std::make_unique<ProviderContainer>(
        std::vector<ProviderOverride>{pathsInsideOverride(directory_), databaseInsideOverride(directory_)});
    display_ = std::make_unique<PrivateGdkDisplay>();
    if (auto* display = display_->display()) {
      g_object_set(gtk_settings_get_for_screen(gdk_display_get_default_screen(display)), "gtk-cursor-blink", FALSE,
                   "gtk-enable-animations", FALSE, nullptr);
    }
  }
  void TearDown() override {
    closeScreen();
    container_.reset();
    // The database closes on a worker before its folder goes.
    runUntil([&] { return loop().externalWork() == 0; });
    display_.reset();
  }

  // The window goes, and the tabs' sessions with it.
  void closeScreen() {
    if (overlay_) overlay_->closeAll();
    if (surface_ && screen_) surface_->remove(*screen_);
    screen_.reset();
    window_.reset();
    overlay_.reset();
    surface_.reset();
    for (const auto& tab : tabs_) tab->controller->dispose();
    tabs_.clear();
    for (const auto& connection : connections_) connection->dispose();
    connections_.clear();
    opened_.clear();
  }

  // The window, `width` by `height`, with the screen in it; its links open
  // into `opened_` unless `openForReal`.
  void showScreen(bool dark = false, int width = 720, int height = 360, bool openForReal = false) {
    theme_ = dark ? AppTheme::dark(0xFF4682B4) : AppTheme::light(0xFF4682B4);
    window_ = std::make_unique<Gtk::Window>();
    display_->take(*window_);
    window_->set_default_size(width, height);
    overlay_ = std::make_unique<ui::UnifiedOverlay>(slot_, theme(), "OK");
    surface_ = std::make_unique<TerminalSurface>(theme());
    screen_ = std::make_unique<ui::TerminalScreen>(*container_, theme());
    if (!openForReal) screen_->setLinkOpeners(recordingOpeners());
    surface_->pack_start(*screen_, Gtk::PACK_EXPAND_WIDGET);
    overlay_->add(*surface_);
    window_->add(*overlay_);
    window_->show_all();
    ASSERT_TRUE(pumpUntil([&] { return window_->get_mapped(); }));
  }
  std::function<AppTheme()> theme() {
    return [this] { return theme_; };
  }

  // A tab of the project at /w/app whose session has not attached (or
  // attaches with `attach` over `connection`), shown on the screen.
  std::shared_ptr<const OpenTab> showNewTab(const std::string& id, bool agent = false,
                                            std::shared_ptr<HostConnection> connection = nullptr,
                                            std::optional<std::string> attach = std::nullopt) {
    auto tab = std::make_shared<OpenTab>();
    tab->id = id;
    tab->hostId = "nas";
    tab->projectId = "p1";
    tab->path = "/w/app";
    if (agent) tab->agentSession = AgentSessionRef{.agent = AgentKind::claude, .id = "session-" + id};
    const bool attaches = attach.has_value();
    tab->controller = std::make_shared<TerminalSessionController>(std::move(attach), std::move(connection), attaches,
                                                                  std::make_unique<ui::VteTerminalModel>());
    tab->controller->start();
    tabs_.push_back(tab);
    screen_->showTab(tab);
    EXPECT_TRUE(pumpUntil([&] { return model().sized(); })) << "the view gives the screen its size";
    return tab;
  }
  ui::VteTerminalModel& model() { return *screen_->model(); }

  // Output as the program writes it, parsed on the emulator's own schedule
  // and painted.
  void feed(const std::string& text) {
    const auto before = model().cursor();
    model().write(text);
    pumpUntil([&] { return !(model().cursor() == before); }, std::chrono::milliseconds(500));
    ASSERT_TRUE(paintFrames(*window_, [&](auto done) { return pumpUntil(done); }));
  }

  // The middle of a cell, in the coordinates of the window the emulator
  // takes pointer events through.
  std::pair<double, double> cellMiddle(int row, int column) {
    const auto grid = model().geometry();
    EXPECT_TRUE(grid.has_value());
    if (!grid) return {0, 0};
    const auto at = grid->offsetOf(row, column);
    return {at.x + grid->cellWidth / 2, at.y + grid->cellHeight / 2};
  }
  // The same for the cell at a row counted from the view's top, placed by
  // the cell size and padding alone.
  std::pair<double, double> viewCellMiddle(int viewRow, int column) {
    const auto grid = model().geometry();
    EXPECT_TRUE(grid.has_value());
    if (!grid) return {0, 0};
    return {grid->paddingLeft + (column + 0.5) * grid->cellWidth,
            grid->paddingTop + (viewRow + 0.5) * grid->cellHeight};
  }
  void pointer(GdkEventType type, int row, int column, guint button = GDK_BUTTON_PRIMARY, guint32 time = 1000) {
    pointerAt(type, cellMiddle(row, column), button, time);
  }
  void pointerAt(GdkEventType type, std::pair<double, double> at, guint button = GDK_BUTTON_PRIMARY,
                 guint32 time = 1000) {
    const auto [x, y] = at;
    GdkWindow* window = model().eventWindow();
    ASSERT_NE(window, nullptr);
    const guint state = type == GDK_BUTTON_PRESS ? 0 : GDK_BUTTON1_MASK;
    sendPointerWithState(window, gdk_window_get_display(window), type, x, y, button, state, time);
  }
  void tap(int row, int column, guint32 time = 1000) {
    pointer(GDK_BUTTON_PRESS, row, column, GDK_BUTTON_PRIMARY, time);
    pointer(GDK_BUTTON_RELEASE, row, column, GDK_BUTTON_PRIMARY, time + 80);
    runUntilIdle();
  }

  // The window's pixels over cells [column, column + count) of a buffer row.
  struct Pixels {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> argb;
    int countNear(std::uint32_t color, int tolerance) const {
      int count = 0;
      for (const std::uint32_t pixel : argb) {
        bool near = true;
        for (const int shift : {16, 8, 0}) {
          near = near && std::abs(int((pixel >> shift) & 0xFF) - int((color >> shift) & 0xFF)) <= tolerance;
        }
        count += near ? 1 : 0;
      }
      return count;
    }
  };
  Pixels cellPixels(int row, int column, int count = 1) {
    const auto grid = model().geometry();
    return grid ? viewPixels(static_cast<int>(std::lround(row - grid->topRow)), column, count) : Pixels{};
  }
  // The same at a row counted from the view's top.
  Pixels viewPixels(int viewRow, int column, int count = 1) {
    const auto grid = model().geometry();
    Pixels pixels;
    if (!grid) return pixels;
    int x = 0, y = 0;
    const TerminalCellOffset at{grid->paddingLeft + column * grid->cellWidth,
                                grid->paddingTop + viewRow * grid->cellHeight};
    model().view().translate_coordinates(*window_, static_cast<int>(at.x), static_cast<int>(at.y), x, y);
    pixels.width = static_cast<int>(grid->cellWidth) * count;
    pixels.height = static_cast<int>(grid->cellHeight);
    GdkPixbuf* shown = gdk_pixbuf_get_from_window(window_->get_window()->gobj(), x, y, pixels.width, pixels.height);
    if (shown == nullptr) return pixels;
    const int stride = gdk_pixbuf_get_rowstride(shown);
    const int channels = gdk_pixbuf_get_n_channels(shown);
    const guchar* bytes = gdk_pixbuf_get_pixels(shown);
    for (int py = 0; py < pixels.height; ++py) {
      for (int px = 0; px < pixels.width; ++px) {
        const guchar* p = bytes + py * stride + px * channels;
        pixels.argb.push_back(0xFF000000u | (std::uint32_t(p[0]) << 16) | (std::uint32_t(p[1]) << 8) | p[2]);
      }
    }
    g_object_unref(shown);
    return pixels;
  }

  ui::TerminalLinkOpeners recordingOpeners() {
    ui::TerminalLinkOpeners openers;
    openers.openWebLink = [this](const OpenTerminalWebLink& link) {
      opened_.push_back("web " + link.uri + " via " + link.hostId);
    };
    openers.openPath = [this](const OpenTerminalPath& path) {
      opened_.push_back("path " + path.path + (path.line ? ":" + std::to_string(*path.line) : "") + " of " +
                        path.origin.projectPath.value_or("?") +
                        (path.origin.sessionId ? " pinned to " + *path.origin.sessionId : ""));
    };
    openers.pasteCommand = [this](const OpenTab&, std::string text) {
      return recordPaste(opened_, std::move(text), pasteAnswer_);
    };
    return openers;
  }
  static Task<AgentInjectOutcome> recordPaste(std::vector<std::string>& opened, std::string text,
                                              AgentInjectOutcome answer) {
    opened.push_back("paste " + text);
    co_return answer;
  }

  // A link to this computer, whose terminals run in pseudo-terminals of
  // the test's own.
  std::shared_ptr<HostConnection> localConnection() {
    auto connection = std::make_shared<HostConnection>(
        std::make_shared<ChannelNotifier>(ConnectionChannel::thisMac), std::make_shared<LocalPtyConnector>(), nullptr,
        HostConfig{.id = "here", .name = "Here", .transport = HostTransport::local}, [](std::string, Json) {}, "");
    connection->start();
    connections_.push_back(connection);
    return connection;
  }

  TempDir directory_;
  std::unique_ptr<ProviderContainer> container_;
  std::unique_ptr<PrivateGdkDisplay> display_;
  AppTheme theme_ = AppTheme::light(0xFF4682B4);
  SnackBarSlot slot_;
  std::unique_ptr<Gtk::Window> window_;
  std::unique_ptr<ui::UnifiedOverlay> overlay_;
  std::unique_ptr<TerminalSurface> surface_;
  std::unique_ptr<ui::TerminalScreen> screen_;
  std::vector<std::shared_ptr<const OpenTab>> tabs_;
  std::vector<std::shared_ptr<HostConnection>> connections_;
  std::vector<std::string> opened_;
  // What the agent answers a pasted command.
  AgentInjectOutcome pasteAnswer_ = InjectDelivered{};
};

}  // namespace vessa::test
