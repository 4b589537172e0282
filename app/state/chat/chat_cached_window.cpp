/*
 * Cuts windows of transcript text out of the raw store, working with absolute byte offsets whose
 * end is exclusive. cachedAnchoredWindow takes the tail of the store, parseAdaptiveChatWindow
 * widens a fetched window until it has something to show, and LiveChatWindowText extends a window
 * already read, through lineAlignedText. Offsets are always counted on the raw bytes, before
 * decoding, because removing Grok payloads changes the length of the text.
 */
#include "state/chat/chat_cached_window.h"

#include <algorithm>

#include "core/text/text_trim.h"
#include "core/text/utf8.h"
#include "data/chat/raw_transcript_store.h"
#include "domain/chat/grok/grok_image_sanitizer.h"

namespace vessa {
namespace {

constexpr std::int64_t kLineSearchStepBytes = 524288;

// An empty block list counts as nothing to show, just like one made of turn boundaries only.
bool showsSomething(const ChatSessionData& data) {
  return std::any_of(data.blocks->begin(), data.blocks->end(),
                     [](const auto& block) { return block->type() != ChatBlockType::turnBoundary; });
}

std::string decodeWindowText(std::string_view bytes, bool isGrok) {
  std::string text = decodeUtf8Lenient(bytes);
  return isGrok ? sanitizeGrokImagePayloads(std::move(text)) : text;
}

}  // namespace

Task<std::optional<AdaptiveChatWindow>> parseAdaptiveChatWindow(AgentKind agent, SessionFetch fetch,
                                                               ChatContentParse parse, ChatWindowFetchMore fetchMore) {
  // The newest window that parsed. It is the answer when a wider fetch fails or comes back blank;
  // a blank first fetch therefore returns none.
  std::optional<AdaptiveChatWindow> last;
  std::int64_t windowBytes = kChatFirstWindowBytes;
  while (true) {
    if (trimWhiteSpace(fetch.content).empty()) co_return last;
    std::optional<ChatSessionData> data;
    // A wider request can return the same content, and the earlier parse is then reused instead of
    // being run again.
    if (last && last->fetch.content == fetch.content) {
      data = last->data;
    } else {
      data = co_await parse(agent, fetch.content, fetch.truncatedHead);
    }
    last = AdaptiveChatWindow{std::move(*data), std::move(fetch), windowBytes};
    // Widening stops once something shows, the head is no longer cut or the cap is reached. From
    // 524288 bytes, five doublings reach 16777216, so at most six windows are looked at.
    if (showsSomething(last->data) || !last->data.truncatedHead || windowBytes >= kChatMaxWindowBytes) co_return last;
    windowBytes = std::min(windowBytes * 2, kChatMaxWindowBytes);
    auto more = co_await fetchMore(windowBytes);
    if (!more) co_return last;
    fetch = std::move(*more);
  }
}

Task<std::optional<AnchoredChatWindow>> cachedAnchoredWindow(RawTranscriptStore& store, std::string cacheKey,
                                                             std::int64_t windowBytes, bool isGrok) {
  const auto state = co_await store.readCachedRawState(cacheKey);
  if (state.endOffset <= state.startOffset) co_return std::nullopt;
  const std::int64_t storedStart = state.startOffset;
  const std::int64_t end = state.endOffset;
  // With a store of 0 to 1000000 and a window of 524288, the anchor is 475712. A store shorter
  // than the window is taken from its stored start.
  const std::int64_t anchor = std::max(storedStart, end - windowBytes);
  std::int64_t readStart = storedStart;
  if (anchor > storedStart) {
    // One byte before the anchor tells whether the anchor starts a line.
    if (isGrok) {
      // Grok backs up to the start of the line, so that a payload line crossing the anchor is read
      // whole and can be recognised below.
      readStart = co_await rawLineStartAtOrBefore(store, cacheKey, anchor);
    } else {
      readStart = anchor - 1;
    }
  }
  const std::string bytes = co_await store.readCachedRawRangeBytes(cacheKey, readStart, end);
  std::string_view kept = bytes;
  std::optional<std::int64_t> headOffset;
  // The first line may be partial when the window starts inside the store, or when the store
  // itself begins in the middle of a line.
  if (anchor > storedStart || !state.startIsLineBoundary) {
    const auto newline = bytes.find('\n');
    // A newline in the last byte does not count: cutting there would leave no text. The bytes are
    // then kept whole and headOffset stays empty.
    if (newline != std::string::npos && newline + 1 < bytes.size()) {
      const std::string_view firstLine = std::string_view(bytes).substr(0, newline + 1);
      // A Grok line holding an image payload stays: the image is the turn's.
      if (isGrok && sanitizeGrokImagePayloads(std::string(firstLine)) != firstLine) {
        headOffset = readStart;
      } else {
        // In the example above a non-Grok read starts at 475711. A newline at index 0 gives
        // 475712, the anchor itself, so a line starting exactly there is kept.
        headOffset = readStart + static_cast<std::int64_t>(newline) + 1;
        kept.remove_prefix(newline + 1);
      }
    }
  } else {
    headOffset = storedStart;
  }
  co_return AnchoredChatWindow{
      .fetch = {.content = decodeWindowText(kept, isGrok), .size = end, .truncatedHead = anchor > 0},
      .headOffset = headOffset,
      .windowStart = headOffset.value_or(readStart)};
}

// Walks back in steps and takes the nearest newline before the offset, so an offset that already
// starts a line is returned unchanged. A line longer than one step just takes more rounds, and the
// stored start ends the search.
Task<std::int64_t> rawLineStartAtOrBefore(RawTranscriptStore& store, std::string cacheKey, std::int64_t offset) {
  const auto state = co_await store.readCachedRawState(cacheKey);
  const std::int64_t storedStart = state.startOffset;
  while (storedStart < offset) {
    const std::int64_t from = std::max(storedStart, offset - kLineSearchStepBytes);
    const std::string bytes = co_await store.readCachedRawRangeBytes(cacheKey, from, offset);
    if (const auto newline = bytes.rfind('\n'); newline != std::string::npos) {
      co_return from + static_cast<std::int64_t>(newline) + 1;
    }
    offset = from;
  }
  co_return storedStart;
}

Task<std::optional<std::int64_t>> alignedOffsetAtOrAfter(RawTranscriptStore& store, std::string cacheKey,
                                                         std::int64_t offset, std::int64_t end) {
  if (offset < 1) co_return 0;
  // Reading from one byte earlier lets an offset that already starts a line match: for offset 100,
  // a newline at index 0 is byte 99 and the result is 100.
  const std::string bytes = co_await store.readCachedRawRangeBytes(cacheKey, offset - 1, end);
  const auto newline = bytes.find('\n');
  if (newline == std::string::npos) co_return std::nullopt;
  co_return offset + static_cast<std::int64_t>(newline);
}

// The end is counted in raw bytes: from start 100, a last newline at index 49 gives end 150.
// Without a newline the end stays at start, so the caller asks for the same bytes again later.
Task<LineAlignedText> lineAlignedText(RawTranscriptStore& store, std::string cacheKey, std::int64_t start,
                                      std::int64_t end, bool isGrok) {
  if (start >= end) co_return LineAlignedText{.end = start};
  const std::string bytes = co_await store.readCachedRawRangeBytes(cacheKey, start, end);
  const auto newline = bytes.rfind('\n');
  if (newline == std::string::npos) co_return LineAlignedText{.end = start};
  co_return LineAlignedText{.end = start + static_cast<std::int64_t>(newline) + 1,
                            .text = decodeWindowText(std::string_view(bytes).substr(0, newline + 1), isGrok)};
}

Task<std::string> LiveChatWindowText::read(RawTranscriptStore& store, const std::string& cacheKey, std::int64_t start,
                                           std::int64_t end, bool isGrok) {
  // Reading on needs the same start, an earlier read and an end that has not moved back; otherwise
  // the window is read anew. end_ lies after the last newline, not at the requested end: if a read
  // to 100 ended at 90, a read to 150 fetches 90 to 150 and so completes the partial line.
  if (start == start_ && end_ != -1 && end >= end_) {
    if (end > end_) {
      // Only the bytes past what was read before: appends cost their size.
      auto appended = co_await lineAlignedText(store, cacheKey, end_, end, isGrok);
      if (appended.end > end_) {
        text_ += appended.text;
        end_ = appended.end;
      }
    }
    co_return text_;
  }
  auto aligned = co_await lineAlignedText(store, cacheKey, start, end, isGrok);
  // The fields change only after the read has succeeded, so a failed one leaves the previous
  // window in place.
  start_ = start;
  end_ = aligned.end;
  text_ = std::move(aligned.text);
  co_return text_;
}

}  // namespace vessa
