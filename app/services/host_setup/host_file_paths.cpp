#include "services/host_setup/host_file_paths.h"

#include <unistd.h>

#include <cstring>
#include <utility>

extern char** environ;

namespace vessa {
namespace {

std::map<std::string, std::string> processEnvironment() {
  std::map<std::string, std::string> environment;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const char* name = *entry;
    const char* equals = std::strchr(name, '=');
    if (equals == nullptr) continue;
    // The first of two entries with one name is the one getenv gives.
    environment.emplace(std::string(name, equals), std::string(equals + 1));
  }
  return environment;
}

}  // namespace

std::optional<std::string> HostFilePaths::variable(std::string_view name) const {
  auto found = environment.find(std::string(name));
  if (found == environment.end()) return std::nullopt;
  return found->second;
}

std::optional<std::string> nativeHostHomeFor(const std::map<std::string, std::string>& environment) {
  auto found = environment.find("HOME");
  if (found == environment.end() || found->second.empty()) return std::nullopt;
  return found->second;
}

HostFilePaths resolveHostFilePaths() { return resolveHostFilePaths(processEnvironment()); }

HostFilePaths resolveHostFilePaths(std::map<std::string, std::string> environment) {
  auto home = nativeHostHomeFor(environment);
  if (!home) throw HostHomeUnavailableError("Host home is unavailable");
  return HostFilePaths{std::filesystem::path(*home), std::move(environment)};
}

}  // namespace vessa
