/*
 * Serves the quick dial by address: reads the profile's rows as a live stream, thins them to one
 * row per address, and runs the edits the user makes on one address. An edit first takes the
 * profile, the database and the sync from `ref`, then waits for the rows that hold exactly the
 * address, and changes them one after another in the database. Only after those writes is the
 * account sync woken, so that it finds the changed rows waiting. The edits do not touch the
 * provider's list: it follows from the database stream.
 */
#include "state/browser/pinned_links.h"

#include <memory>
#include <set>
#include <utility>

#include "core/text/text_trim.h"
#include "database/app_database.h"
#include "state/app_core/core_providers.h"
#include "state/auth/auth_providers.h"
#include "state/browser/pinned_links_remote_sync.h"
#include "state/navigation/nav_context.h"

namespace vessa {
namespace {

// Both the profile id while signed out and the owner of rows saved then, so it is compared with
// either.
constexpr char kSignedOut[] = "local";

// What one operation needs, read before its first wait: the provider that
// handed `ref` may be gone by the time the rows answer.
struct DialContext {
  std::string profileId;
  std::shared_ptr<AppDatabase> database;
  std::shared_ptr<PinnedLinksRemoteSync> sync;
};

DialContext dialContextOf(const Ref& ref) {
  DialContext context{*ref.read(navigationProfileIdProvider), ref.read(databaseProvider), nullptr};
  // Left null while signed out; askRemoteRetry then does nothing, and the sync is not even created
  // from here.
  if (context.profileId != kSignedOut) context.sync = ref.read(pinnedLinksRemoteSyncProvider);
  return context;
}

// The rows of the quick dial's first list that hold exactly `url`.
Task<std::vector<PinnedLink>> matchingLinks(std::shared_ptr<AppDatabase> database, std::string profileId,
                                            std::string url) {
  const Stream<std::vector<PinnedLink>> rows = database->watchPinnedLinks(std::move(profileId));
  // Takes one list and stops listening: rows that appear later are not part of the running
  // operation.
  const std::vector<PinnedLink> listed = co_await rows.first();
  std::vector<PinnedLink> matching;
  for (const auto& link : listed) {
    if (link.url == url) matching.push_back(link);
  }
  co_return matching;
}

void askRemoteRetry(const DialContext& context) {
  if (context.sync) context.sync->retryNow();
}

// "  News " is stored as "News" and "   " as no title. The trimmed view points into `title`, so it
// is copied before it is returned.
std::optional<std::string> storedTitle(const std::optional<std::string>& title) {
  if (!title) return std::nullopt;
  const std::string_view trimmed = trimWhiteSpace(*title);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

Stream<std::vector<PinnedLink>> buildPinnedLinks(Ref ref) {
  // Watched, not read: another profile or database builds a new stream.
  const auto profileId = ref.watch(navigationProfileIdProvider);
  auto database = ref.watch(databaseProvider);
  // The stream reads the database's tables: keep it while it delivers.
  return database->watchPinnedLinks(*profileId).map(
      [database](const std::vector<PinnedLink>& rows) { return quickDialLinks(rows); });
}

std::shared_ptr<const bool> buildLinkStarred(Ref ref, const std::string& url) {
  const auto links = ref.watch(pinnedLinksProvider);
  // Loading is tested before the value, so a list that is still being read counts as not starred;
  // so does a failure that left no list.
  const auto* listed = links.isLoading() ? nullptr : links.valueOrNull();
  bool starred = false;
  if (listed != nullptr) {
    for (const auto& link : *listed) starred = starred || link.url == url;
  }
  return std::make_shared<const bool>(starred);
}

}  // namespace

std::vector<PinnedLink> quickDialLinks(const std::vector<PinnedLink>& rows) {
  std::vector<PinnedLink> links;
  std::set<std::string> seen;
  for (const auto& row : rows) {
    // Rows without an address go first, before they can enter `seen`. Rows a, b, a give a, b, in
    // the order they came.
    if (!row.url || !seen.insert(*row.url).second) continue;
    links.push_back(row);
  }
  return links;
}

Task<bool> toggleStarredLink(Ref ref, std::optional<std::string> title, std::string url) {
  const DialContext context = dialContextOf(ref);
  const auto matching = co_await matchingLinks(context.database, context.profileId, url);
  if (!matching.empty()) {
    // Every match goes, under its own owner: one left behind, such as a signed-out row, would keep
    // the address starred.
    for (const auto& link : matching) co_await context.database->unpinLink(link.userId, link.id);
    askRemoteRetry(context);
    co_return false;
  }
  // The address may be moved only here, since matchingLinks was given a copy.
  co_await context.database->pinLink(context.profileId, std::move(url), storedTitle(title));
  askRemoteRetry(context);
  co_return true;
}

Task<void> touchStarredLink(Ref ref, std::string url) {
  const DialContext context = dialContextOf(ref);
  const auto matching = co_await matchingLinks(context.database, context.profileId, std::move(url));
  for (const auto& link : matching) co_await context.database->touchPinnedLink(link.userId, link.id);
}

Task<void> removeStarredLink(Ref ref, std::string url) {
  const DialContext context = dialContextOf(ref);
  const auto matching = co_await matchingLinks(context.database, context.profileId, std::move(url));
  for (const auto& link : matching) co_await context.database->unpinLink(link.userId, link.id);
  askRemoteRetry(context);
}

Task<void> toggleDialPinned(Ref ref, bool pinned, std::string url) {
  const DialContext context = dialContextOf(ref);
  const auto matching = co_await matchingLinks(context.database, context.profileId, std::move(url));
  for (const auto& link : matching) co_await context.database->setDialPinned(link.userId, link.id, pinned);
  askRemoteRetry(context);
}

Task<void> syncDialToOtherDevices(Ref ref, std::string url) {
  const auto user = ref.read(authUserProvider);
  const auto* known = user.valueOrNull();
  // Covers both a sign-in state without a value yet and a known state with no user.
  if (known == nullptr || !*known) co_return;
  const DialContext context = dialContextOf(ref);
  if (context.profileId == kSignedOut) co_return;
  const auto matching = co_await matchingLinks(context.database, context.profileId, std::move(url));
  for (const auto& link : matching) {
    // Rows the account owns already are passed over, so asking twice adopts nothing twice.
    if (link.userId != kSignedOut) continue;
    co_await context.database->adoptPinnedLinkIntoAccount(context.profileId, link.id);
  }
  askRemoteRetry(context);
}

// A row under an account can still be local: its version stays 0 until a push is acknowledged or
// the account's row is merged.
bool isLocalOnlyDial(const PinnedLink& link) { return link.userId == kSignedOut || link.version == 0; }

const StreamProvider<std::vector<PinnedLink>> pinnedLinksProvider("pinnedLinks", buildPinnedLinks);
const ProviderFamily<Provider<const bool>, std::string> linkStarredProvider("linkStarred", buildLinkStarred,
                                                                           {.autoDispose = true});

}  // namespace vessa
