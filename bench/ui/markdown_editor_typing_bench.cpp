// Typing into the markdown source editor's text under Xvfb: a 200,000-unit
// document of recorded replies in a source view without a language, its
// highlighting tagged again on every change as the editor does, and keys
// typed into a paragraph in its middle: a Backspace, then a character, so
// the text stays within the highlighting's limit. Per key, read from the
// window's frame clock: the main thread's work from the key to the end of
// the frame that painted it (goal 16 ms), and the time to that frame. The
// anchor, in the same run, is the same text in the same view with no
// highlighting. A third run types a character, then a Backspace, so every
// key crosses the limit and the whole text changes its tags.

#include <benchmark/benchmark.h>
#include <gdk/gdkkeysyms.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/textview.h>
#include <gtkmm/window.h>
#include <gtksourceview/gtksource.h>

#include <memory>
#include <string>

#include "key_typing.h"
#include "markdown_editor_text.h"
#include "ui/markdown_editor/markdown_highlight_tags.h"

namespace vessa {
namespace {

constexpr int kTypedKeys = 200;
// Each of these keys has the text view lay out the whole text again.
constexpr int kKeysAcrossLimit = 20;

// The offset of a paragraph line near the document's middle, in characters.
int middleParagraphOffset(const Glib::RefPtr<Gtk::TextBuffer>& buffer) {
  for (int line = buffer->get_line_count() / 2; line < buffer->get_line_count(); ++line) {
    const auto start = buffer->get_iter_at_line(line);
    auto end = start;
    end.forward_to_line_end();
    const Glib::ustring text = start.get_text(end);
    if (text.size() > 40 && g_unichar_isalpha(text[0])) return start.get_offset() + 10;
  }
  return buffer->get_char_count() / 2;
}

enum class Keys { withinLimit, acrossLimit };

void typeIntoDocument(benchmark::State& state, bool highlighted, Keys keys) {
  if (!displayReady()) return state.SkipWithError("no display");
  const std::u16string& document = markdown_editor_bench::recordedRepliesDocument();
  if (document.empty()) return state.SkipWithError("no recorded transcripts beside the checkout");
  for (auto _ : state) {
    Gtk::Window window;
    window.set_default_size(900, 700);
    auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
    auto* view = Gtk::manage(Glib::wrap(GTK_TEXT_VIEW(gtk_source_view_new())));
    view->set_wrap_mode(Gtk::WRAP_WORD_CHAR);
    scroller->add(*view);
    window.add(*scroller);
    auto buffer = view->get_buffer();
    buffer->set_text(fromUtf16(document));
    std::unique_ptr<ui::MarkdownHighlightTags> tags;
    if (highlighted) {
      tags = std::make_unique<ui::MarkdownHighlightTags>(buffer, benchLightTheme);
      buffer->signal_changed().connect([&] { tags->retag(); });
    }
    const int at = middleParagraphOffset(buffer);
    buffer->place_cursor(buffer->get_iter_at_offset(at));
    window.show_all();
    pumpUntil([&] { return view->get_mapped(); });
    view->grab_focus();
    view->scroll_to(buffer->get_insert());
    // Let the view finish laying out the text before the first key.
    for (int frame = 0; frame < 30; ++frame) g_main_context_iteration(nullptr, FALSE);
    const auto character = typeCharactersOf("ab *c* d ");
    const int deleteFirst = keys == Keys::withinLimit ? 0 : 1;
    const int count = keys == Keys::withinLimit ? kTypedKeys : kKeysAcrossLimit;
    const TypingRun run = typeKeys(window, count, [&](Gtk::Window& shown, int index) {
      if (index % 2 == deleteFirst) {
        sendKey(shown, GDK_KEY_BackSpace);
      } else {
        character(shown, index / 2);
      }
    });
    report(state, run);
    state.counters["units"] = static_cast<double>(toUtf16(buffer->get_text().raw()).size());
  }
}

void BM_TypingIntoHighlightedMarkdownSource(benchmark::State& state) {
  typeIntoDocument(state, true, Keys::withinLimit);
}
BENCHMARK(BM_TypingIntoHighlightedMarkdownSource)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_TypingIntoUntaggedMarkdownSource(benchmark::State& state) {
  typeIntoDocument(state, false, Keys::withinLimit);
}
BENCHMARK(BM_TypingIntoUntaggedMarkdownSource)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_TypingAcrossTheHighlightLimit(benchmark::State& state) { typeIntoDocument(state, true, Keys::acrossLimit); }
BENCHMARK(BM_TypingAcrossTheHighlightLimit)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vessa
