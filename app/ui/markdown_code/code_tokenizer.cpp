/*
 * Turns source code into scope tokens with byte ranges by letting GtkSourceView highlight an
 * offscreen buffer and reading the result back from its text tags. A private style scheme gives
 * each mapped style a colour that encodes its index, and scopeOfTag decodes that colour into a
 * scope. tokenizeCode then walks from one tag change to the next and converts the buffer's
 * character offsets into byte offsets. The scheme, the language holders and the token cache are
 * function statics, made on first use and kept afterwards.
 */
#include "ui/markdown_code/code_tokenizer.h"

#include <glib/gstdio.h>
#include <gtksourceview/gtksource.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/memory/c_handle.h"
#include "core/memory/gobject_ptr.h"
#include "core/base/log.h"
#include "ui/kit/gdk_owned.h"

namespace vessa::ui {

namespace {

using TagListPtr = std::unique_ptr<GSList, ReleaseWith<g_slist_free>>;

// Style ids are anonymous in the buffer, so a private style map paints each
// mapped style in a colour that names its index; the tag's colour reads back
// the style.
constexpr unsigned indexColorBase = 0x10000;

// Index 10 gives 0x10000 + 10, written "#01000a": seven characters and the terminator, which just
// fill the buffer.
std::string indexColor(std::size_t index) {
  char text[8];
  std::snprintf(text, sizeof text, "#%06x", static_cast<unsigned>(indexColorBase + index));
  return text;
}

GtkSourceStyleScheme* scopeStyleScheme() {
  // Runs once; a null result is kept too, and tokenizeCode then returns none on each call.
  static GtkSourceStyleScheme* scheme = [] () -> GtkSourceStyleScheme* {
    GlibString folder(g_dir_make_tmp("vessa-code-styles-XXXXXX", nullptr));
    if (folder == nullptr) return nullptr;
    const std::string dir = folder.get();
    const std::string file = dir + "/vessa-scopes.xml";
    {
      // The inner scope closes the stream, so the whole file is on disk before the manager reads
      // it.
      std::ofstream out(file);
      out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
             "<style-scheme id=\"vessa-scopes\" name=\"Vessa scopes\" version=\"1.0\">\n";
      const auto& ids = mappedCodeStyleIds();
      for (std::size_t i = 0; i < ids.size(); ++i) {
        // The position in mappedCodeStyleIds() is the key that scopeOfTag looks up, so both must
        // see the list in the same order.
        out << "  <style name=\"" << ids[i] << "\" foreground=\"" << indexColor(i) << "\"/>\n";
      }
      out << "</style-scheme>\n";
    }
    auto* manager = gtk_source_style_scheme_manager_new();
    const gchar* path[] = {dir.c_str(), nullptr};
    gtk_source_style_scheme_manager_set_search_path(manager, const_cast<gchar**>(path));
    // Parsed here, so the files can go at once; the manager stays with it.
    GtkSourceStyleScheme* loaded = gtk_source_style_scheme_manager_get_scheme(manager, "vessa-scopes");
    g_remove(file.c_str());
    g_rmdir(dir.c_str());
    if (loaded == nullptr) logFailure("code highlighting", "load the scope style map", "no scheme");
    return loaded;
  }();
  return scheme;
}

std::optional<std::string_view> scopeOfTag(GtkTextTag* tag) {
  gboolean set = FALSE;
  GdkRGBA* handedOut = nullptr;
  g_object_get(tag, "foreground-set", &set, "foreground-rgba", &handedOut, nullptr);
  // g_object_get hands out a copy of the colour that the caller must free.
  const GdkRgbaPtr color(handedOut);
  if (!set || color == nullptr) return std::nullopt;
  // Adding 0.5 rounds back to the byte that was written: blue 10/255 comes back as 10, so
  // "#01000a" decodes to index 10.
  auto channel = [](double value) { return static_cast<unsigned>(value * 255 + 0.5); };
  const unsigned rgb = channel(color->red) << 16 | channel(color->green) << 8 | channel(color->blue);
  const auto& ids = mappedCodeStyleIds();
  // A colour outside the index range does not stand for a mapped style, and the subtraction must
  // not run below zero.
  if (rgb < indexColorBase || rgb - indexColorBase >= ids.size()) return std::nullopt;
  return codeScopeForStyle(ids[rgb - indexColorBase]);
}

// A language's parsed definition lives only while some buffer uses it: one
// idle buffer per language keeps it, or every block would read and validate
// the language file again (most of a block's cost).
void keepDefinitionLoaded(GtkSourceLanguage* language) {
  static std::unordered_map<GtkSourceLanguage*, GObjectPtr<GtkSourceBuffer>> holders;
  // The lookup inserts an empty pointer for a new language, so the buffer is created just once for
  // each.
  auto& holder = holders[language];
  if (!holder) holder.reset(gtk_source_buffer_new_with_language(language));
}

}  // namespace

std::optional<CodeTokens> tokenizeCode(std::string_view engineLanguage, std::string_view code) {
  // GtkTextBuffer accepts only valid UTF-8, and the byte table below relies on it too.
  if (!g_utf8_validate(code.data(), static_cast<gssize>(code.size()), nullptr)) return std::nullopt;
  auto* languages = gtk_source_language_manager_get_default();
  GtkSourceLanguage* language = gtk_source_language_manager_get_language(languages, std::string(engineLanguage).c_str());
  auto* scheme = scopeStyleScheme();
  if (language == nullptr || scheme == nullptr) return std::nullopt;
  keepDefinitionLoaded(language);
  GObjectPtr<GtkSourceBuffer> buffer(gtk_source_buffer_new_with_language(language));
  gtk_source_buffer_set_style_scheme(buffer.get(), scheme);
  gtk_source_buffer_set_highlight_syntax(buffer.get(), TRUE);
  auto* text = GTK_TEXT_BUFFER(buffer.get());
  gtk_text_buffer_set_text(text, code.data(), static_cast<int>(code.size()));
  GtkTextIter start, end;
  gtk_text_buffer_get_bounds(text, &start, &end);
  // Highlighting normally runs later from the main loop; this forces it now, so the tags exist
  // before the walk.
  gtk_source_buffer_ensure_highlight(buffer.get(), &start, &end);

  // Byte offset of every character, the buffer counting in characters.
  std::vector<std::size_t> byteOfChar;
  byteOfChar.reserve(code.size() + 1);
  for (std::size_t i = 0; i < code.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a character. For "aéb" the table is 0, 1, 3 and, with
    // the end added, 4, so characters 1 to 2 are bytes 1 to 3.
    if ((static_cast<unsigned char>(code[i]) & 0xC0) != 0x80) byteOfChar.push_back(i);
  }
  // The extra entry lets a range that ends at the end of the text find its byte.
  byteOfChar.push_back(code.size());

  CodeTokens tokens;
  GtkTextIter at = start;
  while (!gtk_text_iter_is_end(&at)) {
    GtkTextIter next = at;
    // With no further toggle this moves to the end of the buffer, so the last stretch is covered
    // as well.
    gtk_text_iter_forward_to_tag_toggle(&next, nullptr);
    // Sorted by priority: the innermost context is the last with a scope.
    std::optional<std::string_view> scope;
    // The list cells belong to the caller but the tags do not, so only the list is freed.
    const TagListPtr tags(gtk_text_iter_get_tags(&at));
    for (GSList* item = tags.get(); item != nullptr; item = item->next) {
      if (auto found = scopeOfTag(GTK_TEXT_TAG(item->data))) scope = found;
    }
    const auto from = static_cast<std::size_t>(gtk_text_iter_get_offset(&at));
    const auto to = static_cast<std::size_t>(gtk_text_iter_get_offset(&next));
    if (scope && to > from && to < byteOfChar.size()) {
      const auto startByte = byteOfChar[from], endByte = byteOfChar[to];
      // Toggles of unmapped tags can split a stretch of one scope; touching pieces are joined, so
      // 0-3 and 3-5 of the same scope become 0-5.
      if (!tokens.tokens.empty() && tokens.tokens.back().end == startByte && tokens.tokens.back().scope == *scope) {
        tokens.tokens.back().end = endByte;
      } else {
        tokens.tokens.push_back(CodeToken{startByte, endByte, std::string(*scope)});
      }
    }
    // Guards against an endless loop should the iterator not advance.
    if (to <= from) break;
    at = next;
  }
  return tokens;
}

CodeTokenCache& codeHighlighter() {
  static CodeTokenCache cache(tokenizeCode);
  return cache;
}

}  // namespace vessa::ui
