#include "config/agent_control/vendor_endpoints.h"

#include <glib.h>

#include <cstdlib>

#include "core/base/errors.h"
#include "core/memory/gobject_ptr.h"
#include "core/base/log.h"

namespace vessa {
namespace {

// Sets `target` from the variable when it holds a usable URL.
bool override(const char* name, std::string& target) {
  const char* configured = std::getenv(name);
  if (configured == nullptr || *configured == '\0') return false;
  try {
    target = checkedVendorBaseUrl(configured);
    return true;
  } catch (const ArgumentError&) {
    logLine(std::string(name) + " is not an https URL; the vendor's own address is used");
    return false;
  }
}

}  // namespace

std::string checkedVendorBaseUrl(std::string url) {
  while (!url.empty() && url.back() == '/') url.pop_back();
  const GUriPtr parsed(g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr));
  const char* scheme = parsed != nullptr ? g_uri_get_scheme(parsed.get()) : nullptr;
  const char* host = parsed != nullptr ? g_uri_get_host(parsed.get()) : nullptr;
  if (scheme == nullptr || host == nullptr || *host == '\0' || std::string_view(scheme) != "https") {
    throw ArgumentError("a vendor address must be an https URL");
  }
  return url;
}

VendorEndpoints vendorEndpointsFromEnvironment() {
  VendorEndpoints endpoints;
  std::string anthropic = endpoints.models.claudeApiBase;
  if (override("VESSA_ANTHROPIC_API_URL", anthropic)) {
    endpoints.models.claudeApiBase = anthropic;
    endpoints.usage.claudeApiBase = anthropic;
  }
  override("VESSA_CHATGPT_URL", endpoints.models.codexBackendBase);
  override("VESSA_OPENAI_API_URL", endpoints.models.codexApiBase);
  std::string zai = endpoints.usage.zaiApiBase;
  if (override("VESSA_ZAI_API_URL", zai)) {
    endpoints.usage.zaiApiBase = zai;
    endpoints.models.zaiAnthropicBase = zai + "/api/anthropic";
  }
  override("VESSA_DEEPSEEK_API_URL", endpoints.models.deepseekApiBase);
  override("VESSA_DEEPSEEK_KEY_PAGE_URL", endpoints.keyPages.deepseek);
  override("VESSA_ZAI_KEY_PAGE_URL", endpoints.keyPages.zai);
  return endpoints;
}

}  // namespace vessa
