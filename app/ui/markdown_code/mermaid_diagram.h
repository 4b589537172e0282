#pragma once

#include <gtkmm/box.h>

#include <functional>
#include <memory>
#include <string>

#include "state/markdown/markdown_text_style.h"

namespace vessa::ui {

class CodeTextView;

// A diagram block in the chat. No engine draws diagrams here, so loading
// falls back at once to the source as one unwrapped text in `style`; until
// then it holds the height the diagram is estimated to take. Opening the
// diagram is the caller's (`onOpen` is not called by the view itself).
class MermaidDiagram : public Gtk::Box {
 public:
  MermaidDiagram(std::string source, MarkdownTextStyle style, bool dark, std::function<void()> onOpen);
  ~MermaidDiagram() override;

  // Loads again when the source or the dark flag changes.
  void update(std::string source, bool dark);
  bool fallback() const { return fallback_; }
  bool dark() const { return dark_; }
  int loads() const { return loads_; }
  CodeTextView* sourceText() const { return text_.get(); }
  const std::function<void()>& onOpen() const { return onOpen_; }

 private:
  void load();

  std::string source_;
  MarkdownTextStyle style_;
  bool dark_ = false;
  std::function<void()> onOpen_;
  bool fallback_ = false;
  int loads_ = 0;
  std::unique_ptr<CodeTextView> text_;
};

}  // namespace vessa::ui
