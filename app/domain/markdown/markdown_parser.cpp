/*
 * Turns markdown source into nodes in three steps: the source is prepared with marks, cmark-gfm
 * parses it with an added inline math extension, and the converter walks the result. The math
 * matcher runs inside cmark-gfm's inline pass and leaves specially marked code nodes, which the
 * converter tells apart by their user data. The prepared source stays alive through the
 * conversion, because the converter needs it to restore marks and look up source lines.
 */
#include "domain/markdown/markdown_parser.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>
// cmark_node_mem: the parse's allocator for the nodes the matcher makes.
#include <cmark-gfm/node.h>

#include <cstdint>
#include <memory>
#include <string>

#include "core/text/utf16.h"
#include "domain/markdown/cmark_owned.h"
#include "domain/markdown/markdown_source_marks.h"
#include "domain/markdown/markdown_tree_converter.h"
#include "domain/markdown/math_syntax.h"

namespace vessa {

namespace {

using markdown_marks::kOpenMark;
using markdown_marks::utf16Units;

cmark_node* makeMathNode(cmark_node* parent, const std::string& tex) {
  // Made with the parent's allocator, so the node is freed with the rest of the tree by the same
  // allocator.
  cmark_node* node = cmark_node_new_with_mem(CMARK_NODE_CODE, cmark_node_mem(parent));
  cmark_node_set_literal(node, tex.c_str());
  // The address alone is the mark: without it the converter would take the formula for ordinary
  // inline code.
  cmark_node_set_user_data(node, const_cast<void*>(markdown_marks::inlineMathNodeMark()));
  return node;
}

// Returning null declines the match and leaves the character to the parser; a match must also move
// the parser's offset past the closer, or the formula would be read again as text.
cmark_node* matchInlineMath(cmark_syntax_extension*, cmark_parser*, cmark_node* parent, unsigned char character,
                            cmark_inline_parser* inlineParser) {
  const cmark_chunk* chunk = cmark_inline_parser_get_chunk(inlineParser);
  const std::string_view text(reinterpret_cast<const char*>(chunk->data), static_cast<std::size_t>(chunk->len));
  const auto offset = static_cast<std::size_t>(cmark_inline_parser_get_offset(inlineParser));
  if (offset >= text.size()) return nullptr;

  if (character == static_cast<unsigned char>(kOpenMark)) {
    if (offset + 1 >= text.size() || text[offset + 1] != '(') return nullptr;
    const std::size_t close = text.find(std::string_view("\x02)", 2), offset + 2);
    if (close == std::string_view::npos) return nullptr;
    // For mark, "(", "a", mark, ")" at offset 0, close is 3, the TeX is the one byte at 2, and
    // parsing goes on at 5.
    cmark_node* node = makeMathNode(parent, std::string(text.substr(offset + 2, close - offset - 2)));
    cmark_inline_parser_set_offset(inlineParser, static_cast<int>(close + 2));
    return node;
  }

  // Only the first dollar after the opener may close it, so the rules need
  // the text from the backslashes and character before the opener to the
  // character after that dollar.
  const std::size_t closer = text.find('$', offset + 1);
  if (closer == std::string_view::npos) return nullptr;
  std::size_t windowStart = offset;
  while (windowStart > 0 && text[windowStart - 1] == '\\') --windowStart;
  // Steps back one whole character, continuation bytes included, so that the window does not begin
  // in the middle of a UTF-8 sequence.
  if (windowStart > 0) {
    --windowStart;
    while (windowStart > 0 && (static_cast<unsigned char>(text[windowStart]) & 0xC0) == 0x80) --windowStart;
  }
  std::size_t windowEnd = closer + 1;
  if (windowEnd < text.size()) {
    ++windowEnd;
    while (windowEnd < text.size() && (static_cast<unsigned char>(text[windowEnd]) & 0xC0) == 0x80) ++windowEnd;
  }
  const std::u16string window = toUtf16(text.substr(windowStart, windowEnd - windowStart));
  // The math rules index UTF-16 units, not bytes: in "é$x$" the opener is at byte 2 but at unit 1.
  const std::size_t opener = utf16Units(text.substr(windowStart, offset - windowStart));
  const auto span = inlineMathAt(window, opener);
  if (!span) return nullptr;
  cmark_node* node = makeMathNode(parent, fromUtf16(span->tex));
  cmark_inline_parser_set_offset(inlineParser, static_cast<int>(closer + 1));
  return node;
}

cmark_syntax_extension* inlineMathExtension() {
  // Built on first use and shared by later parses.
  static cmark_syntax_extension* const extension = [] {
    cmark_syntax_extension* made = cmark_syntax_extension_new("vessa_math");
    cmark_llist* characters = nullptr;
    cmark_mem* memory = cmark_get_default_mem_allocator();
    // The list carries the character values themselves in its pointer slots, so there is nothing
    // behind them to free.
    characters = cmark_llist_append(memory, characters, reinterpret_cast<void*>(static_cast<std::uintptr_t>('$')));
    characters = cmark_llist_append(memory, characters, reinterpret_cast<void*>(static_cast<std::uintptr_t>(kOpenMark)));
    cmark_syntax_extension_set_special_inline_chars(made, characters);
    cmark_syntax_extension_set_match_inline_func(made, matchInlineMath);
    return made;
  }();
  return extension;
}

CmarkNodePtr parseWithCmark(const std::string& text) {
  static const bool registered = [] {
    cmark_gfm_core_extensions_ensure_registered();
    return true;
  }();
  (void)registered;
  // With the double tilde option "~~a~~" is struck through while "~a~" stays text.
  const int options = CMARK_OPT_SOURCEPOS | CMARK_OPT_FOOTNOTES | CMARK_OPT_STRIKETHROUGH_DOUBLE_TILDE;
  const CmarkParserPtr parser(cmark_parser_new(options));
  for (const char* name : {"table", "autolink", "tasklist", "strikethrough"}) {
    // A name that is not registered is skipped, and its syntax then stays plain text.
    if (cmark_syntax_extension* extension = cmark_find_syntax_extension(name)) {
      cmark_parser_attach_syntax_extension(parser.get(), extension);
    }
  }
  cmark_parser_attach_syntax_extension(parser.get(), inlineMathExtension());
  cmark_parser_feed(parser.get(), text.data(), text.size());
  return CmarkNodePtr(cmark_parser_finish(parser.get()));
}

}  // namespace

std::vector<MarkdownNode> parseMarkdown(std::string_view source, const ChatMarkdownExtensionSet& set,
                                        const std::vector<const MarkdownInlineSyntax*>& extraSyntaxes) {
  // The converter dereferences the anchors, so a set without them is replaced by a fresh one that
  // keeps just its document mode.
  const ChatMarkdownExtensionSet own =
      set.anchors ? ChatMarkdownExtensionSet{} : buildChatMarkdownExtensionSet(nullptr, set.documentMode);
  const ChatMarkdownExtensionSet& used = set.anchors ? set : own;
  const markdown_marks::PreparedSource prepared = markdown_marks::prepareMarkdownSource(source, used.documentMode);
  const auto document = parseWithCmark(prepared.text);
  if (!document) return {};
  return convertMarkdownTree(document.get(), prepared, used, extraSyntaxes);
}

}  // namespace vessa
