#include "ui/terminal/terminal_screen.h"

#include <pango/pango.h>
#include <vte/vte.h>

#include <array>
#include <cstdint>
#include <string>
#include <utility>

#include "core/base/log.h"
#include "domain/terminal/terminal_ghost_text.h"
#include "l10n/l10n_context.h"
#include "state/chat_links/web_link_router.h"
#include "state/agent_control/agent_text_injection.h"
#include "state/files/open_host_file_path.h"
#include "state/kit/overlays/snack_bars.h"
#include "state/kit/pango_owned.h"
#include "state/settings/device_preferences.h"
#include "state/terminal/terminal_session_controller.h"
#include "state/terminal_links/terminal_link_rows.h"
#include "terminal/terminal_themes.h"
#include "ui/kit/action_button.h"
#include "ui/kit/overlays/unified_overlay.h"
#include "ui/terminal/terminal_ghost_text_painter.h"
#include "ui/terminal/terminal_link_painter.h"

namespace vessa::ui {
namespace {

GdkRGBA rgbaOf(Argb color) {
  return GdkRGBA{((color >> 16) & 0xFF) / 255.0, ((color >> 8) & 0xFF) / 255.0, (color & 0xFF) / 255.0,
                 ((color >> 24) & 0xFF) / 255.0};
}

// The terminal face and its fallbacks, at the device's size.
std::string fontDescription(const std::optional<std::string>& family, double size) {
  std::string families = family ? *family + "," : std::string();
  families += "JetBrains Mono,Symbols Nerd Font Mono,Noto Sans SC,Menlo,monospace";
  return families + " " + std::to_string(static_cast<int>(size));
}

// The answers of the slash chooser.
constexpr char kInsertIntoTerminal[] = "insert";
constexpr char kOpenAsPath[] = "path";

// Typed into the agent's input line, without Enter.
Task<AgentInjectOutcome> typeIntoAgent(std::shared_ptr<const AgentInjector> injector, OpenTab tab, std::string text) {
  co_return co_await injector->inject(tab.hostId, tab.path, *tab.agentSession, std::move(text), std::nullopt, false);
}

TerminalLinkOpeners defaultOpeners(ProviderContainer& container) {
  TerminalLinkOpeners openers;
  openers.openWebLink = [&container](const OpenTerminalWebLink& link) { routeWebLink(container, link.uri, link.hostId); };
  openers.openPath = [&container](const OpenTerminalPath& path) {
    openHostFilePath(container, path.origin, path.line, path.path);
  };
  openers.pasteCommand = [&container](const OpenTab& tab, std::string text) {
    return typeIntoAgent(container.read(agentInjectorProvider), tab, std::move(text));
  };
  return openers;
}

}  // namespace

TerminalScreen::TerminalScreen(ProviderContainer& container, std::function<AppTheme()> theme)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL),
      container_(container),
      theme_(std::move(theme)),
      openers_(defaultOpeners(container)) {
  set_name("terminal-screen");
  set_margin_start(12);
  set_margin_end(12);
  prefs_ = container_.listen(devicePreferencesProvider, [this](const auto&, const auto&) { style(); });
}

TerminalScreen::~TerminalScreen() {
  prefs_.close();
  if (linkRebuild_ != 0) remove_tick_callback(linkRebuild_);
  releaseView();
}

void TerminalScreen::showTab(std::shared_ptr<const OpenTab> tab) {
  auto* model = tab && tab->controller ? dynamic_cast<VteTerminalModel*>(&tab->controller->terminal()) : nullptr;
  tab_ = std::move(tab);
  if (model == model_) {
    // The tab's agent decides which slash words are commands.
    if (model_ != nullptr) markLinksDirty();
    return;
  }
  releaseView();
  model_ = model;
  // A new terminal starts with no links and nothing hovered.
  controller_.setLinks({}, linkColor());
  controller_.hoverExit();
  linkRows_ = {};
  if (model_ == nullptr) return;
  takeView();
  style();
  markLinksDirty();
  if (active_) model_->view().grab_focus();
}

void TerminalScreen::setActive(bool active) {
  active_ = active;
  if (active_ && model_ != nullptr) model_->view().grab_focus();
}

void TerminalScreen::setGhostText(std::optional<std::string> text) {
  if (text == ghostText_) return;
  ghostText_ = std::move(text);
  if (model_ != nullptr) model_->view().queue_draw();
}

std::uint32_t TerminalScreen::linkColor() const {
  const auto& scheme = theme_().colorScheme;
  return AppTerminalThemes::linkColor(scheme.primary, scheme.isDark(), [](std::uint32_t color, double tone) {
    return AppTheme::getColorAtTone(color, static_cast<int>(tone));
  });
}

void TerminalScreen::takeView() {
  Gtk::Widget& view = model_->view();
  if (auto* parent = view.get_parent()) parent->remove(view);
  pack_start(view, Gtk::PACK_EXPAND_WIDGET);
  view.show();
  modelChanged_ = model_->addListener([this] {
    markLinksDirty();
    // The ghost text follows the cursor over rows the emulator does not
    // redraw by itself.
    if (ghostText_ && !ghostText_->empty()) model_->view().queue_draw();
  });
  // Before the emulator's own handlers, so a press on a link never reaches
  // it (nor, with mouse reporting on, the program).
  viewSignals_.push_back(
      view.signal_button_press_event().connect(sigc::mem_fun(*this, &TerminalScreen::onPress), false));
  viewSignals_.push_back(
      view.signal_button_release_event().connect(sigc::mem_fun(*this, &TerminalScreen::onRelease), false));
  viewSignals_.push_back(
      view.signal_motion_notify_event().connect(sigc::mem_fun(*this, &TerminalScreen::onMotion), false));
  viewSignals_.push_back(
      view.signal_leave_notify_event().connect(sigc::mem_fun(*this, &TerminalScreen::onLeave), false));
  viewSignals_.push_back(
      view.signal_grab_broken_event().connect(sigc::mem_fun(*this, &TerminalScreen::onGrabBroken), false));
  viewSignals_.push_back(view.signal_scroll_event().connect(
      [this](GdkEventScroll*) { return !controller_.shouldSendPointerInput(); }, false));
  // After the emulator has drawn its cells.
  viewSignals_.push_back(view.signal_draw().connect(
      [this](const Cairo::RefPtr<Cairo::Context>& cr) {
        paintOver(cr->cobj());
        return false;
      },
      true));
  viewSignals_.push_back(view.signal_size_allocate().connect([this](Gtk::Allocation&) { markLinksDirty(); }, true));
  if (GtkAdjustment* adjustment = gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(view.gobj()))) {
    adjustment_.reset(GTK_ADJUSTMENT(g_object_ref(adjustment)));
    scrolled_ = g_signal_connect_swapped(adjustment, "value-changed",
                                         G_CALLBACK(+[](TerminalScreen* screen) { screen->markLinksDirty(); }), this);
  }
}

void TerminalScreen::releaseView() {
  for (auto& connection : viewSignals_) connection.disconnect();
  viewSignals_.clear();
  modelChanged_ = {};
  if (adjustment_) g_signal_handler_disconnect(adjustment_.get(), scrolled_);
  adjustment_.reset();
  if (model_ != nullptr && model_->view().get_parent() == this) remove(model_->view());
}

void TerminalScreen::markLinksDirty() {
  linksDirty_ = true;
  if (linkRebuild_ != 0) return;
  // Once per frame however many changes arrive in it, before it is painted.
  linkRebuild_ = add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>&) {
    linkRebuild_ = 0;
    if (linksDirty_) rebuildLinks();
    return false;
  });
}

void TerminalScreen::rebuildLinks() {
  linksDirty_ = false;
  const std::uint32_t color = linkColor();
  const bool hyperlinks = tab_ && tab_->controller && tab_->controller->outputCarriedHyperlinks();
  // Read first: it finds which buffer row is at the top, which the geometry
  // counts from.
  linkRows_ = model_ != nullptr ? model_->paintedScreen(hyperlinks) : VteTerminalModel::PaintedRows{};
  const auto grid = model_ != nullptr ? model_->geometry() : std::nullopt;
  std::vector<TerminalLink> links;
  // The rows read are the ones on screen, no scroll-back nobody sees.
  if (grid && tab_ && !linkRows_.rows.empty()) {
    links =
        detectTerminalLinks(terminalLinkSnapshotOf(linkRows_.rows, static_cast<int>(linkRows_.first), grid->columns),
                            terminalLinkCommands(*tab_));
  }
  const bool hadHover = controller_.hoveredLink().has_value();
  if (controller_.setLinks(std::move(links), color) && model_ != nullptr) model_->view().queue_draw();
  if (hadHover && !controller_.hoveredLink()) showPointerShape();
}

void TerminalScreen::paintOver(cairo_t* cr) {
  if (model_ == nullptr) return;
  // A change after this frame's rebuild: what is painted matches the cells.
  if (linksDirty_) rebuildLinks();
  const auto grid = model_->geometry();
  if (!grid) return;
  VteTerminal* terminal = model_->terminal();
  glyphs_.update(GTK_WIDGET(terminal), vte_terminal_get_font(terminal), grid->cellHeight);
  const TerminalCursor cursor = model_->cursor();
  // A selection is drawn as cell backgrounds, which covering a link cell
  // would hide.
  if (!vte_terminal_get_has_selection(terminal)) {
    paintTerminalLinks(
        cr, glyphs_,
        TerminalLinkScene{controller_, linkRows_, static_cast<int>(linkRows_.first), *grid,
                          TerminalCellPosition{static_cast<int>(cursor.row), static_cast<int>(cursor.column)}});
  }
  if (!ghostText_ || ghostText_->empty()) return;
  TerminalGhostScene scene;
  scene.ghostText = ghostText_;
  if (GtkAdjustment* adjustment = adjustment_.get()) {
    const double end = gtk_adjustment_get_upper(adjustment) - gtk_adjustment_get_page_size(adjustment);
    scene.atBottom = isTerminalAtBottom(
        TerminalScrollPosition{end * grid->cellHeight, gtk_adjustment_get_value(adjustment) * grid->cellHeight});
  }
  scene.geometry = grid->ghostGeometry();
  scene.columns = grid->columns;
  scene.viewRows = grid->rows;
  scene.cursorBufferRow = static_cast<int>(cursor.row);
  scene.cursorColumn = static_cast<int>(cursor.column);
  scene.cursorViewRow = static_cast<int>(cursor.row) - grid->firstRow();
  scene.canvasHeight = model_->view().get_allocated_height();
  const AppTheme theme = theme_();
  TerminalGhostTextPainter::paint(
      cr, glyphs_, terminalGhostPaintRows(scene), grid->cellWidth,
      TerminalGhostTextPainter::colorsFor(AppTerminalThemes::forBrightness(theme.colorScheme.isDark())));
}

std::optional<TerminalCellPosition> TerminalScreen::cellAtRoot(double rootX, double rootY) const {
  if (model_ == nullptr) return std::nullopt;
  const auto grid = model_->geometry();
  GdkWindow* window = model_->view().get_window() ? model_->view().get_window()->gobj() : nullptr;
  if (!grid || window == nullptr) return std::nullopt;
  const auto allocation = model_->view().get_allocation();
  int originX = 0, originY = 0;
  gdk_window_get_root_coords(window, allocation.get_x(), allocation.get_y(), &originX, &originY);
  return grid->cellAt(rootX - originX, rootY - originY);
}

TerminalPointerEvent TerminalScreen::pointerEventOf(const GdkEventButton& event) const {
  // Only the primary button takes links: the others keep their meaning
  // (the middle one pastes, the right one is the program's).
  return {static_cast<int>(event.button), event.x_root, event.y_root, event.time,
          event.button == GDK_BUTTON_PRIMARY ? cellAtRoot(event.x_root, event.y_root) : std::nullopt};
}

bool TerminalScreen::onPress(GdkEventButton* event) {
  // The emulator's double and triple clicks follow the press it never saw.
  if (event->type != GDK_BUTTON_PRESS) return !controller_.shouldSendPointerInput();
  if (linksDirty_) rebuildLinks();
  buttonsDown_.insert(static_cast<int>(event->button));
  return controller_.pointerDown(pointerEventOf(*event), model_);
}

bool TerminalScreen::onRelease(GdkEventButton* event) {
  if (linksDirty_) rebuildLinks();
  buttonsDown_.erase(static_cast<int>(event->button));
  const TerminalPointerRelease release = controller_.pointerUp(pointerEventOf(*event), model_);
  if (release.open) {
    openLink(*release.open);
  } else if (release.plainTap && model_ != nullptr && !model_->view().has_focus()) {
    model_->view().grab_focus();
  }
  return release.swallow;
}

bool TerminalScreen::onMotion(GdkEventMotion* event) {
  if (linksDirty_) rebuildLinks();
  if (controller_.hover(cellAtRoot(event->x_root, event->y_root)) || controller_.hoveredLink()) showPointerShape();
  return !controller_.shouldSendPointerInput();
}

bool TerminalScreen::onLeave(GdkEventCrossing*) {
  if (controller_.hoverExit()) showPointerShape();
  return false;
}

bool TerminalScreen::onGrabBroken(GdkEventGrabBroken*) {
  const std::set<int> down = std::exchange(buttonsDown_, {});
  bool swallow = false;
  for (const int button : down) swallow = controller_.pointerCancel(button) || swallow;
  return swallow;
}

void TerminalScreen::showPointerShape() {
  if (model_ == nullptr) return;
  GdkWindow* window = model_->eventWindow();
  if (window == nullptr) return;
  GdkDisplay* display = gdk_window_get_display(window);
  if (!handCursor_ || gdk_cursor_get_display(handCursor_.get()) != display) {
    handCursor_.reset(gdk_cursor_new_from_name(display, "pointer"));
    textCursor_.reset(gdk_cursor_new_from_name(display, "text"));
  }
  GdkCursor* wanted = controller_.hoveredLink() ? handCursor_.get() : textCursor_.get();
  // The emulator sets its own shape now and then; only a change is applied.
  if (gdk_window_get_cursor(window) != wanted) gdk_window_set_cursor(window, wanted);
}

void TerminalScreen::openLink(const TerminalLink& link) {
  if (!tab_) return;
  const TabStatus status = tab_->controller ? tab_->controller->status().value() : TabStatus::waiting;
  const TerminalLinkAction action = terminalLinkAction(link, *tab_, status);
  if (const auto* web = std::get_if<OpenTerminalWebLink>(&action)) {
    if (openers_.openWebLink) openers_.openWebLink(*web);
  } else if (const auto* path = std::get_if<OpenTerminalPath>(&action)) {
    if (openers_.openPath) openers_.openPath(*path);
  } else if (const auto* command = std::get_if<PasteTerminalCommand>(&action)) {
    spawn(pasteCommand(tab_, command->text), "terminal command paste");
  } else if (std::holds_alternative<ChooseTerminalSlashAction>(action)) {
    spawn(chooseSlashAction(link, tab_->id), "terminal slash choice");
  }
}

Task<void> TerminalScreen::chooseSlashAction(TerminalLink link, std::string tabId) {
  UnifiedOverlay* overlay = overlayAbove(*this);
  if (overlay == nullptr) co_return;
  auto* rows = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 4);
  rows->set_name("terminal-slash-choice");
  const std::pair<const char*, std::pair<const char*, KitIcon>> choices[] = {
      {kInsertIntoTerminal, {"Insert into terminal", KitIcon::terminal}},
      {kOpenAsPath, {"Open as path", KitIcon::folderOpen}}};
  for (const auto& [answer, look] : choices) {
    auto* row = Gtk::make_managed<AppActionButton>(look.first, ActionStyle::normal, theme_, look.second);
    row->set_name(std::string("terminal-slash-") + answer);
    row->signal_clicked().connect([row, answer] { UnifiedOverlay::closeRouteOf(*row, std::string(answer)); });
    rows->pack_start(*row, Gtk::PACK_SHRINK);
  }
  rows->show_all();
  OverlayOptions options;
  options.description = link.target;
  options.content = rows;
  const auto weak = weak_.weakRef();
  const std::optional<std::string> answer = co_await overlay->show(std::move(options));
  if (!weak || !answer || !tab_ || tab_->id != tabId) co_return;
  openLink(chosenSlashLink(link, *answer == kInsertIntoTerminal));
}

Task<void> TerminalScreen::pasteCommand(std::shared_ptr<const OpenTab> tab, std::string text) {
  if (!tab->agentSession || pasting_ || !openers_.pasteCommand) co_return;
  pasting_ = true;
  const auto weak = weak_.weakRef();
  const auto texts = L10nContext().l10n();
  std::optional<std::string> warning;
  try {
    const AgentInjectOutcome outcome = co_await openers_.pasteCommand(*tab, std::move(text));
    if (!weak) co_return;
    if (!std::holds_alternative<InjectDelivered>(outcome)) {
      warning = std::string(texts->chatCouldNotReachAgent3());
    } else if (tab_ && tab_->id == tab->id && model_ != nullptr) {
      // The user finishes the command in the terminal.
      model_->view().grab_focus();
    }
  } catch (const std::exception& error) {
    if (!weak) co_return;
    logFailure("terminal", "pasting a command into the agent", error.what());
    warning = texts->commonPasteFailedTryAgain(error.what());
  }
  pasting_ = false;
  if (!warning) co_return;
  if (UnifiedOverlay* overlay = overlayAbove(*this)) AppSnackBars::showWarning(overlay->slot(), *warning);
}

void TerminalScreen::style() {
  if (model_ == nullptr) return;
  const AppTheme theme = theme_();
  const auto& scheme = theme.colorScheme;
  auto* terminal = model_->terminal();
  // The palette of the surface's brightness; its background is never
  // painted (the surface shows through), it only answers what the text
  // is read against.
  const TerminalPalette& palette = AppTerminalThemes::forBrightness(scheme.isDark());
  const std::array<std::uint32_t, 16> ansi{palette.black,       palette.red,         palette.green,
                                           palette.yellow,      palette.blue,        palette.magenta,
                                           palette.cyan,        palette.white,       palette.brightBlack,
                                           palette.brightRed,   palette.brightGreen, palette.brightYellow,
                                           palette.brightBlue,  palette.brightMagenta, palette.brightCyan,
                                           palette.brightWhite};
  std::array<GdkRGBA, 16> colors{};
  for (std::size_t i = 0; i < ansi.size(); ++i) colors[i] = rgbaOf(ansi[i] | 0xFF000000u);
  const GdkRGBA foreground = rgbaOf(palette.foreground | 0xFF000000u);
  const GdkRGBA background = rgbaOf(scheme.surface);
  vte_terminal_set_colors(terminal, &foreground, &background, colors.data(), colors.size());
  const GdkRGBA cursor = rgbaOf(palette.cursor | 0xFF000000u);
  vte_terminal_set_color_cursor(terminal, &cursor);
  const GdkRGBA selection = rgbaOf(palette.selection);
  vte_terminal_set_color_highlight(terminal, &selection);
  const auto prefs = container_.read(devicePreferencesProvider);
  const std::string description = fontDescription(prefs->terminalFontFamily, prefs->terminalFontSize);
  const PangoFontDescriptionPtr font(pango_font_description_from_string(description.c_str()));
  vte_terminal_set_font(terminal, font.get());
  // The link colour follows the theme.
  markLinksDirty();
}

}  // namespace vessa::ui
