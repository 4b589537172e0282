#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/menu.h>
#include <gtkmm/overlay.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/providers/listenable.h"
#include "core/memory/weak_ref.h"
#include "database/navigation/navigation_queries.h"
#include "l10n/l10n_context.h"
#include "state/markdown_tables/chat_table_card_model.h"
#include "state/markdown_images/web_image_loads.h"
#include "state/markdown_tables/chat_table_grid_layout.h"
#include "theme/app_theme.h"
#include "ui/kit/sideways_scroller.h"

namespace vessa::ui {

class ChatTableGridArea;
struct ChatTableCellAccess;

// A compact flat button: a glyph of the kit's icon font, after a text or
// alone (then the label is its tooltip and accessible name).
class ChatTableGlyphButton : public Gtk::Button {
 public:
  ChatTableGlyphButton(Argb color, bool withText);
  void set(const std::string& text, char32_t glyph);
  void setIconOnly(const std::string& label, char32_t glyph);
  void setGlyph(char32_t glyph);
  std::string text() const { return text_.get_text(); }

 private:
  Gtk::Box box_;
  Gtk::Label text_;
  Gtk::Label glyph_;
  Argb color_;
};

// One pipe table of a markdown text: a bordered grid of inline markdown
// cells that scrolls sideways when wider than its place, the first 20 rows
// with a toggle for the rest, cells that expand or edit on a tap, and the
// structure bar when the owner can change the table. Only the rows near the
// screen are laid out.
class ChatTableCard : public Gtk::Box {
 public:
  struct Options {
    ChatTableCardModel::Inputs inputs;
    std::function<AppTheme()> theme;
    L10nContext l10n;
    // "#" links: the enclosing view scrolls to the anchor.
    std::function<void(const std::string& anchorId)> openAnchor;
    // The session's web images; without them cells show no web image.
    std::shared_ptr<WebImageLoads> webImages;
  };

  explicit ChatTableCard(Options options);
  ~ChatTableCard() override;

  void update(ChatTableCardModel::Inputs inputs);
  ChatTableCardModel& model() { return model_; }

  // Opens a cell's link through the nearest file path link scope.
  void openLink(const std::string& href, std::optional<FileDockGeometry> geometry = std::nullopt);

  // The parts the user acts on, for window tests.
  Gtk::Widget& gridArea();
  const ChatTableGridLayout& gridLayout() const;
  Gtk::Entry& editor() { return editor_; }
  ChatTableGlyphButton* toggleButton() { return toggle_; }
  Gtk::Widget* structureBar() { return bar_; }

 protected:
  void get_preferred_width_vfunc(int& minimum, int& natural) const override;

 private:
  void refresh();
  std::unique_ptr<ChatTableGridLayout> buildGrid() const;
  MarkdownInlineOptions cellOptions(const MarkdownTextStyle& style) const;
  void cellReleased(double x, double y, guint button);
  ChatTableCellAccess cellAccess(ChatTableCellKey cell) const;
  void tapCell(ChatTableCellKey cell);
  void showLinkMenu(const std::string& href, double x, double y);
  void buildStructureBar();
  void showAlignMenu();

  std::function<AppTheme()> theme_;
  L10nContext l10n_;
  std::function<void(const std::string&)> openAnchor_;
  std::shared_ptr<WebImageLoads> webImages_;
  ChatTableCardModel model_;
  ListenerRegistration changed_;

  SidewaysScroller scroller_;
  Gtk::Overlay overlay_;
  ChatTableGridArea* grid_ = nullptr;
  Gtk::Entry editor_;
  Gtk::Widget* bar_ = nullptr;
  ChatTableGlyphButton* deleteRow_ = nullptr;
  ChatTableGlyphButton* align_ = nullptr;
  std::unique_ptr<Gtk::Menu> alignMenu_;
  ChatTableGlyphButton* toggle_ = nullptr;
  std::optional<ChatTableCellKey> shownEditor_;
  WeakRefFactory<ChatTableCard> weak_{this};
};

}  // namespace vessa::ui
