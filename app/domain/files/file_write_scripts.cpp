#include "domain/files/file_write_scripts.h"

#include "domain/discovery/agent_session_discovery.h"
#include "domain/files/file_transfer_errors.h"

namespace vessa {

namespace {

bool contains(std::string_view text, std::string_view word) { return text.find(word) != std::string_view::npos; }

// The permission bits the temporary file takes before the rename: the
// target's (BSD stat first, then GNU), 0600 in the private area, the
// umask's for a new file. A rename alone would carry the temporary file's
// own private mode over an edited script or a shared file.
std::string keepModeClause(const std::string& target, const std::string& temporary, const std::string& lock) {
  return "m=; case " + target + " in \"$HOME\"/.vessalink/*) m=600;; esac; "
         "if [ -z \"$m\" ] && [ -f " + target + " ]; then m=$(stat -f %Lp " + target + " 2>/dev/null); "
         "case \"$m\" in \"\"|*[!0-7]*) m=$(stat -c %a " + target + " 2>/dev/null);; esac; fi; "
         "case \"$m\" in \"\"|*[!0-7]*) m=$(printf %o $((0666 & ~0$(umask))));; esac; "
         "if ! chmod \"$m\" " + temporary + " 2>/dev/null; then rmdir " + lock +
         " 2>/dev/null; printf VCUP_MODE; exit 0; fi; ";
}

}  // namespace

std::string compareAndSwapLockPath(std::string_view target) { return std::string(target) + ".vessalink-cas.lock"; }

bool isSha256Hex(std::string_view text) {
  if (text.size() != 64) return false;
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

std::string inPlaceWritePreflightScript(std::string_view directory, std::string_view temporary) {
  return "find " + shellPathExpr(directory) +
         " -maxdepth 1 -name '.vessalink.tmp.*' -mmin +60 -delete 2>/dev/null; "
         "if ( umask 077; set -C; : > " + shellPathExpr(temporary) +
         " ) 2>/dev/null; then printf VCUP_OK; else printf VCUP_NOWRITE; fi; "
         "command -v openssl >/dev/null 2>&1 && printf VCUP_OSSL";
}

bool inPlaceWritePreflightPassed(std::string_view output) { return contains(output, "VCUP_OK"); }

std::string inPlaceWriteFillScript(std::string_view temporary) { return "cat > " + shellPathExpr(temporary); }

std::string inPlaceWriteCommitScript(std::string_view target, std::string_view temporary, std::size_t size,
                                     const std::optional<std::string>& expectedSha256) {
  const std::string targetWord = shellPathExpr(target);
  const std::string temporaryWord = shellPathExpr(temporary);
  const std::string lock = shellPathExpr(compareAndSwapLockPath(target));
  const std::string release = "rmdir " + lock + " 2>/dev/null; ";
  std::string script =
      "if [ -d " + lock + " ] && [ -n \"$(find " + lock + " -maxdepth 0 -mmin +2 2>/dev/null)\" ]; then rmdir " +
      lock + " 2>/dev/null; fi; ";
  script += "if ! mkdir " + lock + " 2>/dev/null; then printf VCUP_LOCKED; exit 0; fi; ";
  script += "if [ -L " + targetWord + " ] || [ -h " + targetWord + " ]; then " + release +
            "printf VCUP_SYMLINK; exit 0; fi; ";
  // mv would move the file into a folder of that name and report success.
  script += "if [ -d " + targetWord + " ]; then " + release + "printf VCUP_NOTFILE; exit 0; fi; ";
  script += "s=$(wc -c < " + temporaryWord + " 2>/dev/null | tr -d \" \"); if [ \"$s\" != \"" +
            std::to_string(size) + "\" ]; then " + release + "printf VCUP_SIZE; exit 0; fi; ";
  if (expectedSha256) {
    script += "cur=$({ openssl dgst -sha256 < " + targetWord +
              "; } 2>/dev/null | awk '{print $NF}'); if [ \"$cur\" != \"" + *expectedSha256 + "\" ]; then " +
              release + "printf VCUP_CONFLICT; exit 0; fi; ";
  }
  script += keepModeClause(targetWord, temporaryWord, lock);
  script += "if mv -f " + temporaryWord + " " + targetWord +
            " 2>/dev/null; then printf VCUP_DONE; else printf VCUP_MVFAIL; fi; " + release;
  return script;
}

void checkInPlaceWriteCommit(std::string_view output) {
  if (contains(output, "VCUP_CONFLICT")) {
    throw FileTransferException(FileTransferErrorKind::conflict, "File changed on the host since it was opened");
  }
  if (contains(output, "VCUP_SYMLINK")) {
    throw FileTransferException(FileTransferErrorKind::conflict, "Refusing to replace a symbolic link");
  }
  if (contains(output, "VCUP_LOCKED")) {
    throw FileTransferException(FileTransferErrorKind::conflict, "Another device is writing this file right now");
  }
  if (contains(output, "VCUP_DONE")) return;
  throw FileTransferException(FileTransferErrorKind::verify);
}

std::string removeEditorTemporaryScript(std::string_view temporary) {
  return "rm -f " + shellPathExpr(temporary) + " 2>/dev/null";
}

}  // namespace vessa
