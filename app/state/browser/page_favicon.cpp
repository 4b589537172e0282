/*
 * Finds the icon for a web origin, first among the icons stored with the profile's pinned links
 * and then through the favicon service. A bad key, unreadable links or a failed fetch end as no
 * icon, not as an error for the provider's readers.
 */
#include "state/browser/page_favicon.h"

#include "domain/browser/web_uri.h"
#include "services/browser/favicon_service.h"
#include "state/app_core/core_providers.h"
#include "state/navigation/nav_context.h"

namespace vessa {
namespace {

bool isWebOrigin(const WebUri& uri) { return (uri.scheme == "http" || uri.scheme == "https") && !uri.host.empty(); }

// Paths play no part, so a link to one page of a site can supply the icon for the whole origin.
bool sameOrigin(const WebUri& a, const WebUri& b) {
  return a.scheme == b.scheme && a.host == b.host && a.effectivePort() == b.effectivePort();
}

// An icon a pinned link of the origin already holds saves a request.
Task<std::optional<Blob>> iconFromDials(std::shared_ptr<AppDatabase> database, std::string profileId, WebUri origin) {
  std::vector<PinnedLink> links;
  try {
    // Takes the first snapshot only; later changes to the links don't run the lookup again.
    links = co_await database->watchPinnedLinks(profileId).first();
  } catch (const std::exception&) {
    // Unreadable links only mean the icon is fetched instead.
    links.clear();
  }
  for (auto& link : links) {
    // An empty blob counts as no icon, so the search goes on to the next link.
    if (!link.localIconBytes || link.localIconBytes->empty() || !link.url) continue;
    const auto address = parseWebUri(*link.url);
    if (address && isWebOrigin(*address) && sameOrigin(*address, origin)) co_return std::move(link.localIconBytes);
  }
  co_return std::nullopt;
}

Task<std::optional<Blob>> readPageFavicon(Ref ref, const std::string& originKey) {
  if (originKey.empty()) co_return std::nullopt;
  const auto origin = parseWebUri(originKey);
  if (!origin || !isWebOrigin(*origin)) co_return std::nullopt;
  // Everything needed from `ref` is read before the first suspension, and `originKey`, a
  // reference, isn't used after it either.
  auto database = ref.read(databaseProvider);
  const std::string profileId = *ref.read(navigationProfileIdProvider);
  auto service = ref.read(faviconServiceProvider);
  auto stored = co_await iconFromDials(std::move(database), profileId, *origin);
  if (stored) co_return stored;
  std::optional<Blob> fetched;
  try {
    fetched = co_await service->fetch(origin->toString());
  } catch (const std::exception&) {
    // The fetch reports no failures; anything else still just means no icon.
    fetched = std::nullopt;
  }
  co_return fetched;
}

}  // namespace

const Provider<FaviconService> faviconServiceProvider("faviconService", [](Ref ref) {
  auto service = std::make_shared<FaviconService>(newFaviconHttpSession());
  // The callback holds its own pointer, so the service still exists when it is disposed.
  ref.onDispose([service] { service->dispose(); });
  return service;
});

const ProviderFamily<FutureProvider<std::optional<Blob>>, std::string> pageFaviconProvider(
    "pageFavicon", readPageFavicon, {.retry = noRetryPolicy});

}  // namespace vessa
