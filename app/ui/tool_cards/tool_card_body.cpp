/*
 * Builds what an open tool card shows below its frame. ExpandedBody gets the list of pieces for
 * the block and stacks one widget for each in that order, reading the block once, at construction.
 * Plain output and commands become ToolText views inside a ToolTextBox, which limits their height
 * and scrolls them. Long text appears without links first, and a worker finds them afterwards.
 * TerminalBlock listens in on the pointer events of its texts to tell a tap, which runs the close
 * action, from a selection or a click on a link.
 */
#include "ui/tool_cards/tool_card_body.h"

#include <atkmm/object.h>
#include <glibmm/main.h>
#include <gtkmm/label.h>
#include <gtkmm/viewport.h>
#include <gtkmm/window.h>

#include <algorithm>

#include "core/text/text_trim.h"
#include "core/async/worker_pool.h"
#include "state/timeline/link_opening.h"
#include "ui/chat_bubbles/diff_view.h"
#include "ui/kit/label_attributes.h"
#include "ui/kit/outlined_clip_box.h"
#include "ui/markdown/chat_markdown.h"
#include "ui/markdown/selectable_body.h"
#include "ui/chat_links/file_path_link_scope.h"
#include "ui/timeline_scroll/inner_scroll_handoff.h"
#include "ui/tool_cards/question_card.h"
#include "ui/tool_cards/tool_card_images.h"
#include "ui/kit/icon_glyph.h"

namespace vessa::ui {

namespace {

// A painted text has no text of its own for assistive tools: it is read out
// by its first part, as much as a listener takes in.
constexpr std::size_t kReadOutBytes = 400;

// The cut never splits a UTF-8 character: while the byte at the cut is a continuation byte
// (10xxxxxx), it moves back. With a three-byte character at bytes 399 to 401, the cut goes from
// 400 to 399 and the whole character is left out. Text within the limit is used in full.
void readOut(Gtk::Widget& view, const std::string& text) {
  std::size_t end = std::min(text.size(), kReadOutBytes);
  while (end < text.size() && end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  auto accessible = view.get_accessible();
  if (!accessible) return;
  accessible->set_role(Atk::ROLE_TEXT);
  accessible->set_name(text.substr(0, end));
}

// The terminal and mono limits are outer heights: ToolTextBox takes its padding off them. The diff
// limit goes to DiffView as it is.
constexpr int kTerminalMaxHeight = 320;
constexpr int kMonoMaxHeight = 280;
constexpr int kDiffMaxHeight = 320;
constexpr int kBoxPadding = 8;
constexpr double kBoxRadius = 8;

// A colour of 0 counts as not set and falls back to the plain surface.
Argb boxColor(const ColorScheme& scheme) {
  return scheme.surfaceContainerHighest != 0 ? scheme.surfaceContainerHighest : scheme.surface;
}

// `state` tells which buttons were already down before the event, so a primary press made while
// another button is held does not count.
bool primaryAlone(const GdkEventButton& event) {
  constexpr guint otherButtons = GDK_BUTTON2_MASK | GDK_BUTTON3_MASK | GDK_BUTTON4_MASK | GDK_BUTTON5_MASK;
  return event.button == GDK_BUTTON_PRIMARY && (event.state & otherButtons) == 0;
}

// Left goes to the start side, so the insets swap sides in a right-to-left layout. The top margin
// is not touched.
void inset(Gtk::Widget& widget, const ToolBodyInsets& insets) {
  widget.set_margin_start(insets.left);
  widget.set_margin_end(insets.right);
  widget.set_margin_bottom(insets.bottom);
}

// Parameters are taken by value, as the coroutine outlives the call that started it. The worker
// gets copies only and never the widget. The view may be destroyed meanwhile, so it is reached
// through a weak reference after the wait.
Task<void> linkLater(WeakRef<ToolText> view, std::string text, double alpha, ColorScheme scheme) {
  auto find = [text = std::move(text), alpha, scheme] { return toolOutputText(text, alpha, scheme); };
  MarkdownRichText linked = co_await WorkerPool::shared().run(std::move(find));
  if (auto* shown = view.get()) shown->linksFound(std::move(linked));
}

}  // namespace

// The argument has been moved into the base class, so the text to read out is taken back from the
// layout.
ToolText::ToolText(MarkdownRichText text) : CodeTextView(std::move(text)) {
  set_halign(Gtk::ALIGN_START);
  readOut(*this, codeLayout().code().text);
}

// Finding links in a long text would hold up the main loop, so above the limit the text starts out
// plain and linkLater() supplies the linked version.
ToolText::ToolText(std::string_view text, double alpha, const ColorScheme& scheme)
    : CodeTextView(text.size() > kToolTextLinkOnLoopBytes ? toolPlainText(text, alpha, scheme)
                                                          : toolOutputText(text, alpha, scheme)) {
  set_halign(Gtk::ALIGN_START);
  // The extra 4 bytes let readOut() see that the text goes on and whether its cut falls inside a
  // character. Given exactly 400 bytes it would take them as the whole text and could end on half
  // a character.
  readOut(*this, std::string(text.substr(0, kReadOutBytes + 4)));
  if (text.size() <= kToolTextLinkOnLoopBytes) return;
  linked_ = false;
  spawn(linkLater(weak_.weakRef(), std::string(text), alpha, scheme), "tool text links");
}

ToolText::~ToolText() = default;

// When a selection holds back the exchange, linked_ stays false and this view keeps its plain
// text.
void ToolText::linksFound(MarkdownRichText linked) {
  // A selection the user is making stays; the links come with the next build.
  const auto shown = selection();
  if (shown && !shown->empty()) return;
  setCode(std::move(linked));
  linked_ = true;
}

// Runs are half open: a link from 5 to 9 covers offsets 5 to 8. Points above or below the text hit
// nothing, and runs without a destination are passed over.
std::optional<std::string> ToolText::linkAt(double x, double y) {
  const auto& code = codeLayout().code();
  if (y < 0 || y >= codeLayout().height()) return std::nullopt;
  const std::size_t offset = codeLayout().offsetAt(x, y);
  for (const auto& run : code.runs) {
    if (run.href && run.start <= offset && offset < run.end) return run.href;
  }
  return std::nullopt;
}

// Remembers the link under a single press. A double click also sends a second event of another
// type, which clears it again, so the release that follows does not open the link once more.
bool ToolText::on_button_press_event(GdkEventButton* event) {
  pressedLink_.reset();
  if (event->button == GDK_BUTTON_PRIMARY && event->type == GDK_BUTTON_PRESS) pressedLink_ = linkAt(event->x, event->y);
  return CodeTextView::on_button_press_event(event);
}

// The base class goes first, so that selection() tells the outcome of this very gesture. The link
// opens only if press and release found the same destination and nothing was selected, so a drag
// that starts on a link selects text. The remembered link is used up in either case.
bool ToolText::on_button_release_event(GdkEventButton* event) {
  const bool handled = CodeTextView::on_button_release_event(event);
  const auto pressed = std::exchange(pressedLink_, std::nullopt);
  if (!pressed || event->button != GDK_BUTTON_PRIMARY) return handled;
  const auto shown = selection();
  if (shown && !shown->empty()) return handled;
  if (linkAt(event->x, event->y) != pressed) return handled;
  auto* scope = FilePathLinkScope::maybeOf(*this);
  openMarkdownLink(linkDestinationOf(*pressed), scope ? &scope->callbacks() : nullptr, std::nullopt, nullptr);
  return true;
}

// From the inside out: column of texts, selection, scroll handoff content, scrolled window,
// handoff, outlined frame. The lines must be packed before the column is measured, because its
// natural height decides the minimum height of the scroller.
ToolTextBox::ToolTextBox(std::vector<Gtk::Widget*> lines, int maxHeight, const AppTheme& theme,
                         std::function<AppTheme()> themeSource)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL) {
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  for (auto* line : lines) column->pack_start(*line, Gtk::PACK_SHRINK);
  int contentHeight = 0, natural = 0;
  column->get_preferred_height(contentHeight, natural);
  // Kept so that TerminalBlock::showCommand() can exchange a line later.
  column_ = column;
  auto* selectable = Gtk::make_managed<SelectableBody>(*column, std::move(themeSource));
  auto* content = Gtk::make_managed<InnerScrollHandoffContent>(*selectable);
  scroller_ = Gtk::make_managed<Gtk::ScrolledWindow>();
  scroller_->set_policy(Gtk::POLICY_AUTOMATIC, Gtk::POLICY_AUTOMATIC);
  scroller_->set_propagate_natural_height(true);
  // The padding counts towards the limit: 320 leaves 320 - 16 = 304 for the content. The minimum
  // below is then 100 for a natural height of 100, 304 for 500 and 1 for 0, so it never exceeds
  // the maximum.
  const int cap = maxHeight - 2 * kBoxPadding;
  scroller_->set_max_content_height(cap);
  // A list around the box may give it only its minimum height.
  scroller_->set_min_content_height(std::min(std::max(natural, 1), cap));
  scroller_->add(*content);
  // GTK puts a viewport around content that cannot scroll by itself, and that viewport would draw
  // a border of its own.
  if (auto* viewport = dynamic_cast<Gtk::Viewport*>(scroller_->get_child())) viewport->set_shadow_type(Gtk::SHADOW_NONE);
  handoff_ = Gtk::make_managed<InnerScrollHandoff>(*scroller_);
  handoff_->set_margin_start(kBoxPadding);
  handoff_->set_margin_end(kBoxPadding);
  handoff_->set_margin_top(kBoxPadding);
  handoff_->set_margin_bottom(kBoxPadding);
  auto* frame = Gtk::make_managed<OutlinedClipBox>(kBoxRadius, boxColor(theme.colorScheme));
  frame->add(*handoff_);
  pack_start(*frame, Gtk::PACK_EXPAND_WIDGET);
  set_hexpand(true);
  inset(*this, {8, 8, 8});
  show_all();
}

ToolTextBox::~ToolTextBox() = default;

// Either text may be missing: no command view without a command, no output view for empty output.
// The gap above the output is needed only when both are there. The colours are those of the theme
// at this moment.
TerminalBlock::TerminalBlock(const std::optional<std::string>& command, std::string_view output,
                             std::function<void()> onTap, std::function<AppTheme()> theme)
    : onTap_(std::move(onTap)), theme_(std::move(theme)) {
  set_name("tool-terminal-block");
  set_visible_window(false);
  add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK);
  const AppTheme look = theme_();
  const TerminalLines lines = terminalLines(command, output);
  std::vector<Gtk::Widget*> views;
  if (lines.command) {
    // The plain command is kept because showCommand() styles it again for each query.
    commandText_ = *lines.command;
    command_ = Gtk::make_managed<ToolText>(
        terminalCommandText(commandText_, std::nullopt, look.colorScheme));
    views.push_back(command_);
  }
  if (!lines.output.empty()) {
    output_ = Gtk::make_managed<ToolText>(lines.output, 0.88, look.colorScheme);
    if (command_) output_->set_margin_top(4);
    views.push_back(output_);
  }
  box_ = Gtk::make_managed<ToolTextBox>(views, kTerminalMaxHeight, look, theme_);
  add(*box_);
  if (command_) watch(*command_);
  if (output_) watch(*output_);
  show_all();
}

TerminalBlock::~TerminalBlock() = default;

// The handlers return false, so selection and links in the text go on working beside the tap rule.
// They belong to this one view, and a replacement has to be watched again.
void TerminalBlock::watch(ToolText& text) {
  // Before the text's own handlers, which take the press for selection.
  text.signal_button_press_event().connect([this](GdkEventButton* event) { return pressed(event); }, false);
  text.signal_button_release_event().connect(
      [this, &text](GdkEventButton* event) { return released(event, &text); }, false);
  // Once the grab is lost the release may never come, so the pending press is forgotten.
  text.signal_grab_broken_event().connect(
      [this](GdkEventGrabBroken*) {
        tapRule_.pointerCancel();
        return false;
      },
      false);
}

// Root coordinates are the same for each widget, so a press on one text and a release over the
// block can be compared. The extra events of double and triple clicks are left out.
bool TerminalBlock::pressed(GdkEventButton* event) {
  if (event->type == GDK_BUTTON_PRESS) tapRule_.pointerDown(event->x_root, event->y_root, primaryAlone(*event));
  return false;
}

// `over` is the text that got the release, or null when it came to the block itself. A link is
// ruled out before the tap rule is asked, otherwise one click would open the link and close the
// card.
bool TerminalBlock::released(GdkEventButton* event, ToolText* over) {
  if (over && over->linkAt(event->x, event->y)) {
    // The link opens instead.
    tapRule_.pointerCancel();
    return false;
  }
  if (!tapRule_.pointerUp(event->x_root, event->y_root)) return false;
  if (auto* window = dynamic_cast<Gtk::Window*>(get_toplevel())) window->unset_focus();
  // The action may close the card and so remove this block: not from
  // inside its own event handler.
  Glib::signal_idle().connect_once([weak = weak_.weakRef(), tap = onTap_] {
    // The block may be gone by the time the idle handler runs, and the action may be absent.
    if (weak && tap) tap();
  });
  return false;
}

// Presses beside the texts, such as on the padding, arrive here. Returning true keeps them from
// the widgets around the block.
bool TerminalBlock::on_button_press_event(GdkEventButton* event) {
  pressed(event);
  return true;
}

bool TerminalBlock::on_button_release_event(GdkEventButton* event) {
  released(event, nullptr);
  return true;
}

void TerminalBlock::on_hierarchy_changed(Gtk::Widget* previousTopLevel) {
  Gtk::EventBox::on_hierarchy_changed(previousTopLevel);
  search_.placed(*this);
}

// Replaces the command view with one styled for the query. Removing the managed view destroys it
// together with its handlers, hence the new watch(). The new view is appended by pack_start() and
// has to move back above the output.
void TerminalBlock::showCommand(const std::optional<std::string>& query) {
  if (!command_) return;
  auto* column = box_->column();
  column->remove(*command_);
  command_ = Gtk::make_managed<ToolText>(terminalCommandText(commandText_, query, theme_().colorScheme));
  column->pack_start(*command_, Gtk::PACK_SHRINK);
  column->reorder_child(*command_, 0);
  watch(*command_);
  command_->show();
}

// White space at both ends is trimmed, so that blank lines there take no height in the box.
MonoSection::MonoSection(std::string_view text, std::function<AppTheme()> theme)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL) {
  set_name("tool-mono-section");
  const AppTheme look = theme();
  text_ = Gtk::make_managed<ToolText>(trimWhiteSpace(text), 0.85, look.colorScheme);
  pack_start(*Gtk::make_managed<ToolTextBox>(std::vector<Gtk::Widget*>{text_}, kMonoMaxHeight, look, theme),
             Gtk::PACK_EXPAND_WIDGET);
  show_all();
}

TodoList::TodoList(const std::vector<TodoItem>& todos, std::function<AppTheme()> theme)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 3) {
  set_name("tool-todo-list");
  const AppTheme look = theme();
  for (const auto& todo : todos) {
    const TodoRowLook row = todoRowLook(todo.status, look.colorScheme);
    auto* line = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
    auto* glyph = Gtk::make_managed<Gtk::Label>(kitIconText(row.glyph));
    silenceIconGlyph(*glyph);
    setLabelAttributes(*glyph, KitTextStyle{std::string(kitIconFontFamily), 15, 400, 0}, row.glyphColor);
    // Keeps the glyph beside the first line when the text wraps.
    glyph->set_valign(Gtk::ALIGN_START);
    auto* text = Gtk::make_managed<Gtk::Label>(todo.text);
    setLabelAttributes(*text, KitTextStyle{look.fontFamily, 12, 400, 1.35}, row.textColor);
    if (row.struck) {
      // The strike is added to the attributes already set. A fresh list would replace the font and
      // colour given just above.
      auto attributes = text->get_attributes();
      auto strike = Pango::Attribute::create_attr_strikethrough(true);
      attributes.insert(strike);
      text->set_attributes(attributes);
    }
    // The label fills the rest of the row, and its text would otherwise be centred in it.
    text->set_xalign(0);
    text->set_line_wrap(true);
    // A single word wider than the row, such as a long path, breaks between characters and does
    // not widen the card.
    text->set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
    line->pack_start(*glyph, Gtk::PACK_SHRINK);
    line->pack_start(*text, Gtk::PACK_EXPAND_WIDGET);
    pack_start(*line, Gtk::PACK_SHRINK);
  }
  show_all();
}

// Without a block the body stays an empty box. A piece that yields no view is skipped, and the
// outer margins are set here, not by the pieces.
ExpandedBody::ExpandedBody(ProviderContainer& container, ToolCardBodyInputs inputs, std::function<AppTheme()> theme)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), container_(container), inputs_(std::move(inputs)), theme_(std::move(theme)) {
  set_name("tool-card-body");
  set_halign(Gtk::ALIGN_FILL);
  set_hexpand(true);
  if (!inputs_.block) return;
  pieces_ = toolCardBodyPieces(*inputs_.block, inputs_.cacheKey);
  for (const ToolBodyPiece piece : pieces_) {
    Gtk::Widget* view = pieceView(piece);
    if (!view) continue;
    inset(*view, toolBodyPieceInsets(piece));
    pack_start(*view, Gtk::PACK_SHRINK);
  }
  show_all();
}

ExpandedBody::~ExpandedBody() = default;

// Apart from the terminal and the host image, which accept missing values, the cases read their
// optional fields without a check. toolCardBodyPieces() must therefore list a piece only when the
// block has its data.
Gtk::Widget* ExpandedBody::pieceView(ToolBodyPiece piece) {
  const ToolCallBlock& block = *inputs_.block;
  switch (piece) {
    case ToolBodyPiece::terminal:
      // value_or() gives a temporary that lives until the constructor returns, so TerminalBlock
      // must copy what it wants to keep of the output.
      return Gtk::make_managed<TerminalBlock>(block.command, block.output.value_or(""), inputs_.close, theme_);
    case ToolBodyPiece::hostImage:
      return Gtk::make_managed<ImagePreviewTile>(container_, inputs_.hostId, block.filePath.value_or(""), theme_,
                                                 inputs_.l10n);
    // The diff is handed the theme as it is now, where the other pieces get the function that
    // supplies it.
    case ToolBodyPiece::diff:
      return Gtk::make_managed<DiffView>(*block.diffUnified, theme_(), kDiffMaxHeight);
    case ToolBodyPiece::todoList:
      return Gtk::make_managed<TodoList>(*block.todos, theme_);
    case ToolBodyPiece::question: {
      QuestionCardInputs question;
      question.questions = *block.questions;
      // Fixed at this moment: a later status reaches the question through a new body, which
      // ToolCard::setInputs() brings about.
      question.running = block.status == ToolStatus::running;
      question.hostId = inputs_.hostId;
      question.session = inputs_.session;
      question.blockId = block.id;
      question.onUserAnswer = inputs_.onUserAnswer;
      return Gtk::make_managed<QuestionCard>(container_, std::move(question), theme_, inputs_.l10n);
    }
    case ToolBodyPiece::plan: {
      ChatMarkdownInputs markdown;
      markdown.text = *block.resultSummary;
      markdown.density = MarkdownDensity::chat;
      auto* view = Gtk::make_managed<ChatMarkdown>(std::move(markdown), theme_, inputs_.l10n);
      auto* selectable = Gtk::make_managed<SelectableBody>(*view, theme_);
      selectable->set_name("tool-plan");
      return selectable;
    }
    case ToolBodyPiece::inlineImages:
      return Gtk::make_managed<InlineImagesTile>(container_, *inlineImagesTileKey(block, inputs_.cacheKey), theme_,
                                                 inputs_.l10n);
    case ToolBodyPiece::output:
      return Gtk::make_managed<MonoSection>(*block.output, theme_);
    case ToolBodyPiece::resultSummary:
      return Gtk::make_managed<MonoSection>(*block.resultSummary, theme_);
    case ToolBodyPiece::inputSummary:
      return Gtk::make_managed<MonoSection>(*block.inputSummary, theme_);
  }
  // Reached only by a value that no case covers. The constructor leaves such a piece out.
  return nullptr;
}

}  // namespace vessa::ui
