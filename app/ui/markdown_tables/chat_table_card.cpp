/*
 * Shows one markdown table as a GTK card: a drawn grid inside a sideways scroller, with a text
 * entry laid over the cell being edited. State lives in the card model: taps, typing and the
 * toggle call into it, and its listener runs refresh(), which builds a new grid layout and brings
 * the entry, toggle and structure buttons in line with it. Grid cell keys count the header as row
 * 0 while the model counts body rows from 0, so code crossing between them subtracts one. Links
 * leave through the anchor callback or the callbacks of the surrounding link scope.
 */
#include "ui/markdown_tables/chat_table_card.h"

#include <atkmm/object.h>
#include <gdk/gdkkeysyms.h>
#include <glibmm/main.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/menuitem.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <variant>

#include "state/markdown/chat_markdown_style.h"
#include "state/markdown/markdown_link_style.h"
#include "state/markdown_math/markdown_math_box.h"
#include "ui/kit/label_attributes.h"
#include "ui/kit/plain_flow_box.h"
#include "ui/markdown_editor/markdown_link_menu.h"
#include "ui/markdown_images/markdown_image_factory.h"
#include "ui/markdown_tables/chat_table_grid_area.h"
#include "ui/chat_links/file_path_link_scope.h"

namespace vessa::ui {

namespace {

constexpr double viewportWhenUnbounded = 720;

// The editor's CSS for a cell of this style, under its class.
std::string editorFontRule(std::string_view cssClass, const MarkdownTextStyle& style) {
  // Each family is quoted so that names with spaces stay one CSS value. A style with nothing set
  // and the class "body" gives: entry.body { font-family: "Sans"; font-size: 12px; font-weight:
  // 400; }. The size is cut to whole pixels, so 13.5 becomes 13.
  std::string families = "\"" + style.family.value_or("Sans") + "\"";
  for (const std::string& fallback : style.familyFallback) families += ", \"" + fallback + "\"";
  return "entry." + std::string(cssClass) + " { font-family: " + families +
         "; font-size: " + std::to_string(static_cast<int>(style.size.value_or(12))) +
         "px; font-weight: " + std::to_string(style.weight.value_or(400)) + "; }";
}

// Maps to the 0 to 1 scale of Gtk::Entry::set_alignment; a column with no alignment starts at the
// left, like an explicit left.
float alignmentOf(std::optional<ChatTableAlign> align) {
  if (align == ChatTableAlign::center) return 0.5F;
  if (align == ChatTableAlign::right) return 1.0F;
  return 0.0F;
}

// Glyphs of the kit's icon font that its icon set does not name.
constexpr char32_t expandMoreGlyph = 0xE5CF;
constexpr char32_t expandLessGlyph = 0xE5CE;

// Unlike alignmentOf, this keeps "no alignment" apart from an explicit left, so the button shows
// which of the two the column has. Left leaves the switch and takes the final return.
char32_t alignGlyph(std::optional<ChatTableAlign> align) {
  if (!align) return 0xE235;  // format_align_justify
  switch (*align) {
    case ChatTableAlign::center:
      return 0xE234;
    case ChatTableAlign::right:
      return 0xE237;
    case ChatTableAlign::left:
      break;
  }
  return 0xE236;
}

// Goes through ustring because the labels take UTF-8: one code point such as 0xE5CF becomes three
// bytes.
std::string glyphText(char32_t glyph) { return Glib::ustring(1, static_cast<gunichar>(glyph)); }

// CSS wants six digits without alpha, so the mask drops the top byte: 0xFF3366CC gives "#3366CC".
// The mask also keeps the result at seven characters, which with the terminator exactly fills the
// buffer.
std::string hexColor(Argb color) {
  char text[8];
  std::snprintf(text, sizeof text, "#%06X", color & 0xFFFFFF);
  return text;
}

}  // namespace

// The text label is packed only when withText is true; on an icon-only button set() would change a
// label that is not on screen, so those use setIconOnly().
ChatTableGlyphButton::ChatTableGlyphButton(Argb color, bool withText) : box_(Gtk::ORIENTATION_HORIZONTAL, 2), color_(color) {
  set_relief(Gtk::RELIEF_NONE);
  set_can_focus(true);
  if (withText) {
    setLabelAttributes(text_, {.family = "Sans", .size = 12, .weight = 500}, color_);
    box_.pack_start(text_, Gtk::PACK_SHRINK);
  }
  box_.pack_start(glyph_, Gtk::PACK_SHRINK);
  add(box_);
  set_size_request(26, 22);
}

void ChatTableGlyphButton::set(const std::string& text, char32_t glyph) {
  text_.set_text(text);
  setLabelAttributes(text_, {.family = "Sans", .size = 12, .weight = 500}, color_);
  setGlyph(glyph);
  // The glyph is a private-use code point that assistive tools cannot read out, so the accessible
  // name has to be the text.
  get_accessible()->set_name(text);
}

void ChatTableGlyphButton::setIconOnly(const std::string& label, char32_t glyph) {
  setGlyph(glyph);
  set_tooltip_text(label);
  get_accessible()->set_name(label);
}

// Leaves the tooltip and accessible name alone, which lets refresh() swap the alignment button's
// icon without renaming it.
void ChatTableGlyphButton::setGlyph(char32_t glyph) {
  glyph_.set_text(glyphText(glyph));
  setLabelAttributes(glyph_, {.family = std::string(kitIconFontFamily), .size = 18}, color_);
}

ChatTableCard::ChatTableCard(Options options)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 2),
      theme_(std::move(options.theme)),
      l10n_(std::move(options.l10n)),
      openAnchor_(std::move(options.openAnchor)),
      webImages_(std::move(options.webImages)),
      model_(std::move(options.inputs)) {
  set_name("chat-table-card");
  set_halign(Gtk::ALIGN_FILL);
  // Managed, so the overlay it is added to owns it; grid_ is only a borrowed pointer.
  grid_ = Gtk::make_managed<ChatTableGridArea>();
  grid_->set_halign(Gtk::ALIGN_START);
  grid_->onRelease = [this](double x, double y, guint button) { cellReleased(x, y, button); };
  grid_->cellAccess = [this](ChatTableCellKey cell) { return cellAccess(cell); };
  grid_->activateCell = [this](ChatTableCellKey cell) { tapCell(cell); };
  overlay_.add(*grid_);
  overlay_.add_overlay(editor_);
  // Places the entry over the edited cell, inset by 2 pixels on each side: a cell at 100,40 sized
  // 80 by 28 gives 102,42 sized 76 by 24. The lower bound of 1 keeps a tiny cell from producing a
  // zero or negative size. Returning false leaves the placement to the overlay, and the trailing
  // false argument connects this ahead of the overlay's default handler, which would otherwise
  // decide first.
  overlay_.signal_get_child_position().connect(
      [this](Gtk::Widget* child, Gdk::Rectangle& rect) {
        if (child != &editor_ || !model_.editTarget()) return false;
        const KitRect cell = grid_->layout().cellRect(*model_.editTarget());
        rect = Gdk::Rectangle(static_cast<int>(cell.x) + 2, static_cast<int>(cell.y) + 2,
                              std::max(1, static_cast<int>(cell.width) - 4), std::max(1, static_cast<int>(cell.height) - 4));
        return true;
      },
      false);
  overlay_.set_halign(Gtk::ALIGN_START);
  scroller_.setBarColor(withOpacity(theme_().colorScheme.onSurface, 0.35));
  scroller_.add(overlay_);
  pack_start(scroller_, Gtk::PACK_SHRINK);

  editor_.set_name("chat-table-cell-editor");
  editor_.set_has_frame(true);
  // A show_all() on a parent must not reveal the entry; only refresh() shows it, once the model
  // has an edit target.
  editor_.set_no_show_all(true);
  editor_.set_activates_default(false);
  auto css = Gtk::CssProvider::create();
  const AppTheme theme = theme_();
  // The rules for both cell kinds are loaded once; refresh() picks one by switching the entry's
  // "header" and "body" classes.
  css->load_from_data("entry { border: 1px solid " + hexColor(theme.colorScheme.primary) +
                      "; border-radius: 4px; min-height: 0; padding: 2px 6px; }" +
                      editorFontRule("header", chatTableHeaderTextStyle(theme)) +
                      editorFontRule("body", chatTableBodyTextStyle(theme)));
  editor_.get_style_context()->add_provider(css, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  // Keeps the model's text current while typing, so submitEdit() needs no argument. The set_text()
  // in refresh() passes through here as well.
  editor_.signal_changed().connect([this] { model_.setEditorText(editor_.get_text()); });
  editor_.signal_activate().connect([this] { model_.submitEdit(); });
  // Connected before the entry's own key handling; returning true for Escape stops the key there,
  // so it does not also reach something around the card.
  editor_.signal_key_press_event().connect(
      [this](GdkEventKey* event) {
        if (event->keyval != GDK_KEY_Escape) return false;
        model_.cancelEdit();
        return true;
      },
      false);
  // Focus going elsewhere in the window is a tap outside the editor.
  editor_.signal_focus_out_event().connect([this](GdkEventFocus*) {
    auto* window = dynamic_cast<Gtk::Window*>(get_toplevel());
    // When the whole window loses focus it is no longer active, so switching to another
    // application keeps the edit open. The handler returns false so that the entry still does its
    // own focus-out work.
    if (window && window->is_active() && editor_.get_visible()) model_.cancelEdit();
    return false;
  });

  // Decided once, from the inputs given at construction. The bar is packed before the toggle and
  // so sits between the grid and it.
  if (model_.inputs().structure) buildStructureBar();
  // Hidden while the table has 20 rows or fewer; a new table may have more.
  toggle_ = Gtk::make_managed<ChatTableGlyphButton>(theme.colorScheme.primary, true);
  toggle_->set_halign(Gtk::ALIGN_START);
  toggle_->set_no_show_all(true);
  toggle_->signal_clicked().connect([this] { model_.toggleShowAll(); });
  pack_start(*toggle_, Gtk::PACK_SHRINK);
  // Registered after the child widgets exist, since refresh() reaches into them. The direct call
  // that follows draws the first state without waiting for a model change.
  changed_ = model_.addListener([this] { refresh(); });
  refresh();
}

// The order matters: a link menu still open must find no card when it answers, and the listener
// goes before the model is disposed so that nothing the model does then can call refresh() on a
// card being torn down.
ChatTableCard::~ChatTableCard() {
  weak_.invalidate();
  changed_ = {};
  model_.dispose();
}

void ChatTableCard::update(ChatTableCardModel::Inputs inputs) { model_.update(std::move(inputs)); }

Gtk::Widget& ChatTableCard::gridArea() { return *grid_; }

const ChatTableGridLayout& ChatTableCard::gridLayout() const { return grid_->layout(); }

void ChatTableCard::get_preferred_width_vfunc(int& minimum, int& natural) const {
  Gtk::Box::get_preferred_width_vfunc(minimum, natural);
  // The viewport a card takes where nothing bounds it.
  natural = std::max(minimum, static_cast<int>(viewportWhenUnbounded));
}

// Builds the rendering options shared by the cells of one style; buildGrid() calls it once for the
// header and once for the body.
MarkdownInlineOptions ChatTableCard::cellOptions(const MarkdownTextStyle& style) const {
  MarkdownInlineOptions options;
  options.baseStyle = style;
  options.colorScheme = theme_().colorScheme;
  options.showImageAlt = true;
  // Releases on a link are handled by cellReleased(), which opens the link or its menu itself.
  options.menuOnTap = false;
  options.mathBox = markdownInlineMathBox;
  const AppTheme theme = theme_();
  MarkdownStyleSheet sheet = chatMarkdownStyle(theme);
  // The sheet given to the image factory carries the cell's own style as its paragraph style, so
  // header and body differ there too.
  sheet.paragraph = style;
  // The card is the images' anchor: their openers are the scope around it.
  auto* self = const_cast<ChatTableCard*>(this);
  installMarkdownImageFactory(options, [self]() -> Gtk::Widget* { return self; },
                              MarkdownImageFactoryInputs{0, 0, nullptr, webImages_}, sheet, theme, l10n_);
  return options;
}

ChatTableCellAccess ChatTableCard::cellAccess(ChatTableCellKey cell) const {
  ChatTableCellAccess access;
  // A selection from offset 0 to npos within one cell covers its whole text, whatever its length.
  access.text = grid_->layout().selectedText(ChatTableSelection{{cell, 0}, {cell, std::string::npos}});
  // An editable table offers editing on every cell, header included. Otherwise body cells report
  // whether their row is expanded, and a header cell keeps the default kind.
  if (model_.editable()) {
    access.kind = ChatTableCellAccess::Kind::editButton;
    access.actionLabel = std::string(l10n_.l10n()->markdownTableEditCell());
  } else if (cell.row > 0) {
    access.kind = ChatTableCellAccess::Kind::rowToggle;
    access.expanded = model_.rowExpanded(cell.row - 1);
  }
  return access;
}

// Shared by pointer releases and the grid's activateCell callback, so both act alike. Grid row 3
// is body row 2 in the model.
void ChatTableCard::tapCell(ChatTableCellKey cell) {
  if (cell.row == 0) {
    model_.tapHeader(cell.col);
  } else {
    model_.tapBodyCell(cell.row - 1, cell.col);
  }
}

// Makes a complete layout from the model's current state: it measures columns from the header and
// the first body rows, then hands over a callback that produces a row's content when asked.
std::unique_ptr<ChatTableGridLayout> ChatTableCard::buildGrid() const {
  const AppTheme theme = theme_();
  const ChatTableData& table = model_.table();
  const auto headerOptions = cellOptions(chatTableHeaderTextStyle(theme));
  const auto bodyOptions = cellOptions(chatTableBodyTextStyle(theme));
  const int columns = static_cast<int>(table.headers.size());
  std::vector<MarkdownInlineSpans> headers;
  for (int c = 0; c < columns; ++c) headers.push_back(chatTableCellContent(model_.displayedHeader(c), headerOptions));
  // Always the first 20 rows, so showing all of them keeps the widths.
  std::vector<std::vector<MarkdownInlineSpans>> measured;
  for (int r = 0; r < std::min(model_.bodyRowCount(), chatTableCollapsedRows); ++r) {
    auto& row = measured.emplace_back();
    for (int c = 0; c < columns; ++c) row.push_back(chatTableCellContent(model_.displayedCell(r, c), bodyOptions));
  }
  // Must run before the loop below, which moves the header spans out.
  auto metrics = chatTableLayoutMetrics(headers, measured, std::nullopt, headerOptions.baseStyle,
                                        bodyOptions.baseStyle, pangoChatTableLineWidth());
  std::vector<MarkdownRichText> headerTexts;
  for (auto& header : headers) headerTexts.push_back(std::move(header.span));
  ChatTableGridStyle style;
  style.headerStyle = headerOptions.baseStyle;
  style.bodyStyle = bodyOptions.baseStyle;
  style.borderColor = theme.colorScheme.outlineVariant;
  style.headerTint = withOpacity(theme.colorScheme.onSurface, 0.04);
  const ChatTableCardModel* model = &model_;
  // The layout keeps this callback after the function returns, so the options are captured by copy
  // and the model by pointer. The model is a member declared before the overlay holding the grid,
  // and so is destroyed after it. Rows here are body rows, with no offset for the header.
  auto rowAt = [model, bodyOptions, columns](int row) {
    ChatTableGridLayout::Row laid;
    laid.lineLimit = model->cellLineLimit(row);
    for (int c = 0; c < columns; ++c) laid.cells.push_back(chatTableCellContent(model->displayedCell(row, c), bodyOptions).span);
    return laid;
  };
  auto alignments = table.alignments;
  // Gives one entry per header: with three headers and two alignments the third is default-made,
  // and surplus entries are cut.
  alignments.resize(table.headers.size());
  return std::make_unique<ChatTableGridLayout>(std::move(metrics), std::move(alignments), std::move(headerTexts),
                                               model_.drawnRowCount(), std::move(rowAt), std::move(style));
}

void ChatTableCard::refresh() {
  if (model_.table().headers.empty()) {
    // Nothing to draw: an empty box.
    scroller_.hide();
    if (toggle_) toggle_->hide();
    if (bar_) bar_->hide();
    return;
  }
  // The new layout goes in before the entry is touched, because the overlay's position handler
  // reads the cell rectangle from it.
  const auto target = model_.editTarget();
  grid_->setLayout(buildGrid(), target);
  if (target) {
    const bool header = target->row == 0;
    auto context = editor_.get_style_context();
    context->remove_class(header ? "body" : "header");
    context->add_class(header ? "header" : "body");
    editor_.set_alignment(alignmentOf(model_.table().alignmentAt(static_cast<std::size_t>(target->col))));
    // Text, focus and selection are set only when the edit moves to another cell. Doing it on
    // every refresh would select everything again while the user types, and the next key would
    // replace it.
    if (shownEditor_ != target) {
      editor_.set_text(model_.editorText());
      editor_.show();
      editor_.grab_focus();
      editor_.select_region(0, -1);
      shownEditor_ = target;
    }
    // The entry stays visible during a save but takes no input.
    editor_.set_sensitive(!model_.saving());
    // The new layout may have moved or resized the cell, and the overlay asks for the entry's
    // position only when it allocates again.
    overlay_.queue_resize();
  } else if (shownEditor_) {
    // Forgetting the cell lets a later edit of the same one load its text and take focus afresh.
    shownEditor_.reset();
    editor_.hide();
  }
  if (toggle_) {
    const auto label = model_.toggleLabel(l10n_.l10n()->chatShowLess());
    // No label means there is nothing to toggle, so the button is hidden.
    if (label) {
      toggle_->set(*label, model_.showAll() ? expandLessGlyph : expandMoreGlyph);
      toggle_->show();
    } else {
      toggle_->hide();
    }
  }
  // Both pointers stay null on a card without a structure bar.
  if (deleteRow_) deleteRow_->set_sensitive(model_.deleteRowEnabled());
  if (align_) align_->setGlyph(alignGlyph(model_.table().alignmentAt(static_cast<std::size_t>(model_.structureColumn()))));
}

// Handles a button release in grid coordinates, in order of priority: end an edit elsewhere, then
// a link, then a clickable box, then the cell itself.
void ChatTableCard::cellReleased(double x, double y, guint button) {
  // Read before a cancel rebuilds the grid and its layout goes.
  const auto cell = grid_->layout().cellAt(x, y);
  const auto href = grid_->layout().linkAt(x, y);
  const auto box = grid_->layout().boxAt(x, y);
  const auto target = model_.editTarget();
  // A release outside all cells has no cell, which also differs from the target, so it cancels
  // too; one inside the edited cell does not.
  if (target && cell != target) model_.cancelEdit();
  if (href) {
    if (button == GDK_BUTTON_PRIMARY) {
      openLink(*href);
    } else if (button == GDK_BUTTON_SECONDARY) {
      showLinkMenu(*href, x, y);
    }
    // A release on a link never reaches the cell, whatever the button, so following a link does
    // not also expand or edit.
    return;
  }
  if (!cell || button != GDK_BUTTON_PRIMARY) return;
  if (box && box->box->clickable()) {
    int rootX = 0, rootY = 0;
    grid_->get_window()->get_root_coords(static_cast<int>(x), static_cast<int>(y), rootX, rootY);
    // The box gets the point relative to its own corner: a release at x 130 in a box starting at
    // 100 arrives as 30. If tap() returns false, the release counts as a tap on the cell.
    if (box->box->tap(MarkdownBoxTap{x - box->bounds.x, y - box->bounds.y, static_cast<double>(rootX),
                                     static_cast<double>(rootY), button})) {
      return;
    }
  }
  tapCell(*cell);
}

// Anchors stay within the enclosing view and need no scope; the other kinds do nothing without
// one. A callback that is not set is skipped, and the geometry is passed on only for file paths.
void ChatTableCard::openLink(const std::string& href, std::optional<FileDockGeometry> geometry) {
  const auto target = chatTableLinkTarget(href);
  if (const auto* anchor = std::get_if<ChatTableLinkTarget::Anchor>(&target)) {
    if (openAnchor_) openAnchor_(anchor->id);
    return;
  }
  auto* scope = FilePathLinkScope::maybeOf(*this);
  if (!scope) return;
  const FilePathLinkCallbacks& open = scope->callbacks();
  if (const auto* path = std::get_if<ChatTableLinkTarget::Path>(&target)) {
    FilePathOpenOptions options;
    options.geometry = geometry;
    if (open.openPath) open.openPath(path->path, path->line, options);
  } else if (const auto* task = std::get_if<ChatTableLinkTarget::Task>(&target)) {
    if (open.openTask) open.openTask(task->id);
  } else if (const auto* web = std::get_if<ChatTableLinkTarget::Web>(&target)) {
    if (open.openWebLink) open.openWebLink(web->uri);
  }
}

void ChatTableCard::showLinkMenu(const std::string& href, double x, double y) {
  const auto path = vessaFilePathHref(href);
  // Only hrefs that parse as file paths get a menu; other links ignore the secondary button.
  if (!path) return;
  auto answer = showMarkdownLinkMenu(*grid_, *l10n_.l10n(), *path,
                                     Gdk::Point(static_cast<int>(x), static_cast<int>(y)));
  // The answer comes after this function has returned, so the href is captured by copy and the
  // card through a weak reference.
  answer.onCompleteWith([weak = weak_.weakRef(), href](const Future<std::optional<MarkdownLinkAction>>& chosen) {
    // A menu answered after the card went away is ignored.
    auto* card = weak.get();
    if (card == nullptr || chosen.hasError()) return;
    const auto action = chosen.value();
    // An empty answer matches neither action, so nothing opens.
    if (action == MarkdownLinkAction::openInSheet) card->openLink(href, FileDockGeometry::sheet);
    if (action == MarkdownLinkAction::openBesideChat) card->openLink(href, FileDockGeometry::stack);
  });
}

void ChatTableCard::buildStructureBar() {
  const auto texts = l10n_.l10n();
  const Argb color = theme_().colorScheme.onSurfaceVariant;
  auto button = [color](std::string_view label, char32_t glyph) {
    auto* made = Gtk::make_managed<ChatTableGlyphButton>(color, false);
    made->setIconOnly(std::string(label), glyph);
    return made;
  };
  // Read at each click instead of captured once, so a button uses the operations of the latest
  // update().
  auto structure = [this] { return model_.inputs().structure; };
  auto* rowLabel = Gtk::make_managed<Gtk::Label>(std::string(texts->markdownTableRow()));
  auto* insertRow = button(texts->markdownTableInsertRowBelow(), kitIconCodePoint(KitIcon::add));
  insertRow->signal_clicked().connect([this, structure] {
    if (auto ops = structure(); ops && ops->insertRowBelow) ops->insertRowBelow(model_.structureRow());
  });
  deleteRow_ = button(texts->markdownTableDeleteRow(), kitIconCodePoint(KitIcon::deleteOutline));
  deleteRow_->signal_clicked().connect([this, structure] {
    // Asks the model again at click time, beyond the sensitivity that refresh() last set on the
    // button.
    if (auto ops = structure(); ops && ops->deleteRow && model_.deleteRowEnabled()) ops->deleteRow(model_.structureRow());
  });
  auto* columnLabel = Gtk::make_managed<Gtk::Label>(std::string(texts->markdownTableColumn()));
  auto* insertColumn = button(texts->markdownTableInsertColumnRight(), kitIconCodePoint(KitIcon::add));
  insertColumn->signal_clicked().connect([this, structure] {
    if (auto ops = structure(); ops && ops->insertColumnRight) ops->insertColumnRight(model_.structureColumn());
  });
  auto* deleteColumn = button(texts->markdownTableDeleteColumn(), kitIconCodePoint(KitIcon::deleteOutline));
  deleteColumn->signal_clicked().connect([this, structure] {
    if (auto ops = structure(); ops && ops->deleteColumn) ops->deleteColumn(model_.structureColumn());
  });
  // Starts with the "no alignment" glyph; the refresh() at the end of the constructor sets the one
  // for the current column.
  align_ = button(texts->markdownTableColumnAlignment(), alignGlyph(std::nullopt));
  align_->signal_clicked().connect([this] { showAlignMenu(); });
  // A flow box lines its children up in columns as wide as the widest, so
  // seven loose items under a narrow table stood one per line: the row's
  // and the column's tools wrap as two groups.
  const auto group = [](std::vector<Gtk::Widget*> items) {
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 0);
    for (auto* item : items) box->pack_start(*item, Gtk::PACK_SHRINK);
    return box;
  };
  auto* bar = Gtk::make_managed<PlainFlowBox>(std::vector<Gtk::Widget*>{
      group({rowLabel, insertRow, deleteRow_}), group({columnLabel, insertColumn, deleteColumn, align_})});
  bar->set_name("chat-table-structure-bar");
  bar->set_halign(Gtk::ALIGN_START);
  bar->set_margin_top(2);
  bar_ = bar;
  pack_start(*bar, Gtk::PACK_SHRINK);
}

void ChatTableCard::showAlignMenu() {
  const auto texts = l10n_.l10n();
  // popup_at_widget() returns while the menu is still open, so the menu has to be a member.
  // Opening it again replaces the previous one.
  alignMenu_ = std::make_unique<Gtk::Menu>();
  // The default choice passes an empty alignment, which is distinct from choosing left.
  const std::vector<std::pair<std::string, std::optional<ChatTableAlign>>> choices = {
      {std::string(texts->markdownTableAlignOptionDefault()), std::nullopt},
      {std::string(texts->markdownTableAlignOptionLeft()), ChatTableAlign::left},
      {std::string(texts->markdownTableAlignOptionCenter()), ChatTableAlign::center},
      {std::string(texts->markdownTableAlignOptionRight()), ChatTableAlign::right},
  };
  for (const auto& [label, align] : choices) {
    auto* item = Gtk::make_managed<Gtk::MenuItem>(label);
    // The alignment is copied because the list is gone by the time an item is chosen. The column
    // is read at that moment too, not when the menu opens.
    item->signal_activate().connect([this, align = align] {
      auto ops = model_.inputs().structure;
      if (ops && ops->setColumnAlign) ops->setColumnAlign(model_.structureColumn(), align);
    });
    alignMenu_->append(*item);
  }
  alignMenu_->show_all();
  alignMenu_->attach_to_widget(*align_);
  // Puts the menu's top left corner at the button's bottom left, so it drops down from the button.
  alignMenu_->popup_at_widget(align_, Gdk::GRAVITY_SOUTH_WEST, Gdk::GRAVITY_NORTH_WEST, nullptr);
}

}  // namespace vessa::ui
