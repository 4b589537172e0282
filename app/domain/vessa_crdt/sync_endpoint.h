#pragma once

// The addresses of one document at the sync service, derived from its base
// address (ws or wss, path "/doc"): the WebSocket the document syncs over and
// the HTTP control route ("/seed/<id>") that seed claims and write leases
// are posted to.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vessa {

// The base address on HTTP (wss to https, ws to http; http and https kept),
// host, port and user info kept, path "/seed/" and the document id, no query
// or fragment. None for an empty id, an address that does not parse, has no
// host or another scheme.
std::optional<std::string> syncControlEndpoint(std::string_view syncBaseUrl, std::string_view docId);

// The base address without one trailing "/", then "/" and the document id,
// and "?token=" with the token percent-encoded unless it is empty. None when
// the base address does not parse.
std::optional<std::string> syncDocumentUrl(std::string_view syncBaseUrl, std::string_view docId,
                                           std::string_view token);

// "name=value" after "?" or "&", the value percent-encoded whatever it holds.
void appendSyncQuery(std::string& url, std::string_view name, std::string_view value);

// An id a device makes for itself when it joins a document: "c", then a
// random number and the time in microseconds, both in base 36.
std::string collabClientId(std::uint32_t random, std::int64_t microsSinceEpoch);

}  // namespace vessa
