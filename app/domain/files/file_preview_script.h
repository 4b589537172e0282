#pragma once

// The host script behind a file preview: it checks the path, measures the
// file, asks `file` for its MIME type and answers with NUL-separated fields
// (size, MIME type, truncated flag, base64 body) that parseFilePreview
// reads, or with a refusal. Formats the app cannot show as they are get a
// text summary the host writes instead.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vessa {

// A file larger than this is never sent whole.
inline constexpr std::int64_t kPreviewWholeFileMaxBytes = 1048576;

// Up to `headBytes` of a file too large to send whole; a text-like file
// larger than `textHeadBytes` (default: the whole-file limit) is sent as
// its head even when it would fit whole. "~" and "~/" name the home folder.
// A name most likely of text gets the script without the summaries unless
// `withSummaries`; should it need one, the host answers only that it does
// (previewNeedsSummaries), and the caller asks again with them.
std::string readFilePreviewCommand(std::int64_t headBytes, std::string_view path,
                                   std::optional<std::int64_t> textHeadBytes = std::nullopt,
                                   bool withSummaries = false);

inline constexpr std::string_view kPreviewNeedsSummaries = "VCMORE";
bool previewNeedsSummaries(std::string_view output);

}  // namespace vessa
