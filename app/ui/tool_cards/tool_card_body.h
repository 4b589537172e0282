#pragma once

#include <gtkmm/box.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/scrolledwindow.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/providers/listenable.h"
#include "core/providers/provider_container.h"
#include "core/memory/weak_ref.h"
#include "domain/chat/chat_models.h"
#include "domain/discovery/agent_session_ref.h"
#include "domain/observation/agent_prompt_detect.h"
#include "l10n/l10n_context.h"
#include "state/tool_cards/tool_card_body_model.h"
#include "theme/app_theme.h"
#include "ui/markdown/search_highlight_scope_box.h"
#include "ui/markdown_code/code_text_view.h"

namespace vessa::ui {

class InnerScrollHandoff;
class InnerScrollHandoffContent;
class SelectableBody;

struct ToolCardBodyInputs {
  std::shared_ptr<const ToolCallBlock> block;
  // Closes the card the body belongs to.
  std::function<void()> close;
  std::string hostId;
  std::optional<std::string> cacheKey;
  std::optional<AgentSessionRef> session;
  std::function<void(const AgentPromptMenu&)> onUserAnswer;
  L10nContext l10n;
};

// Tool text painted a line at a time (lines never wrap, the box scrolls
// sideways), so an output of any length opens at once; its file paths and
// task ids open through the nearest FilePathLinkScope on a click.
class ToolText : public CodeTextView {
 public:
  explicit ToolText(MarkdownRichText text);
  // Output or a section at on-surface `alpha`; a long one shows as plain
  // text until a worker has found its links.
  ToolText(std::string_view text, double alpha, const ColorScheme& scheme);
  ~ToolText() override;
  // Whether the links are in place.
  bool linked() const { return linked_; }
  void linksFound(MarkdownRichText linked);
  // The link target under a point of the view, if any.
  std::optional<std::string> linkAt(double x, double y);

 protected:
  bool on_button_press_event(GdkEventButton* event) override;
  bool on_button_release_event(GdkEventButton* event) override;

 private:
  std::optional<std::string> pressedLink_;
  bool linked_ = true;
  WeakRefFactory<ToolText> weak_{this};
};

// The rounded box the terminal block and monospace sections share: padded
// text in a scroller of at most `maxHeight`, whose wheel gestures go back to
// the timeline at its ends, selectable as one document.
class ToolTextBox : public Gtk::Box {
 public:
  ToolTextBox(std::vector<Gtk::Widget*> lines, int maxHeight, const AppTheme& theme,
              std::function<AppTheme()> themeSource);
  ~ToolTextBox() override;
  Gtk::ScrolledWindow& scroller() { return *scroller_; }
  Gtk::Box* column() { return column_; }

 private:
  Gtk::Box* column_ = nullptr;
  Gtk::ScrolledWindow* scroller_ = nullptr;
  InnerScrollHandoff* handoff_ = nullptr;
};

// A shell call: "$ " and the command, its output below, at most 320 high.
// A click that neither selects nor scrolls runs the tap action. The command
// marks the hits of the nearest search highlight scope's query.
class TerminalBlock : public Gtk::EventBox {
 public:
  TerminalBlock(const std::optional<std::string>& command, std::string_view output, std::function<void()> onTap,
                std::function<AppTheme()> theme);
  ~TerminalBlock() override;

  ToolText* commandLine() { return command_; }
  ToolText* outputText() { return output_; }
  ToolTextBox& box() { return *box_; }

 protected:
  bool on_button_press_event(GdkEventButton* event) override;
  bool on_button_release_event(GdkEventButton* event) override;
  void on_hierarchy_changed(Gtk::Widget* previousTopLevel) override;

 private:
  void watch(ToolText& text);
  bool pressed(GdkEventButton* event);
  bool released(GdkEventButton* event, ToolText* over);
  void showCommand(const std::optional<std::string>& query);

  std::function<void()> onTap_;
  std::function<AppTheme()> theme_;
  std::string commandText_;
  SearchHighlightWatch search_{[this](const std::optional<std::string>& query) { showCommand(query); }};
  TerminalTapRule tapRule_;
  ToolText* command_ = nullptr;
  ToolText* output_ = nullptr;
  ToolTextBox* box_ = nullptr;
  WeakRefFactory<TerminalBlock> weak_{this};
};

// Remaining output or a summary, trimmed, at most 280 high.
class MonoSection : public Gtk::Box {
 public:
  MonoSection(std::string_view text, std::function<AppTheme()> theme);
  ToolText& text() { return *text_; }

 private:
  ToolText* text_ = nullptr;
};

// One row per to-do: its status glyph and text.
class TodoList : public Gtk::Box {
 public:
  TodoList(const std::vector<TodoItem>& todos, std::function<AppTheme()> theme);
};

// What an open tool card shows above its header row: the pieces for the
// call's kind (terminal block, diff, to-dos, question, plan, images) and the
// remaining output and summaries.
class ExpandedBody : public Gtk::Box {
 public:
  ExpandedBody(ProviderContainer& container, ToolCardBodyInputs inputs, std::function<AppTheme()> theme);
  ~ExpandedBody() override;

  const std::vector<ToolBodyPiece>& pieces() const { return pieces_; }

 private:
  Gtk::Widget* pieceView(ToolBodyPiece piece);

  ProviderContainer& container_;
  ToolCardBodyInputs inputs_;
  std::function<AppTheme()> theme_;
  std::vector<ToolBodyPiece> pieces_;
};

}  // namespace vessa::ui
