/*
 * Works out the text, selection and colours of a host chip from the host, the selected id and the
 * colour scheme.
 */
#include "state/frame_bars/project_host_chips.h"

#include "l10n/gen/app_localizations.h"
#include "state/kit/kit_paint.h"

namespace vessa {

std::string projectHostLabel(const AppLocalizations& texts, const HostConfig& host) {
  // Either sign is enough to count as this computer: the id "local" or the local transport.
  if (host.id != "local" && host.transport != HostTransport::local) return host.name;
  const std::string_view suffix = texts.shellDevice();
  if (host.name.ends_with(suffix)) return host.name;
  return host.name + std::string(suffix);
}

bool projectHostChipSelected(const std::vector<HostConfig>& hosts, const HostConfig& host,
                             const std::optional<std::string>& selectedHostId) {
  // For a lone host the id is not looked at. Among several, a missing selectedHostId equals no
  // host's id, so no chip is selected.
  return hosts.size() == 1 || host.id == selectedHostId;
}

ProjectHostChipColors projectHostChipColors(const ColorScheme& scheme, bool selected) {
  if (selected) return {scheme.secondaryContainer, scheme.secondaryContainer, scheme.onSecondaryContainer};
  return {std::nullopt, withOpacity(scheme.outline, 0.3), scheme.onSurface};
}

}  // namespace vessa
