#pragma once

#include <string>

#include "core/text/json.h"

namespace vessa::test {

// A copy of the object with one member set or gone: a wire shape off by one key.
inline Json withMember(Json object, const std::string& key, Json value) {
  object[key] = std::move(value);
  return object;
}
inline Json withoutMember(Json object, const std::string& key) {
  object.erase(key);
  return object;
}

}  // namespace vessa::test
