#include "core/io/sh_command.h"

#include "core/text/base64.h"
#include "core/base/errors.h"

namespace vessa {

std::string shCommand(std::string_view script) {
  if (script.find('\0') != std::string_view::npos) throw ArgumentError("a shell script cannot contain a NUL byte");
  // Single-quoted text without backslashes reads the same in every shell.
  return "exec /bin/sh -c 'vessa_script=$(printf %s \"$1\" | base64 -d) && eval \"$vessa_script\"' sh " +
         base64Encode(script);
}

}  // namespace vessa
