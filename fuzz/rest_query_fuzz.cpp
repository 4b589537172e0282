// Throws arbitrary query strings at the REST dialect, as any caller on the
// network can: parsing may refuse with ApiError only, and whatever it
// accepts must become SQL that the store prepares and runs. An SqlError
// here would be a query the dialect lets through but cannot evaluate, or
// worse, request text reaching the SQL.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "backend/api.h"
#include "backend/rest_query.h"
#include "backend/store.h"

namespace {

using namespace vessa;
using namespace vessa::backend;

[[noreturn]] void broken(const char* what, std::string_view input) {
  std::fprintf(stderr, "invariant broken: %s (input of %zu bytes)\n", what, input.size());
  std::abort();
}

std::string storeFile() { return "/tmp/vessa-rest-query-fuzz-" + std::to_string(::getpid()) + ".sqlite3"; }

BackendStore& store() {
  static std::unique_ptr<SqliteBackendStore> instance = [] {
    const std::string file = storeFile();
    std::remove(file.c_str());
    // The fuzzer ends its run with exit(): the file goes with the process.
    std::atexit([] {
      for (const char* suffix : {"", "-journal", "-wal", "-shm"}) std::remove((storeFile() + suffix).c_str());
    });
    return std::make_unique<SqliteBackendStore>(file);
  }();
  return *instance;
}

// "a=b&c=d" split like the server splits a query (no percent-decoding: the
// fuzzer can write any byte directly).
std::vector<std::pair<std::string, std::string>> parameters(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> pairs;
  while (!text.empty()) {
    const std::size_t end = text.find('&');
    const std::string_view item = text.substr(0, end);
    const std::size_t equals = item.find('=');
    pairs.emplace_back(std::string(item.substr(0, equals)),
                       equals == std::string_view::npos ? std::string() : std::string(item.substr(equals + 1)));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return pairs;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // The first byte picks the table, the rest is the query.
  static const char* const kTables[] = {"projects", "navigation_project_states", "starred_sessions", "app_releases"};
  if (input.empty()) return 0;
  const RestTable* table = findRestTable(kTables[static_cast<unsigned char>(input[0]) % 4]);
  if (table == nullptr) broken("table descriptions are there", input);
  RestQuery query;
  try {
    query = parseRestQuery(*table, parameters(input.substr(1)));
  } catch (const ApiError&) {
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    broken("parsing fails only with ApiError", input);
  }
  try {
    const SqlText select = selectSql(*table, query);
    store().select(select.sql, select.params);
  } catch (const ApiError&) {
    // A literal of the wrong type for its column is refused here.
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    broken("accepted queries run", input);
  }
  return 0;
}
