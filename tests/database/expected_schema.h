#pragma once

#include <fstream>
#include <map>
#include <string>
#include "test_paths.h"

namespace vessa::test {

// The checked-in CREATE statements, by table name: the independent record of
// the stored file format that the generated schema must match.
inline std::map<std::string, std::string> expectedCreateStatements() {
  std::map<std::string, std::string> byTable;
  for (const char* file : {"expected_schema_account.sql", "expected_schema_local.sql"}) {
    std::ifstream in(std::string(VESSA_TESTS_DIR) + "/database/" + file);
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty()) continue;
      auto start = line.find('"') + 1;
      byTable[line.substr(start, line.find('"', start) - start)] = line;
    }
  }
  return byTable;
}

}  // namespace vessa::test
