#pragma once

// A stand-in for `codex app-server`: a python3 program that speaks its JSON
// lines on standard input and output. It knows the threads whose rollouts
// lie under $CODEX_HOME/sessions, keeps names it was given in a file under
// $CODEX_HOME, and writes a new name into the title column of the thread
// database there, as the real server does. Any other command exits 2.

#include <filesystem>

namespace vessa::test {

// Writes the program as `directory`/codex (made executable).
void installCodexAppServerStandIn(const std::filesystem::path& directory);

}  // namespace vessa::test
