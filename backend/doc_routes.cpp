/*
 * Answers the seed route by checking method, document id and token in that order, then handing the
 * request to the lease table or to the seed claim of the DocStore. The user id in the document key
 * comes from the token's access and not from a parameter, so a request reaches documents of its
 * own account. Bad parameters end as ApiError exceptions thrown by the small readers at the top.
 */
#include "backend/doc_routes.h"

#include <string_view>

#include "backend/backend.h"
#include "backend/doc_store.h"
#include "backend/realtime_access.h"

namespace vessa::backend {

namespace {

constexpr std::string_view kSeedPrefix = "/seed/";

// A missing parameter and a malformed one get the same 400 answer, which names the parameter.
std::string nameParam(const ApiRequest& request, const char* name) {
  const auto value = request.param(name);
  if (!value || !plausibleDocName(*value)) {
    throw ApiError(400, "PGRST100", std::string(name) + " must be 1 to 128 letters, digits, '-', '_' or '.'");
  }
  return *value;
}

// Absent is fine, but a value that is present must still pass the name check.
std::optional<std::string> optionalNameParam(const ApiRequest& request, const char* name) {
  if (!request.param(name)) return std::nullopt;
  return nameParam(request, name);
}

// An absent digest stays empty and is no error; a present one must be 64 lowercase hex digits,
// because the lease compares digests as text.
std::optional<std::string> digestParam(const ApiRequest& request, const char* name) {
  const auto value = request.param(name);
  if (value && !plausibleSha256Hex(*value)) {
    throw ApiError(400, "PGRST100", std::string(name) + " must be a SHA-256 digest in lowercase hex");
  }
  return value;
}

// Reads and checks all parameters before calling beat, so a request with a bad digest neither
// takes nor renews the lease.
Json answerLeaseBeat(Backend& backend, DocStore& docs, const DocKey& key, const ApiRequest& request) {
  LeaseBeat beat;
  beat.client = nameParam(request, "client");
  beat.container = digestParam(request, "container");
  beat.advance = digestParam(request, "advance");
  beat.seeded = request.param("seeded") == "1";
  beat.seedClient = optionalNameParam(request, "seedClient");
  const LeaseAnswer answer = docs.leases().beat(key, beat, backend.clock().nowMicros());
  return Json{{"writer", answer.writer},
              {"needsRebase", answer.needsRebase},
              {"held", answer.held},
              {"committed", answer.committed ? Json(*answer.committed) : Json(nullptr)},
              {"epoch", answer.epoch}};
}

ApiResponse answerSeedRoute(Backend& backend, DocStore& docs, const ApiRequest& request) {
  if (request.method != "POST") throw ApiError(405, "PGRST101", "Seed claims and lease beats are POST requests");
  // "/seed/notes" gives "notes". "/seed/" gives an empty id and "/seed/a/b" gives "a/b", and the
  // name check refuses both.
  const std::string docId = request.path.substr(kSeedPrefix.size());
  if (!plausibleDocName(docId)) throw ApiError(400, "PGRST100", "Not a document id");
  const RealtimeAccess access = realtimeAccess(backend, request.param("token").value_or(""));
  if (!access.refusal.empty()) throw ApiError(401, "P0001", access.refusal);
  const DocKey key{access.userId, docId};
  // Without lease=1 the request is a seed claim, and a release parameter is then ignored.
  if (request.param("lease") == "1") {
    if (request.param("release") == "1") {
      // The answer is the same empty object whether or not the client held the lease, so a release
      // can be repeated.
      docs.leases().release(key, nameParam(request, "client"));
      return ApiResponse::json(200, Json::object());
    }
    return ApiResponse::json(200, answerLeaseBeat(backend, docs, key, request));
  }
  // The claim goes by load id; the session's client id says nothing more.
  const SeedClaim claim = docs.claimSeed(backend, key, nameParam(request, "load"));
  return ApiResponse::json(200, Json{{"role", claim.seed ? "seed" : "joiner"}, {"seeded", claim.seeded}});
}

}  // namespace

// The handlers hold the shared pointer by value, which keeps the DocStore alive for as long as the
// routes exist.
void registerDocRoutes(Backend& backend, std::shared_ptr<DocStore> docs) {
  backend.addPrefixRoute(std::string(kSeedPrefix), [docs](Backend& backend, const ApiRequest& request) {
    return answerSeedRoute(backend, *docs, request);
  });
  // Outside test mode the listing route is never registered, rather than registered and refused.
  if (!backend.config().testMode) return;
  // The ids of the documents a socket has open, sorted.
  backend.addRoute("GET", "/_test/docs", [docs](Backend&, const ApiRequest& request) {
    requireLoopback(request);
    return ApiResponse::json(200, Json(docs->openDocIds()));
  });
}

}  // namespace vessa::backend
