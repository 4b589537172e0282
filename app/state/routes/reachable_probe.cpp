/*
 * Turns probe verdicts into cache entries, keeps them as one JSON list in a single preference, and
 * asks the hosted service for new verdicts over HTTP. load(), save() and invalidate() each read
 * the whole list through entries(), and the last two write the whole list back through write().
 * The client does not touch the cache, so looking up a key, probing and saving the verdict are
 * steps for the caller to join. Inside the client each failure becomes a result value, while
 * save() and invalidate() let storage errors through.
 */
#include "state/routes/reachable_probe.h"

#include <exception>
#include <utility>

#include "config/backend_client/supabase_http_client.h"
#include "config/backend_client/supabase_runtime.h"
#include "core/async/async.h"
#include "core/async/event_loop.h"
#include "core/base/errors.h"
#include "data/preferences/preference_store.h"
#include "domain/reachable/reachable_listener_snapshot.h"
#include "state/app_core/core_providers.h"

namespace vessa {

namespace {

constexpr auto kCacheLife = hours(24);

// Compares with the names that reachableGuaProbeOutcomeName gives, so writing and parsing share
// one spelling. An outcome added to the enum must be added to this list too, or entries that hold
// it will no longer parse.
std::optional<ReachableGuaProbeOutcome> outcomeNamed(const std::string& name) {
  for (auto outcome : {ReachableGuaProbeOutcome::reachable, ReachableGuaProbeOutcome::refused,
                       ReachableGuaProbeOutcome::timeout, ReachableGuaProbeOutcome::unverified}) {
    if (name == reachableGuaProbeOutcomeName(outcome)) return outcome;
  }
  return std::nullopt;
}

ReachableProbeOutcome unavailable(std::string detail) { return {ReachableProbeResult::unavailable, std::move(detail)}; }

}  // namespace

std::string reachableProbeCacheKey(const std::vector<ReachableGua>& guas, int port) {
  std::string key = std::to_string(port);
  // Digits cannot contain a NUL, so the port's end is unambiguous: port 443 gives "443", a NUL,
  // then the fingerprint. It is pushed as a character because appending the literal "\0" would add
  // nothing.
  key.push_back('\0');
  return key + reachableGuaFingerprint(guas);
}

// The bound is exclusive: an entry cached exactly 24 hours ago is stale. One whose cachedAt lies
// after `now` counts as fresh.
bool ReachableProbeCacheEntry::isFreshAt(Instant now) const { return now < cachedAt + kCacheLife; }

Json reachableProbeCacheEntryJson(const ReachableProbeCacheEntry& entry) {
  Json statuses = Json::array();
  for (const auto& status : entry.statuses) {
    // A missing detail is written as null and not left out, because the parser reads the field
    // with at(), which throws when the key is absent.
    statuses.push_back(Json{{"address", status.address},
                            {"port", status.port},
                            {"outcome", reachableGuaProbeOutcomeName(status.outcome)},
                            {"probed_at_ms", status.probedAt.millisecondsSinceEpoch()},
                            {"detail", status.detail ? Json(*status.detail) : Json(nullptr)}});
  }
  return Json{{"key", entry.key}, {"cached_at_ms", entry.cachedAt.millisecondsSinceEpoch()}, {"statuses", statuses}};
}

// An entry is taken whole or not at all. A missing field or a wrong type throws and ends in the
// catch below, and one unknown outcome name drops the entry with all its statuses.
std::optional<ReachableProbeCacheEntry> parseReachableProbeCacheEntry(const Json& value) {
  try {
    if (!value.is_object()) return std::nullopt;
    ReachableProbeCacheEntry entry;
    entry.key = value.at("key").get<std::string>();
    entry.cachedAt = Instant::fromMillisecondsSinceEpoch(value.at("cached_at_ms").get<std::int64_t>(), true);
    for (const auto& item : value.at("statuses")) {
      const auto outcome = outcomeNamed(item.at("outcome").get<std::string>());
      if (!outcome) return std::nullopt;
      const auto& detail = item.at("detail");
      entry.statuses.push_back(ReachableGuaProbeStatus{
          item.at("address").get<std::string>(), item.at("port").get<int>(), *outcome,
          Instant::fromMillisecondsSinceEpoch(item.at("probed_at_ms").get<std::int64_t>(), true),
          detail.is_null() ? std::nullopt : std::optional<std::string>(detail.get<std::string>())});
    }
    return entry;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// A missing preference or a value that is not a list gives no entries. Items that do not parse are
// skipped, so the next save() or invalidate() removes them from storage too.
Task<std::vector<ReachableProbeCacheEntry>> ReachableProbeCacheStore::entries() {
  std::vector<ReachableProbeCacheEntry> found;
  const auto text = co_await preferences_->getString(kReachableProbeCachePreferenceKey);
  if (!text) co_return found;
  const Json list = parseJson(*text);
  if (!list.is_array()) co_return found;
  for (const auto& item : list) {
    if (auto entry = parseReachableProbeCacheEntry(item)) found.push_back(std::move(*entry));
  }
  co_return found;
}

Task<void> ReachableProbeCacheStore::write(const std::vector<ReachableProbeCacheEntry>& entries) {
  Json list = Json::array();
  for (const auto& entry : entries) list.push_back(reachableProbeCacheEntryJson(entry));
  co_await preferences_->setString(kReachableProbeCachePreferenceKey, toJsonText(list));
}

// Freshness is not checked here: an entry older than a day is still returned, so the caller has to
// ask isFreshAt() before relying on it.
Task<std::optional<ReachableProbeCacheEntry>> ReachableProbeCacheStore::load(std::string key) {
  std::vector<ReachableProbeCacheEntry> stored;
  try {
    stored = co_await entries();
  } catch (const std::exception&) {
    // An unreadable cache only means probing again.
    co_return std::nullopt;
  }
  for (auto& entry : stored) {
    if (entry.key == key) co_return std::move(entry);
  }
  co_return std::nullopt;
}

Task<void> ReachableProbeCacheStore::save(ReachableProbeCacheEntry entry) {
  const Instant now = EventLoop::current().clock().now().toUtc();
  std::vector<ReachableProbeCacheEntry> kept;
  for (auto& stored : co_await entries()) {
    // Saving is also what prunes the list. With A stored 25 hours ago and B 2 hours ago, saving C
    // leaves B and C; saving B again leaves only the new B.
    if (stored.key != entry.key && stored.isFreshAt(now)) kept.push_back(std::move(stored));
  }
  // Moved only after the loop, which still compares against entry.key.
  kept.push_back(std::move(entry));
  co_await write(kept);
}

// Drops just this key. Stale entries of other keys stay until the next save(), and a key that is
// not stored leads to a plain rewrite of the list.
Task<void> ReachableProbeCacheStore::invalidate(std::string key) {
  std::vector<ReachableProbeCacheEntry> kept;
  for (auto& stored : co_await entries()) {
    if (stored.key != key) kept.push_back(std::move(stored));
  }
  co_await write(kept);
}

Task<ReachableProbeOutcome> ReachableProbeClient::probe(std::optional<std::string> accessToken, Json descriptor,
                                                        std::string machineId, bool shareAnonymousResult) const {
  // Without a token no request is sent at all.
  if (!accessToken || accessToken->empty()) co_return unavailable("missing access token");
  HttpRequest request;
  request.method = "POST";
  request.url = serviceUrl_ + "/reachable-probe";
  request.headers = {{"Authorization", "Bearer " + *accessToken}, {"Content-Type", "application/json"}};
  request.body = toJsonText(Json{{"machine_id", machineId},
                                 {"authorized", true},
                                 {"share_anonymous_result", shareAnonymousResult},
                                 {"descriptor", std::move(descriptor)}});
  // The same limit is set on the request and on the wait around it below.
  request.timeout = kLimit;
  HttpResponse response;
  try {
    auto sent = http_->send(std::move(request)).start();
    response = co_await withTimeout(std::move(sent), kLimit, "reachable probe");
  } catch (const TimeoutError&) {
    // This handler stands before the general one so that a timeout gets a fixed text. The result
    // is unavailable, not ReachableProbeResult::timeout, which is kept for the service's own
    // verdict about the address. The text repeats kLimit by hand, so change both together.
    co_return unavailable("timeout after 10s");
  } catch (const std::exception& error) {
    co_return unavailable(error.what());
  }
  // Tested before the general status check, which would otherwise report these two as unavailable.
  if (response.status == 409 || response.status == 429) {
    co_return ReachableProbeOutcome{ReachableProbeResult::rateLimited, "HTTP " + std::to_string(response.status)};
  }
  if (response.status != 200) co_return unavailable("HTTP " + std::to_string(response.status));
  try {
    const Json answer = parseJson(response.body);
    const auto result = answer.find("result");
    if (result != answer.end() && result->is_string()) {
      const auto& name = result->get_ref<const std::string&>();
      std::optional<std::string> detail;
      // The detail is optional: one that is absent or not a string is ignored and the verdict
      // still counts.
      if (const auto found = answer.find("detail"); found != answer.end() && found->is_string()) {
        detail = found->get<std::string>();
      }
      if (name == "reachable") co_return ReachableProbeOutcome{ReachableProbeResult::reachable, detail};
      if (name == "refused") co_return ReachableProbeOutcome{ReachableProbeResult::refused, detail};
      if (name == "timeout") co_return ReachableProbeOutcome{ReachableProbeResult::timeout, detail};
    }
  } catch (const std::exception&) {
    // A body that is not JSON is an answer like any other unknown one.
  }
  // Reached when the body does not parse, when "result" is missing or not a string, and when it
  // names none of the three verdicts.
  co_return unavailable("unexpected answer");
}

const Provider<ReachableProbeCacheStore> reachableProbeCacheStoreProvider("reachableProbeCacheStore", [](Ref ref) {
  return std::make_shared<ReachableProbeCacheStore>(ref.read(preferenceStoreProvider));
});

const Provider<const ReachableProbeClient> reachableProbeClientProvider("reachableProbeClient", [](Ref) {
  return std::make_shared<const ReachableProbeClient>(supabaseHttpClient(),
                                                      supabaseClientConfigFromEnvironment().projectUrl);
});

}  // namespace vessa
