/*
 * Picks the text by the type the variant holds. A string is quoted without escaping and a blob
 * shows only its size, so the result suits messages, not SQL statements.
 */
#include "database/sql/sql_value.h"

#include "core/text/ascii_text.h"

namespace vessa {

std::string describeSqlValue(const SqlValue& value) {
  struct Describe {
    std::string operator()(std::monostate) const { return "NULL"; }
    std::string operator()(std::int64_t v) const { return std::to_string(v); }
    std::string operator()(double v) const { return formatAsciiDouble(v); }
    std::string operator()(const std::string& v) const { return "'" + v + "'"; }
    std::string operator()(const Blob& v) const { return "<" + std::to_string(v.size()) + " bytes>"; }
  };
  return std::visit(Describe{}, value);
}

}  // namespace vessa
