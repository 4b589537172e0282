#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vessa {

// What a prompt carries above its text, as the user bubble works it out.
struct BubbleAttachmentsInputs {
  // Image paths on the host.
  std::vector<std::string> hostImages;
  // "data:" URIs or http(s) addresses.
  std::vector<std::string> inlineImages;
  // Pasted file paths on the host.
  std::vector<std::string> files;
  // At least hostImages + inlineImages.
  std::int64_t imageCount = 0;
  std::string hostId;
  bool operator==(const BubbleAttachmentsInputs&) const = default;
};

// An image that is not a host file: "data:image/", "https://" or "http://".
bool isInlineOrNetworkImage(std::string_view image);

}  // namespace vessa
