#pragma once

#include <cstddef>
#include <string>

namespace vessa::bench {

// About `bytes` of what an agent's text interface redraws: true-colour spans
// (some too dark for a dark surface), box drawing, CJK text, cursor moves
// and an occasional colour query.
inline std::string agentOutputText(std::size_t bytes) {
  std::string output;
  output.reserve(bytes + 1024);
  for (unsigned line = 0; output.size() < bytes; ++line) {
    const std::string shade = std::to_string(40 + line % 200);
    output += "\x1b[2K\x1b[1G\x1b[38;2;215;119;87m\xe2\x95\xad\xe2\x94\x80\x1b[38;2;" + shade + ";" + shade + ";" +
              shade + "m";
    for (int i = 0; i < 40; ++i) output += "\xe2\x94\x80";
    output += "\xe2\x95\xae\x1b[0m\r\n";
    output += "\x1b[48;2;38;38;38m\x1b[38;2;20;40;160m \xe2\x94\x82 \xe8\xa8\xad\xe5\xae\x9a\xe3\x83\x95\xe3\x82\xa1"
              "\xe3\x82\xa4\xe3\x83\xab\xe3\x82\x92\xe6\x9b\xb4\xe6\x96\xb0: src/terminal/output.rs line " +
              std::to_string(line) + "\x1b[39m\x1b[49m\r\n";
    output += "\x1b[1mthinking\x1b[22m \x1b[38;5;" + std::to_string(16 + line % 216) +
              "m\xe2\x97\x8f\x1b[0m Reading files and planning the change to the renderer\r\n";
    if (line % 500 == 0) output += "\x1b]11;?\x1b\\";
  }
  return output;
}

}  // namespace vessa::bench
