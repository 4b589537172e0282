/*
 * Follows the spool file of a Claude session through a raw transcript cache and turns its tail
 * into live messages. buildLiveTextRaw owns the follower and streams what followSpool parses after
 * each change; buildLiveText combines the newest of these messages with the chat, so it is
 * recomputed when either side changes.
 */
#include "state/chat/live_text.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "data/chat/raw_transcript_store.h"
#include "domain/chat/parsing/raw_cache_manifest.h"
#include "state/app_core/raw_transcript_store_providers.h"
#include "state/chat/chat_raw_follower.h"
#include "state/chat/chat_session_stream.h"
#include "state/connection/connection_manager.h"

namespace vessa {
namespace {

// Each line is parsed on its own, so one that fails costs only itself. The entries are aggregated
// into messages once the whole window has been read.
std::vector<LiveTextMessage> parseSpool(std::string_view text) {
  std::vector<LiveTextEntry> entries;
  while (!text.empty()) {
    const auto end = text.find('\n');
    // A first line cut by the window, or a last one still being written,
    // does not parse and is left out.
    if (auto entry = LiveTextEntry::tryParse(text.substr(0, end))) entries.push_back(std::move(*entry));
    // Without a newline, substr above already took the rest of the text, and end + 1 would wrap to
    // 0 and loop forever.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return aggregateLiveText(entries);
}

Task<void> followSpool(std::shared_ptr<ChatRawFollower> follower, std::shared_ptr<RawTranscriptStore> store,
                       StreamEmitter<std::vector<LiveTextMessage>> out) {
  // Unset differs from every string and list, so the first pass emits even for an empty spool and
  // the provider gets a value.
  std::optional<std::string> lastText;
  std::optional<std::vector<LiveTextMessage>> lastMessages;
  while (!out.isStopped() && !follower->pollingFallback() && !follower->disposed()) {
    // Taken before the read: a change that lands while the tail is being read then differs from
    // seen, and the wait below does not sleep through it.
    const std::uint64_t seen = follower->revision();
    // The follower keeps the spool from offset 0, so its tail is the file's.
    std::string text = co_await store->readCachedRawTail(follower->cacheKey(), kLiveTextReadWindowBytes);
    if (out.isStopped()) co_return;
    if (text != lastText) {
      // A line still being written changes the text but not the messages;
      // the chat is not rebuilt for it.
      auto messages = parseSpool(text);
      if (messages != lastMessages) {
        out.emit(messages);
        lastMessages = std::move(messages);
      }
      lastText = std::move(text);
    }
    co_await follower->waitForChange(seen);
  }
}

// A value that stands beside an error does not count as data.
bool hasData(const auto& value) { return value.hasValue() && !value.hasError(); }

}  // namespace

Stream<std::vector<LiveTextMessage>> buildLiveTextRaw(Ref ref, const ChatSessionKey& key) {
  const auto spool = claudeLiveTextSpoolPath(key);
  if (!spool) return Stream<std::vector<LiveTextMessage>>::fromValues({std::vector<LiveTextMessage>()});
  auto store = ref.watch(rawTranscriptStoreProvider);
  // The spool may not exist yet; missingFileIsEmpty lets following begin with no text instead of a
  // failure.
  auto follower = ChatRawFollower::create(chatCacheKey(AgentKind::claude, *spool, key.hostId), *spool, key.hostId,
                                          HostConnectionLookup::of(ref.watch(connectionManagerProvider)), store,
                                          ref.watch(rawCacheSweeperProvider), {.missingFileIsEmpty = true});
  follower->start();
  // The running generator shares ownership of the follower, so letting go of the pointer here
  // would not stop it; dispose() does, through the loop's disposed() check.
  ref.onDispose([follower] { follower->dispose(); });
  return Stream<std::vector<LiveTextMessage>>::generate(
      [follower, store](StreamEmitter<std::vector<LiveTextMessage>> out) {
        return followSpool(follower, store, std::move(out));
      });
}

std::shared_ptr<const std::vector<LiveTextMessage>> buildLiveText(Ref ref, const ChatSessionKey& key) {
  const auto chat = ref.watch(chatSessionProvider(key));
  const auto spool = ref.watch(liveTextRawProvider(key));
  if (!hasData(chat) || !hasData(spool)) return std::make_shared<const std::vector<LiveTextMessage>>();
  return std::make_shared<const std::vector<LiveTextMessage>>(reconcileLiveText(*spool.valueOrNull(),
                                                                                *chat.valueOrNull()));
}

const ProviderFamily<StreamProvider<std::vector<LiveTextMessage>>, ChatSessionKey> liveTextRawProvider(
    "liveTextRaw", buildLiveTextRaw, {.autoDispose = true, .retry = noRetryPolicy});
const ProviderFamily<Provider<const std::vector<LiveTextMessage>>, ChatSessionKey> liveTextProvider(
    "liveText", buildLiveText, {.autoDispose = true});

}  // namespace vessa
