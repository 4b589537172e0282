#pragma once

// The markdown source editor's benchmark text: the recorded replies beside
// the checkout, in their order and over again, cut to the longest text the
// editor highlights (200,000 UTF-16 units).

#include <string>

#include "core/text/utf16.h"
#include "source_dir.h"
#include "state/markdown_editor/markdown_highlight.h"
#include "support/fixture_chat_texts.h"

namespace vessa::markdown_editor_bench {

// Empty when the fixtures are missing.
inline const std::u16string& recordedRepliesDocument() {
  static const std::u16string document = [] {
    const auto texts =
        test::fixtureChatTexts((transcript_bench::sourceDir() / "../shared/fixtures/transcripts").string());
    std::string sample;
    for (const auto& entry : texts) {
      if (!entry.fromUser) sample += entry.text + "\n\n";
    }
    const std::u16string units = toUtf16(sample);
    std::u16string text;
    while (!units.empty() && text.size() < kMarkdownHighlightLimit) text += units;
    if (text.size() > kMarkdownHighlightLimit) text.resize(kMarkdownHighlightLimit);
    // A pair cut in two would leave a lone surrogate.
    if (!text.empty() && text.back() >= 0xD800 && text.back() <= 0xDBFF) text.back() = u' ';
    return text;
  }();
  return document;
}

}  // namespace vessa::markdown_editor_bench
