#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/errors.h"
#include "core/base/instant.h"
#include "core/text/json.h"

namespace vessa {

// Characters (UTF-16 code units) an idea's text may hold.
inline constexpr std::size_t kIdeaTextLimit = 4000;

// The plain content of an idea, once its sealed content is opened.
struct IdeaContent {
  std::optional<std::string> title;
  std::optional<std::string> body;
  std::optional<std::string> status;
  std::optional<Instant> pinnedAt;

  bool operator==(const IdeaContent&) const = default;
};

// A text over kIdeaTextLimit; what() is the plain message alone.
class IdeaTooLongException : public AppError {
 public:
  explicit IdeaTooLongException(std::size_t length);
  std::string_view kind() const noexcept override { return "idea-too-long"; }
  const char* what() const noexcept override { return message().c_str(); }
  std::size_t length() const noexcept { return length_; }

 private:
  std::size_t length_;
};

// Throws IdeaTooLongException for a text over the limit.
void requireIdeaTextFits(std::string_view text);

// The first non-blank line as a one-line title with image markers, cut to
// 80 characters and an ellipsis; empty when every line is blank.
std::string ideaTitleFrom(std::string_view text);

// The object that is sealed: "title" only when present, "body", "status",
// "pinned_at" only when pinned; in that order.
Json encodeIdeaContent(const IdeaContent& content);

// A non-empty text status, else "idea".
std::string decodeIdeaStatusRaw(const Json& value);

// The content of an opened idea, or none without a text "body". Everything
// else is lenient so that a newer writer's idea still opens: no title for an
// empty or missing one, "idea" without a status, not pinned for a time that
// does not parse.
std::optional<IdeaContent> decodeIdeaContent(const Json& opened);

// What the backend's refusal of an idea upload means, read from its text.
bool isIdeaVersionConflict(std::string_view error);
bool isIdeaTooLarge(std::string_view error);
bool isIdeaSyncLimitReached(std::string_view error);

}  // namespace vessa
