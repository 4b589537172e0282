#pragma once

#include <gtkmm/box.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/label.h>

#include <memory>
#include <optional>
#include <string>

#include "core/async/task.h"
#include "core/memory/weak_ref.h"
#include "l10n/l10n_context.h"
#include "state/markdown/markdown_render_document.h"
#include "theme/app_theme.h"
#include "ui/kit/sideways_scroller.h"
#include "ui/markdown_body/markdown_block_views.h"

namespace vessa::ui {

class AppActionButton;
class CodeTextView;
class MermaidDiagram;

// A fenced code block: a full-width box in the code background with a
// header (the language, "Expand diagram" for diagrams, "Copy code") over
// the code, highlighted when it can be, never wrapped and scrolled sideways.
// A diagram block shows its diagram view instead of the code.
class CodeBlockView : public Gtk::EventBox {
 public:
  CodeBlockView(std::string code, std::optional<std::string> language, MarkdownTextStyle codeStyle, AppTheme theme,
                L10nContext l10n);
  ~CodeBlockView() override;

  const std::string& code() const;
  // None without a language.
  Gtk::Label* languageLabel() const { return language_.get(); }
  AppActionButton& copyButton() const { return *copy_; }
  AppActionButton* expandButton() const { return expand_.get(); }
  CodeTextView* codeText() const { return text_.get(); }
  MermaidDiagram* diagram() const { return diagram_.get(); }
  // Whether the code is drawn with syntax colours.
  bool highlighted() const { return highlighted_; }

  // Puts the code on the clipboard and confirms with "Copied" in the
  // window's snack bar.
  void copyCode();
  // Opens the diagram's standalone document in an overlay titled "Diagram".
  Task<void> showMermaid();

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  std::string code_;
  std::optional<std::string> languageName_;
  MarkdownTextStyle codeStyle_;
  AppTheme theme_;
  L10nContext l10n_;
  bool highlighted_ = false;
  Gtk::Box column_{Gtk::ORIENTATION_VERTICAL};
  Gtk::Box header_{Gtk::ORIENTATION_HORIZONTAL};
  SidewaysScroller scroll_;
  std::unique_ptr<Gtk::Label> language_;
  std::unique_ptr<Gtk::Box> spacer_;
  std::unique_ptr<AppActionButton> expand_;
  std::unique_ptr<AppActionButton> copy_;
  std::unique_ptr<CodeTextView> text_;
  std::unique_ptr<MermaidDiagram> diagram_;
  WeakRefFactory<CodeBlockView> weak_{this};
};

// The "pre" builder: the block's code without its trailing white space, its
// language, in the code style of the chat sheet built without a body style.
// Takes the block's code.
Gtk::Widget* buildCodeBlockView(MarkdownRenderBlock& block, const MarkdownBlockViewContext& context);

}  // namespace vessa::ui
