#include "domain/agent_control/project_files_command.h"

#include "core/io/shell_quote.h"
#include "core/text/text_trim.h"
#include "domain/agent_cli/agent_path_prefix.h"

namespace vessa {

std::string projectFilesCommand(std::string_view path) {
  return agentPathPrefix() + "cd " + shellQuote(path) +
         " 2>/dev/null || exit 0; { git ls-files 2>/dev/null || rg --files 2>/dev/null || "
         "find . -type f 2>/dev/null | sed 's|^\\./||'; } | head -" +
         std::to_string(kMaxProjectFiles);
}

std::vector<std::string> parseProjectFiles(std::string_view output) {
  std::vector<std::string> files;
  std::size_t start = 0;
  while (start <= output.size()) {
    auto end = output.find('\n', start);
    if (end == std::string_view::npos) end = output.size();
    auto line = trimWhiteSpace(output.substr(start, end - start));
    if (!line.empty()) files.emplace_back(line);
    start = end + 1;
  }
  return files;
}

}  // namespace vessa
