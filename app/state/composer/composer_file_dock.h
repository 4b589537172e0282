#pragma once

// The composer as the file dock sees it (`fileDockComposerProvider`): its
// content rectangle and its image preview. The application's container is
// made with this override; a container without it has no composer on screen.

#include "core/providers/provider_container.h"

namespace vessa {

ProviderOverride composerFileDockOverride();

}  // namespace vessa
