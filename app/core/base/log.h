#pragma once

#include <exception>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace vessa {

// Every log entry is one line: "area: what failed: error" or
// "area key=value key=value". Line breaks inside values are escaped so that
// an entry never spans lines.
void logLine(std::string_view text);
void logFailure(std::string_view area, std::string_view what, std::string_view error);
void logFailure(std::string_view area, std::string_view what, const std::exception_ptr& error);
void logFields(std::string_view area,
               std::initializer_list<std::pair<std::string_view, std::string>> fields);

// Where lines go; stderr by default. Safe to call from any thread.
using LogSink = std::function<void(const std::string& line)>;
// Installs a sink and returns the previous one.
LogSink setLogSink(LogSink sink);

}  // namespace vessa
