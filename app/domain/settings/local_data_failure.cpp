#include "domain/settings/local_data_failure.h"

#include "core/text/json.h"
#include "core/text/utf16.h"

namespace vessa {
namespace {

constexpr std::size_t kErrorUnits = 2000;
constexpr int kStackLines = 20;

std::string firstLines(std::string_view text, int count) {
  std::size_t end = 0;
  for (int line = 0; line < count; ++line) {
    const auto next = text.find('\n', end);
    if (next == std::string_view::npos) return std::string(text);
    end = next + 1;
  }
  return std::string(text.substr(0, end - 1));
}

}  // namespace

std::string localDataFailureRecord(Instant at, int build, std::string_view error,
                                   const std::optional<std::string>& stackTrace) {
  Json record = Json::object();
  record["at"] = at.toUtc().toIso8601();
  record["build"] = build;
  record["error"] = std::string(utf16Truncate(error, kErrorUnits));
  if (stackTrace) record["stack"] = firstLines(*stackTrace, kStackLines);
  return record.dump();
}

}  // namespace vessa
