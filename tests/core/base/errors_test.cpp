#include "core/base/errors.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace vessa {
namespace {

// A kind the core does not know, derived the way later layers derive theirs.
class ClosedLinkError : public StateError {
 public:
  using StateError::StateError;
  std::string_view kind() const noexcept override { return "closed-link"; }
};

TEST(ErrorAs, finds_the_error_by_its_type_and_words_it_for_the_log_and_the_user) {
  struct Case {
    const char* name;
    std::exception_ptr error;
    bool isStateError;
    bool isAppError;
    std::string described;
    // What the user reads: without the kind prefix of the log text.
    std::string message;
  };
  const std::vector<Case> cases = {
      {"exact type", std::make_exception_ptr(StateError("not ready")), true, true, "Bad state: not ready", "not ready"},
      {"derived type", std::make_exception_ptr(ClosedLinkError("gone")), true, true, "Bad state: gone", "gone"},
      {"unrelated type", std::make_exception_ptr(TimeoutError("no answer")), false, true, "Timed out: no answer",
       "no answer"},
      {"platform code", std::make_exception_ptr(PlatformError("clipboard", "no owner")), false, true,
       "clipboard: no owner", "no owner"},
      {"standard exception", std::make_exception_ptr(std::runtime_error("disk full")), false, false, "disk full",
       "disk full"},
      {"non-standard throw", std::make_exception_ptr(42), false, false, "unknown error", "unknown error"},
      {"null pointer", std::exception_ptr(), false, false, "no error", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(errorAs<StateError>(c.error) != nullptr, c.isStateError);
    EXPECT_EQ(errorAs<AppError>(c.error) != nullptr, c.isAppError);
    EXPECT_EQ(describeError(c.error), c.described);
    EXPECT_EQ(errorMessage(c.error), c.message);
  }
  const std::exception_ptr derived = cases[1].error;
  ASSERT_NE(errorAs<ClosedLinkError>(derived), nullptr);
  EXPECT_EQ(errorAs<StateError>(derived)->kind(), "closed-link");
  EXPECT_EQ(errorAs<StateError>(derived)->message(), "gone");
}

// Counts copies, to show the pointer is into the held error and not into a
// copy that is gone once errorAs returns.
struct CopyCounted : std::exception {
  static inline int copies = 0;
  CopyCounted() = default;
  CopyCounted(const CopyCounted&) { ++copies; }
};

TEST(ErrorAs, points_into_the_error_the_pointer_holds) {
  const std::exception_ptr error = std::make_exception_ptr(CopyCounted());
  const int copiesBefore = CopyCounted::copies;
  const CopyCounted* first = errorAs<CopyCounted>(error);
  const CopyCounted* second = errorAs<CopyCounted>(error);
  EXPECT_EQ(CopyCounted::copies, copiesBefore);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, second);
}

}  // namespace
}  // namespace vessa
