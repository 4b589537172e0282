#include "core/base/log.h"

#include <cstdio>
#include <mutex>

#include "core/base/errors.h"

namespace vessa {
namespace {

std::mutex& sinkMutex() {
  static std::mutex mutex;
  return mutex;
}

LogSink& currentSink() {
  static LogSink sink;
  return sink;
}

std::string oneLine(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

void logLine(std::string_view text) {
  std::string line = oneLine(text);
  std::lock_guard lock(sinkMutex());
  if (currentSink()) {
    currentSink()(line);
    return;
  }
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
}

void logFailure(std::string_view area, std::string_view what, std::string_view error) {
  std::string line;
  line.reserve(area.size() + what.size() + error.size() + 4);
  line.append(area).append(": ").append(what).append(": ").append(error);
  logLine(line);
}

void logFailure(std::string_view area, std::string_view what, const std::exception_ptr& error) {
  logFailure(area, what, describeError(error));
}

void logFields(std::string_view area,
               std::initializer_list<std::pair<std::string_view, std::string>> fields) {
  std::string line(area);
  for (const auto& [key, value] : fields) {
    line.append(" ").append(key).append("=").append(value);
  }
  logLine(line);
}

LogSink setLogSink(LogSink sink) {
  std::lock_guard lock(sinkMutex());
  LogSink previous = std::move(currentSink());
  currentSink() = std::move(sink);
  return previous;
}

}  // namespace vessa
