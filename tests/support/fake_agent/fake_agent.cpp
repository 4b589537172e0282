// A stand-in for an agent CLI in a tmux pane: it draws an input box whose
// line reads "│ ❯ <buffer>" (continuation lines "│   "), takes typed and
// bracket-pasted text into the buffer and, on Enter, appends the buffer as a
// JSON line to its transcript and empties the box. See fake_agent.h.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::string jsonString(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof(escaped), "\\u%04x", c);
          out += escaped;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

const std::vector<std::string> kMenuChoices = {"Large", "Small"};

std::vector<std::string> splitChoices(const std::string& text) {
  std::vector<std::string> choices;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t comma = text.find(',', start);
    choices.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return choices;
}

// Now as Claude writes it in its transcript, UTC with milliseconds.
std::string claudeTimestampNow() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm utc{};
  gmtime_r(&now.tv_sec, &utc);
  char text[40];
  std::snprintf(text, sizeof(text), "%04d-%02d-%02dT%02d:%02d:%02d.%03ldZ", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, now.tv_nsec / 1000000);
  return text;
}

struct Agent {
  std::string transcript;
  // Where each taken prompt also goes as a Claude user line.
  std::string claudeTranscript;
  // Written there as the agent's answer to each taken prompt.
  std::string reply;
  int enterToIgnore = 0;
  std::string buffer;
  std::vector<std::string> history;
  // A picker over the whole screen, as agents show for a model or a
  // question; it hides the input box, moves its cursor on Up and Down and
  // swallows other keys until Enter.
  bool menu = false;
  std::size_t menuChoice = 0;
  std::string menuTitle = "Select a model";
  std::vector<std::string> menuChoices = kMenuChoices;
  // Run as `grok`, it shows Grok's status line under the box.
  bool grok = false;
  // Claude's own session id and working folder, written into its lines as
  // Claude writes them, once it was started with `--session-id`.
  std::string sessionId;
  std::string cwd;
  // Set, the box is drawn as Codex draws it: no frame, the line starting
  // with this marker.
  std::string promptMarker;

  void append(const std::string& line) const {
    if (transcript.empty()) return;
    std::ofstream out(transcript, std::ios::app);
    out << line << "\n";
  }

  void draw() const {
    if (menu) {
      // The cursor line in reverse video and marked, so that a plain
      // capture sees it too; not with "❯", which would read as the input box
      // of the agent's own screen.
      std::string screen = "\x1b[H\x1b[2J" + menuTitle + "\r\n";
      for (std::size_t i = 0; i < menuChoices.size(); ++i) {
        const std::string line = std::to_string(i + 1) + ". " + menuChoices[i];
        screen += i == menuChoice ? "\x1b[7m▸ " + line + "\x1b[0m\r\n" : "  " + line + "\r\n";
      }
      screen += "Enter to confirm\r\n";
      [[maybe_unused]] auto written = write(STDOUT_FILENO, screen.data(), screen.size());
      return;
    }
    std::string screen =
        "\x1b[H\x1b[2J\x1b[?2004h"
        "Fake agent ready\r\n";
    for (const auto& prompt : history) {
      auto firstLine = prompt.substr(0, prompt.find('\n'));
      screen += "• " + firstLine + "\r\n";
    }
    const bool framed = promptMarker.empty();
    const std::string continuation = framed ? "\r\n│   " : "\r\n  ";
    if (framed) screen += "╭──────────────────────────────╮\r\n";
    screen += framed ? std::string("│ ❯ ") : promptMarker + " ";
    for (char c : buffer) screen += c == '\n' ? continuation : std::string(1, c);
    // The cursor waits at the end of the typed text, as an agent's does.
    screen += "\x1b" "7";
    if (framed) screen += "\r\n╰──────────────────────────────╯";
    if (grok) screen += "\r\nGrok fake (high)";
    screen += "\x1b" "8";
    [[maybe_unused]] auto written = write(STDOUT_FILENO, screen.data(), screen.size());
  }

  // Each key the picker takes, so that a test sees what reached it.
  void menuKey(const char* name) const { append(std::string("{\"type\":\"menu_key\",\"key\":\"") + name + "\"}"); }

  void enter() {
    if (enterToIgnore > 0) {
      --enterToIgnore;
      return;
    }
    take(buffer);
    buffer.clear();
  }

  // A prompt the agent works on: typed and entered, or given at its start.
  void take(const std::string& prompt) {
    append("{\"type\":\"prompt\",\"text\":" + jsonString(prompt) + "}");
    if (!claudeTranscript.empty()) {
      std::ofstream out(claudeTranscript, std::ios::app);
      out << "{\"type\":\"user\"," << sessionFields() << "\"timestamp\":\"" << claudeTimestampNow()
          << "\",\"message\":{\"role\":\"user\",\"content\":" << jsonString(prompt) << "}}\n";
      if (!reply.empty()) {
        out << "{\"type\":\"assistant\"," << sessionFields() << "\"timestamp\":\"" << claudeTimestampNow()
            << "\",\"message\":{\"role\":\"assistant\",\"model\":\"claude-sonnet-4-5\",\"content\":[{\"type\":"
               "\"text\",\"text\":"
            << jsonString(reply) << "}]}}\n";
      }
    }
    history.push_back(prompt);
  }

  std::string sessionFields() const {
    if (sessionId.empty()) return {};
    return "\"sessionId\":" + jsonString(sessionId) + ",\"cwd\":" + jsonString(cwd) + ",";
  }

  void erase() {
    // Back over continuation bytes to the start of the last character.
    while (!buffer.empty() && (static_cast<unsigned char>(buffer.back()) & 0xC0) == 0x80) buffer.pop_back();
    if (!buffer.empty()) buffer.pop_back();
  }
};

// With --key-log, every byte read goes there as "<ms since the epoch> <hex>".
int keyLog = -1;

void logByte(unsigned char c) {
  if (keyLog < 0) return;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  char line[96];
  const int length = std::snprintf(line, sizeof(line), "%lld.%03ld %02x\n",
                                   static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000,
                                   (now.tv_nsec / 1000) % 1000, c);
  [[maybe_unused]] auto written = write(keyLog, line, static_cast<std::size_t>(length));
}

bool readByte(unsigned char& c) {
  while (true) {
    ssize_t n = read(STDIN_FILENO, &c, 1);
    if (n == 1) {
      logByte(c);
      return true;
    }
    if (n == 0) return false;
  }
}

// Whether another byte arrives soon: a lone Esc is not followed by one.
bool byteFollows() {
  pollfd input{STDIN_FILENO, POLLIN, 0};
  return poll(&input, 1, 50) > 0;
}

// The parameter and final bytes of a control sequence after "ESC [".
std::string readCsi() {
  std::string sequence;
  unsigned char c;
  while (readByte(c)) {
    sequence += static_cast<char>(c);
    if (c >= 0x40 && c <= 0x7E) break;
  }
  return sequence;
}

// What `agents` lists: the content of <transcript>.agents when it exists, a
// stand-in for the CLI's background agents; none otherwise.
void printBackgroundAgents(const std::string& transcript) {
  std::ifstream listed(transcript + ".agents");
  std::string agents = listed ? std::string(std::istreambuf_iterator<char>(listed), {}) : std::string("[]\n");
  std::fwrite(agents.data(), 1, agents.size(), stdout);
}

// Keeps `path` open for the agent's life, as an agent holds its session
// file while it runs.
void keepOpen(const char* path) { [[maybe_unused]] int held = open(path, O_RDONLY | O_CREAT, 0600); }

}  // namespace

// Started under another name (a link named like an agent CLI), the agent
// keeps its transcript in $HOME/fake-<name>.jsonl.
std::string defaultTranscript(const char* argv0) {
  std::string name = argv0;
  name = name.substr(name.rfind('/') + 1);
  const char* home = std::getenv("HOME");
  if (name == "vessa-fake-agent" || !home) return {};
  return std::string(home) + "/fake-" + name + ".jsonl";
}

int main(int argc, char** argv) {
  // Probes ask the CLI for its background agents.
  if (argc > 1 && std::strcmp(argv[1], "agents") == 0) {
    printBackgroundAgents(defaultTranscript(argv[0]));
    return 0;
  }
  Agent agent;
  agent.transcript = defaultTranscript(argv[0]);
  agent.grok = std::string(argv[0]).ends_with("/grok") || std::string(argv[0]) == "grok";
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--transcript" && i + 1 < argc) {
      agent.transcript = argv[++i];
    } else if (arg == "--claude-transcript" && i + 1 < argc) {
      agent.claudeTranscript = argv[++i];
    } else if (arg == "--hold" && i + 1 < argc) {
      // A copy running outside tmux: it only keeps its session file open.
      [[maybe_unused]] int held = open(argv[++i], O_WRONLY | O_APPEND | O_CREAT, 0600);
      while (true) pause();
    } else if (arg == "--open" && i + 1 < argc) {
      keepOpen(argv[++i]);
    } else if (arg == "--reply" && i + 1 < argc) {
      agent.reply = argv[++i];
    } else if (arg == "--menu") {
      agent.menu = true;
    } else if (arg == "--menu-title" && i + 1 < argc) {
      agent.menuTitle = argv[++i];
    } else if (arg == "--menu-options" && i + 1 < argc) {
      agent.menuChoices = splitChoices(argv[++i]);
    } else if (arg == "--prompt-marker" && i + 1 < argc) {
      agent.promptMarker = argv[++i];
    } else if (arg == "--key-log" && i + 1 < argc) {
      keyLog = open(argv[++i], O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    } else if (arg == "--ignore-enters" && i + 1 < argc) {
      agent.enterToIgnore = std::atoi(argv[++i]);
    } else {
      arguments.push_back(arg);
    }
  }
  // Started as Claude with its own session id, it keeps that session's
  // transcript where Claude does, and works on a prompt given at the end of
  // its command line first.
  std::string launchPrompt;
  if (std::string(argv[0]).ends_with("/claude") || std::string(argv[0]) == "claude") {
    for (std::size_t i = 0; i < arguments.size(); ++i) {
      if (arguments[i] == "--") {
        if (i + 1 < arguments.size()) launchPrompt = arguments[i + 1];
        break;
      }
      if (arguments[i].starts_with("--")) {
        if (arguments[i] == "--session-id" && i + 1 < arguments.size()) agent.sessionId = arguments[i + 1];
        ++i;
        continue;
      }
      launchPrompt = arguments[i];
    }
  }
  if (!agent.sessionId.empty() && agent.claudeTranscript.empty()) {
    char folder[4096];
    agent.cwd = getcwd(folder, sizeof(folder)) ? folder : "";
    std::string project = agent.cwd;
    for (char& c : project) {
      if (c == '/' || c == '.') c = '-';
    }
    const char* config = std::getenv("CLAUDE_CONFIG_DIR");
    const char* home = std::getenv("HOME");
    std::string path = config ? config : std::string(home ? home : "") + "/.claude";
    mkdir(path.c_str(), 0700);
    for (const std::string& part : {std::string("/projects"), "/" + project}) {
      path += part;
      mkdir(path.c_str(), 0700);
    }
    agent.claudeTranscript = path + "/" + agent.sessionId + ".jsonl";
  }
  std::string start = "{\"type\":\"start\",\"args\":[";
  for (std::size_t i = 0; i < arguments.size(); ++i) start += (i ? "," : "") + jsonString(arguments[i]);
  start += "],\"pid\":" + std::to_string(getpid()) + ",\"cwd\":";
  char cwd[4096];
  start += jsonString(getcwd(cwd, sizeof(cwd)) ? cwd : "");
  const char* token = std::getenv("VESSALINK_SESSION_TOKEN");
  start += ",\"session_token\":" + (token ? jsonString(token) : std::string("null")) + "}";
  agent.append(start);
  if (!agent.transcript.empty() && access((agent.transcript + ".no-saved-session").c_str(), F_OK) == 0) {
    std::printf("No saved session found with ID\n");
    return 1;
  }

  termios saved{};
  bool terminal = tcgetattr(STDIN_FILENO, &saved) == 0;
  if (terminal) {
    termios raw = saved;
    raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | IXON | INLCR);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | ISIG | IEXTEN);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  }

  bool pasting = false;
  if (!launchPrompt.empty()) agent.take(launchPrompt);
  agent.draw();
  unsigned char c;
  while (readByte(c)) {
    if (c == 0x1B) {
      if (!byteFollows()) {
        agent.draw();
        continue;
      }
      unsigned char next;
      if (!readByte(next)) break;
      if (next != '[') continue;
      auto sequence = readCsi();
      if (sequence == "200~") pasting = true;
      if (sequence == "201~") pasting = false;
      if (agent.menu && sequence == "A") {
        agent.menuKey("Up");
        if (agent.menuChoice > 0) --agent.menuChoice;
      }
      if (agent.menu && sequence == "B") {
        agent.menuKey("Down");
        if (agent.menuChoice + 1 < agent.menuChoices.size()) ++agent.menuChoice;
      }
    } else if (agent.menu) {
      if (c == 0x03 || c == 0x04) break;
      if (c == '\r' || c == '\n') {
        agent.menuKey("Enter");
        agent.menu = false;
      }
    } else if (pasting) {
      agent.buffer += c == '\r' ? '\n' : static_cast<char>(c);
    } else if (c == '\r' || c == '\n') {
      agent.enter();
    } else if (c == 0x7F || c == 0x08) {
      agent.erase();
    } else if (c == 0x03 || c == 0x04) {
      if (agent.buffer.empty()) break;
      agent.buffer.clear();
    } else if (c >= 0x20 || c == '\t') {
      agent.buffer += static_cast<char>(c);
    }
    agent.draw();
  }
  if (terminal) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  return 0;
}
