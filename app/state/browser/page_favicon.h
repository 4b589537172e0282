#pragma once

#include <optional>
#include <string>

#include "core/providers/providers.h"
#include "database/sql/sql_value.h"

namespace vessa {

class FaviconService;

// The one favicon fetcher of the application, shared by the tab strip and the
// pinned link icons; its HTTP session is closed when the provider goes.
extern const Provider<FaviconService> faviconServiceProvider;

// Icon bytes for an origin text ("https://example.com:8443"), or none. An
// icon already stored with a pinned link of that origin wins over a fetch;
// each origin is looked up once for the life of the application.
extern const ProviderFamily<FutureProvider<std::optional<Blob>>, std::string> pageFaviconProvider;

}  // namespace vessa
