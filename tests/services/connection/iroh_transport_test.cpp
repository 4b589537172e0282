/*
 * Checks the round trip between a transport failure and its text. One table feeds stream error
 * texts to fromStreamError and compares the kind and message that come back, or the absence of
 * both. The second test goes the other way, from a failure to its printed form and kind name, then
 * looks each name up again. It ends with the overload that takes a caught exception instead of a
 * string.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/base/errors.h"
#include "services/connection/iroh_transport.h"

namespace vessa {
namespace {

TEST(IrohTransportTest, a_stream_errors_text_gives_back_the_transport_failure_it_carries_or_nothing) {
  struct Case {
    const char* name;
    std::string text;
    std::optional<IrohTransportFailure> failure;
  };
  // The kind is what stands between the marker and the next colon, matched by exact case, and the
  // message is the rest. Closing parentheses at the very end are dropped, since a wrapping error
  // adds one, so "peer left (code 0))" comes back as "peer left (code 0".
  const std::vector<Case> cases = {
      {"bare", "vessalink-iroh-stream-v1:pathTimeout:Direct path timed out.",
       IrohTransportFailure{IrohTransportErrorKind::pathTimeout, "Direct path timed out."}},
      {"inside a wrapping error", "NativeCallError(vessalink-iroh-stream-v1:pathTimeout:Direct path timed out.)",
       IrohTransportFailure{IrohTransportErrorKind::pathTimeout, "Direct path timed out."}},
      {"a message ending in two parentheses loses both",
       "vessalink-iroh-stream-v1:transportClosed:peer left (code 0))",
       IrohTransportFailure{IrohTransportErrorKind::transportClosed, "peer left (code 0"}},
      {"colons in the message stay", "vessalink-iroh-stream-v1:unknown:a: b",
       IrohTransportFailure{IrohTransportErrorKind::unknown, "a: b"}},
      {"an empty message", "vessalink-iroh-stream-v1:cancelled:",
       IrohTransportFailure{IrohTransportErrorKind::cancelled, ""}},
      {"the first marker counts", "vessalink-iroh-stream-v1:udpBlocked:x vessalink-iroh-stream-v1:cancelled:y",
       IrohTransportFailure{IrohTransportErrorKind::udpBlocked, "x vessalink-iroh-stream-v1:cancelled:y"}},
      {"no colon after the kind", "vessalink-iroh-stream-v1:pathTimeout", std::nullopt},
      {"a kind in the wrong case", "vessalink-iroh-stream-v1:PathTimeout:Direct path timed out.", std::nullopt},
      {"an unknown kind", "vessalink-iroh-stream-v1:gone:x", std::nullopt},
      {"no marker", "pathTimeout: Direct path timed out.", std::nullopt},
      {"the exception's own text form", "IrohTransportException(pathTimeout: Direct path timed out.)",
       std::nullopt},
  };
  for (const auto& c : cases) {
    const auto found = IrohTransportException::fromStreamError(c.text);
    // Has to be an ASSERT: the comparison below dereferences c.failure, which is empty for the
    // texts that carry no failure.
    ASSERT_EQ(found.has_value(), c.failure.has_value()) << c.name;
    if (found) {
      EXPECT_EQ(found->failure(), *c.failure) << c.name;
    }
  }
}

TEST(IrohTransportTest, the_exception_reads_as_its_kind_and_message_and_each_kind_is_found_by_its_name) {
  const IrohTransportException error(IrohTransportFailure{IrohTransportErrorKind::authRejected, "wrong node"});
  EXPECT_EQ(errorMessage(std::make_exception_ptr(error)), "IrohTransportException(authRejected: wrong node)");
  EXPECT_EQ(error.kindName(), "authRejected") << "the diagnostics classify it by this";
  // Relies on the kinds being numbered from zero without gaps and on unknown being the last of
  // them; a kind added after it would not be visited.
  for (int index = 0; index <= static_cast<int>(IrohTransportErrorKind::unknown); ++index) {
    const auto kind = static_cast<IrohTransportErrorKind>(index);
    EXPECT_EQ(irohTransportErrorKindNamed(irohTransportErrorKindName(kind)), kind) << index;
  }
  // A wrapped stream error reached as an exception.
  const auto wrapped = std::make_exception_ptr(StateError("vessalink-iroh-stream-v1:udpBlocked:no UDP"));
  // Stops here on an empty result, because the next line dereferences one.
  ASSERT_TRUE(IrohTransportException::fromStreamError(wrapped).has_value());
  EXPECT_EQ(IrohTransportException::fromStreamError(wrapped)->failure().kind, IrohTransportErrorKind::udpBlocked);
}

}  // namespace
}  // namespace vessa
