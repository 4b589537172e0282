#pragma once

// The update run's fixed English texts that both the run and its download
// worker give; the update sheet shows them as they are.

namespace vessa {

inline constexpr char linuxUpdateCancelledText[] = "Update cancelled.";
inline constexpr char linuxUpdateNetworkText[] = "Could not reach the download server.";
inline constexpr char linuxUpdateDiskText[] = "Could not write the downloaded package to disk.";
inline constexpr char linuxUpdateGenericText[] = "The update could not be installed.";
inline constexpr char linuxUpdateSignatureText[] = "The update's signature could not be verified.";
inline constexpr char linuxUpdateNotNewerText[] = "This release is not newer than the running build.";

}  // namespace vessa
