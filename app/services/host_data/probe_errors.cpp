#include "services/host_data/probe_errors.h"

#include "core/text/json.h"

namespace vessa {

void checkAccessResponse(int status, const std::string& body) {
  if (status == 401) throw ProbeAccessException(false);
  if (status != 403) return;
  Json decoded;
  try {
    decoded = parseJson(body);
  } catch (const FormatError&) {
    // Not a denial of ours: the caller reports it as a plain HTTP failure.
    return;
  }
  const auto error = decoded.is_object() ? decoded.find("error") : decoded.end();
  if (decoded.is_object() && error != decoded.end() && *error == "access_revoked") throw ProbeAccessException(true);
}

}  // namespace vessa
