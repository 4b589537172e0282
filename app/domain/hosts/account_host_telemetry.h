#pragma once

#include "core/base/instant.h"
#include "core/text/json.h"
#include "domain/hosts/account_host.h"

namespace vessa {

// The host network fields of a telemetry report (host_ip, host_country,
// host_asn, host_as_org, host_colo, host_timezone, host_lan_prefix_class),
// read from the `connection_telemetry` profile the machine publishes in its
// setup state. An empty object when it publishes none, or when the profile
// was observed more than 600 s before `now` or more than 60 s after it: a
// stale or future profile says nothing of where the machine sits now.
Json telemetryHostFields(const AccountHost& host, Instant now);

}  // namespace vessa
