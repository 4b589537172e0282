/*
 * Turns the parameters of a REST request into a checked RestQuery, and that into SQL text with its
 * bound values. parseRestQuery hands each parameter to its parser; the nested and/or groups and
 * the in lists are read by a cursor that recurses once per level. Sizes and column names are
 * checked after the last parameter is read, so the limits hold for the query as a whole. The SQL
 * builders then walk the filter tree, appending text and values in the same step, so that the n-th
 * "?" always meets the n-th value.
 */
#include "backend/rest_query.h"

#include <algorithm>
#include <charconv>

#include "backend/api.h"

namespace vessa::backend {

namespace {

using Kind = FilterNode::Kind;

// Far beyond what clients send (a keyset is two levels and a few terms),
// and well inside what the store evaluates: it nests every AND and OR.
constexpr int kMaxFilterDepth = 8;
// This limit and the next are counted over the whole query, all filters and trees together. The
// value limit also stops a single list while it is being read.
constexpr std::size_t kMaxConditions = 200;
constexpr std::size_t kMaxFilterValues = 1000;
// Far more than any table has columns; SQLite itself fails past 2000
// result columns or ORDER BY terms.
constexpr std::size_t kMaxSelectItems = 100;
constexpr std::size_t kMaxOrderTerms = 100;

// The position is a zero-based byte offset into the parameter's text. "(a.eq.1" without its
// closing parenthesis fails at position 7, the end, with 'expected ","'.
[[noreturn]] void failParse(std::string_view what, std::string_view text, std::size_t position,
                            std::string_view problem) {
  throw ApiError(400, "PGRST100", "failed to parse " + std::string(what) + " (" + std::string(text) + ")",
                 std::string(problem) + " at position " + std::to_string(position));
}

// The match is exact and lower case, so "EQ" finds nothing. "not" is absent because it is a
// prefix, which the callers strip before they look up the operator.
std::optional<FilterOperator> operatorNamed(std::string_view name) {
  static constexpr std::pair<std::string_view, FilterOperator> kOperators[] = {
      {"eq", FilterOperator::eq},   {"neq", FilterOperator::neq}, {"gt", FilterOperator::gt},
      {"gte", FilterOperator::gte}, {"lt", FilterOperator::lt},   {"lte", FilterOperator::lte},
      {"is", FilterOperator::is},   {"in", FilterOperator::in},   {"like", FilterOperator::like},
      {"ilike", FilterOperator::ilike}};
  for (const auto& [text, op] : kOperators) {
    if (text == name) return op;
  }
  return std::nullopt;
}

// "unknown" passes as well and later becomes the same IS NULL test as "null".
bool isIsValue(std::string_view value) {
  return value == "null" || value == "true" || value == "false" || value == "unknown";
}

// A cursor over one parameter's text; every failure names the parameter and
// the position.
class DialectReader {
 public:
  // Holds views only, so both texts must outlive the reader.
  DialectReader(std::string_view what, std::string_view text) : what_(what), text_(text) {}

  bool atEnd() const { return position_ == text_.size(); }
  // The '\0' at the end matches no delimiter, so expect and the tests for one need no end check of
  // their own. Loops that run to the end ask atEnd instead, since a NUL byte in the text would
  // look the same here.
  char peek() const { return atEnd() ? '\0' : text_[position_]; }
  bool startsWith(std::string_view prefix) const { return text_.substr(position_).starts_with(prefix); }
  // Unchecked: callers skip only text they have already matched. The position must not pass the
  // end, or the substr in startsWith would throw.
  void skip(std::size_t count) { position_ += count; }

  void expect(char wanted) {
    if (peek() != wanted) fail(std::string("expected \"") + wanted + "\"");
    ++position_;
  }

  [[noreturn]] void fail(std::string_view problem) const { failParse(what_, text_, position_, problem); }

  // Up to (not including) the first of the stop characters or the end.
  std::string_view until(std::string_view stops) {
    const std::size_t start = position_;
    while (!atEnd() && stops.find(text_[position_]) == std::string_view::npos) ++position_;
    return text_.substr(start, position_ - start);
  }

  // A "..." literal with \\ and \" escapes (a backslash keeps any character
  // after it), or bare text up to "," or ")".
  std::string value() {
    // Bare text stops only at "," or ")", so 2.5 keeps its dot, a quote further in is an ordinary
    // character, and an empty value is allowed.
    if (peek() != '"') return std::string(until(",)"));
    ++position_;
    std::string literal;
    while (true) {
      if (atEnd()) fail("unterminated quoted value");
      const char c = text_[position_++];
      if (c == '"') break;
      // The backslash is dropped and the next character kept as it is: \" gives a quote, and \n
      // gives the letter n, not a line break.
      if (c == '\\') {
        if (atEnd()) fail("unterminated quoted value");
        literal.push_back(text_[position_++]);
      } else {
        literal.push_back(c);
      }
    }
    // Only a separator or the end may follow the closing quote, so "a"b is refused rather than
    // read as ab.
    if (!atEnd() && peek() != ',' && peek() != ')') fail("unexpected text after a quoted value");
    return literal;
  }

  // "(a,"b",c)"; "()" is an empty list.
  std::vector<std::string> list() {
    expect('(');
    std::vector<std::string> values;
    // Without this case the loop would read "()" as a list of one empty string.
    if (peek() == ')') {
      ++position_;
      return values;
    }
    while (true) {
      // Tested before the next value is read: the 1000th is still taken, the 1001st fails without
      // being stored.
      if (values.size() == kMaxFilterValues)
        fail("more than " + std::to_string(kMaxFilterValues) + " values in a list");
      values.push_back(value());
      if (peek() == ')') {
        ++position_;
        return values;
      }
      expect(',');
    }
  }

  // "op.value" or "not.op.value" with the column already read.
  FilterCondition condition(std::string column) {
    // For "not.eq.5" the first word is "not", so the operator is read from the next one. The stop
    // characters keep a missing dot from swallowing the rest of the group.
    std::string_view name = until(".,()");
    const bool negated = name == "not";
    if (negated) {
      expect('.');
      name = until(".,()");
    }
    const auto op = operatorNamed(name);
    if (!op) fail("unknown operator \"" + std::string(name) + "\"");
    expect('.');
    FilterCondition result{std::move(column), *op, {}, negated};
    if (*op == FilterOperator::in) {
      result.values = list();
    } else {
      result.values.push_back(value());
      if (*op == FilterOperator::is && !isIsValue(result.values.front())) fail("is takes null, true or false");
    }
    return result;
  }

  // Expects the cursor on "(" and leaves it just past the matching ")". The outermost group counts
  // as depth 1, so eight levels pass and the ninth fails, which also bounds the recursion through
  // item(). An empty "()" is refused, because item() finds no column name.
  FilterNode group(Kind kind) {
    if (++depth_ > kMaxFilterDepth) fail("groups nested too deeply");
    expect('(');
    FilterNode node{kind, {}, {}};
    while (true) {
      node.children.push_back(item());
      if (peek() == ')') {
        ++position_;
        --depth_;
        return node;
      }
      expect(',');
    }
  }

 private:
  FilterNode item() {
    // The parenthesis is part of the test, so a column whose name merely starts with "and" or "or"
    // is still read as a column. Skipping only the word leaves the cursor on the "(" that group()
    // expects.
    if (startsWith("and(")) {
      skip(3);
      return group(Kind::allOf);
    }
    if (startsWith("or(")) {
      skip(2);
      return group(Kind::anyOf);
    }
    // A quote is a stop character too, so a quoted column name reads as empty and is refused.
    const std::string_view column = until(".,()\"");
    if (column.empty()) fail("expected a column name");
    expect('.');
    return FilterNode::of(condition(std::string(column)));
  }

  std::string_view what_;
  std::string_view text_;
  std::size_t position_ = 0;
  int depth_ = 0;
};

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// The items are views into the text, not copies; parseOrder relies on that to compute positions.
// Empty items are kept: "" gives one and "a,,b" gives three, and the callers decide what they
// mean.
std::vector<std::string_view> commaSeparated(std::string_view text) {
  std::vector<std::string_view> items;
  while (true) {
    const std::size_t comma = text.find(',');
    items.push_back(trimmed(text.substr(0, comma)));
    if (comma == std::string_view::npos) return items;
    text.remove_prefix(comma + 1);
  }
}

[[noreturn]] void failSize(std::string_view what, std::size_t most, std::string_view items) {
  throw ApiError(400, "PGRST100",
                 "\"" + std::string(what) + "\" may hold at most " + std::to_string(most) + " " + std::string(items));
}

// The number must fill the whole text: "10x" stops early, "" and "+5" do not parse, and a number
// too large for 64 bits reports a range error. All of them end in the same 400.
std::int64_t countParameter(std::string_view name, std::string_view text) {
  std::int64_t value = -1;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < 0) {
    throw ApiError(400, "PGRST100",
                   "\"" + std::string(name) + "\" must be a non-negative integer, not \"" + std::string(text) + "\"");
  }
  return value;
}

struct FilterSize {
  std::size_t conditions = 0;
  std::size_t values = 0;
};

// Checks every column the tree names, and counts what the SQL will hold.
void checkColumns(const RestTable& table, const FilterNode& node, FilterSize& size) {
  if (node.kind == Kind::condition) {
    requireColumn(table, node.condition.column);
    size.conditions += 1;
    // An is condition counts its word too, although it binds no parameter, so this total is never
    // below what the SQL binds.
    size.values += node.condition.values.size();
    return;
  }
  for (const FilterNode& child : node.children) checkColumns(table, child, size);
}

// The null answer covers the operators that appendPositiveCondition writes itself; it returns
// before reaching this call for each of them.
const char* comparison(FilterOperator op) {
  switch (op) {
    case FilterOperator::eq: return " = ?";
    case FilterOperator::neq: return " <> ?";
    case FilterOperator::gt: return " > ?";
    case FilterOperator::gte: return " >= ?";
    case FilterOperator::lt: return " < ?";
    case FilterOperator::lte: return " <= ?";
    case FilterOperator::is:
    case FilterOperator::in:
    case FilterOperator::like:
    case FilterOperator::ilike: break;
  }
  return nullptr;
}

// A pattern of the dialect ("*" or "%" any text, "_" one character, "\"
// keeping the next one) as SQLite's LIKE, case-insensitive for ASCII, or
// GLOB, which is case-sensitive.
std::string likePattern(std::string_view pattern, bool glob) {
  std::string out;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    char c = pattern[i];
    bool literal = false;
    // A backslash that ends the pattern has nothing to keep, so it stands for itself.
    if (c == '\\' && i + 1 < pattern.size()) {
      c = pattern[++i];
      literal = true;
    }
    if (!literal && (c == '*' || c == '%')) {
      out += glob ? '*' : '%';
    } else if (!literal && c == '_') {
      out += glob ? '?' : '_';
    } else if (glob && (c == '*' || c == '?' || c == '[' || c == ']')) {
      // GLOB has no escape character, so its special characters go into a class of one: a?b
      // becomes a[?]b. LIKE takes a backslash instead. The pattern 50\%* thus becomes 50%* for
      // GLOB and 50\%% for LIKE.
      out += std::string("[") + c + "]";
    } else if (!glob && (c == '%' || c == '_' || c == '\\')) {
      out += std::string("\\") + c;
    } else {
      out += c;
    }
  }
  return out;
}

// Every operator but in needs at least one value here, since front() is read unchecked; both
// parsers see to that. The name written is the one in the table description, not the text of the
// request.
void appendPositiveCondition(const RestTable& table, const FilterCondition& condition, SqlText& out) {
  const RestColumn& column = requireColumn(table, condition.column);
  const std::string name = quotedName(column.name);
  if (condition.op == FilterOperator::like || condition.op == FilterOperator::ilike) {
    if (column.type != ColumnType::text) {
      throw ApiError(400, "42883",
                     "operator does not exist: " + std::string(typeName(column.type)) +
                         (condition.op == FilterOperator::like ? " ~~ unknown" : " ~~* unknown"));
    }
    const bool glob = condition.op == FilterOperator::like;
    // The ESCAPE clause belongs to the backslashes likePattern adds; without it SQLite would match
    // them as plain characters.
    out.sql += name + (glob ? " GLOB ?" : " LIKE ? ESCAPE '\\'");
    out.params.emplace_back(likePattern(condition.values.front(), glob));
    return;
  }
  if (condition.op == FilterOperator::is) {
    const std::string& value = condition.values.front();
    if (value == "null" || value == "unknown") {
      out.sql += name + " IS NULL";
      return;
    }
    if (column.type != ColumnType::flag) {
      throw ApiError(400, "42804",
                     "argument of IS " + std::string(value == "true" ? "TRUE" : "FALSE") +
                         " must be type boolean, not type " + std::string(typeName(column.type)));
    }
    // Flags are compared as the integers 1 and 0, so a NULL flag matches neither test.
    out.sql += name + (value == "true" ? " = 1" : " = 0");
    return;
  }
  if (condition.op == FilterOperator::in) {
    if (condition.values.empty()) {
      // No value can be in an empty list, so the condition is constantly false, and its negation,
      // NOT (0), holds for every row.
      out.sql += "0";
      return;
    }
    out.sql += name + " IN (";
    for (std::size_t i = 0; i < condition.values.size(); ++i) {
      out.sql += i == 0 ? "?" : ", ?";
      out.params.push_back(literalValue(column, condition.values[i]));
    }
    out.sql += ")";
    return;
  }
  out.sql += name + comparison(condition.op);
  out.params.push_back(literalValue(column, condition.values.front()));
}

// A negated condition holds where the condition is false, as in SQL: a row
// whose value is NULL matches neither.
void appendCondition(const RestTable& table, const FilterCondition& condition, SqlText& out) {
  if (!condition.negated) {
    appendPositiveCondition(table, condition, out);
    return;
  }
  out.sql += "NOT (";
  appendPositiveCondition(table, condition, out);
  out.sql += ")";
}

void appendFilter(const RestTable& table, const FilterNode& node, SqlText& out) {
  if (node.kind == Kind::condition) {
    appendCondition(table, node.condition, out);
    return;
  }
  // A query without filters has an empty allOf at its root, so this is what makes its clause WHERE
  // 1. An empty anyOf matches nothing.
  if (node.children.empty()) {
    out.sql += node.kind == Kind::allOf ? "1" : "0";
    return;
  }
  // The parentheses keep an OR group whole inside an AND: a=1 and (b=2 or c=3) would otherwise
  // also match every row with c=3.
  out.sql += "(";
  for (std::size_t i = 0; i < node.children.size(); ++i) {
    if (i > 0) out.sql += node.kind == Kind::allOf ? " AND " : " OR ";
    appendFilter(table, node.children[i], out);
  }
  out.sql += ")";
}

}  // namespace

// Quotes inside the name are not doubled, so only names from the table descriptions may be passed.
std::string quotedName(std::string_view name) { return "\"" + std::string(name) + "\""; }

// Splits at the first dot after an optional "not.", so "eq.1.5" gives the value 1.5 and "eq." an
// empty one. The cursor moves only for lists: in "not.in.(1,2)" the dot is at 6, and skipping 7
// lands on "(". Other failures therefore report position 0.
FilterCondition parseFilterParameter(std::string column, std::string_view text) {
  DialectReader reader("filter", text);
  std::size_t start = 0;
  const bool negated = text.starts_with("not.");
  if (negated) start = 4;
  const std::size_t dot = text.find('.', start);
  if (dot == std::string_view::npos) reader.fail("expected operator.value");
  const auto op = operatorNamed(text.substr(start, dot - start));
  if (!op) reader.fail("unknown operator \"" + std::string(text.substr(start, dot - start)) + "\"");
  if (*op == FilterOperator::in) {
    reader.skip(dot + 1);
    FilterCondition condition{std::move(column), *op, reader.list(), negated};
    if (!reader.atEnd()) reader.fail("unexpected text after the list");
    return condition;
  }
  std::string value(text.substr(dot + 1));
  if (*op == FilterOperator::is && !isIsValue(value)) reader.fail("is takes null, true or false");
  return {std::move(column), *op, {std::move(value)}, negated};
}

FilterNode parseLogicTree(FilterNode::Kind kind, std::string_view text) {
  DialectReader reader("logic tree", text);
  FilterNode node = reader.group(kind);
  // group() stops right after its own closing parenthesis, so "(a.eq.1)x" would otherwise lose its
  // tail unnoticed.
  if (!reader.atEnd()) reader.fail("unexpected text after the closing parenthesis");
  return node;
}

std::vector<OrderTerm> parseOrder(std::string_view text) {
  std::vector<OrderTerm> terms;
  for (const std::string_view item : commaSeparated(text)) {
    OrderTerm term;
    std::string_view rest = item;
    const std::size_t dot = rest.find('.');
    term.column = std::string(rest.substr(0, dot));
    rest = dot == std::string_view::npos ? std::string_view() : rest.substr(dot + 1);
    if (term.column.empty()) failParse("order", text, 0, "expected a column name");
    bool sawDirection = false;
    bool sawNulls = false;
    while (!rest.empty()) {
      const std::size_t next = rest.find('.');
      const std::string_view word = rest.substr(0, next);
      rest = next == std::string_view::npos ? std::string_view() : rest.substr(next + 1);
      // Each kind of word may come once, the direction before the nulls: b.desc.nullslast passes,
      // b.nullslast.desc does not.
      if ((word == "asc" || word == "desc") && !sawDirection && !sawNulls) {
        term.descending = word == "desc";
        sawDirection = true;
      } else if ((word == "nullsfirst" || word == "nullslast") && !sawNulls) {
        term.nullsFirst = word == "nullsfirst";
        sawNulls = true;
      } else {
        // Each word is still a view into the text, so the pointer difference is its position: in
        // "a,b.up" the word "up" is at 4.
        failParse("order", text, static_cast<std::size_t>(word.data() - text.data()),
                  "unexpected \"" + std::string(word) + "\"");
      }
    }
    terms.push_back(std::move(term));
  }
  return terms;
}

// The pointers lead into the table's own columns, so the table must outlive the result. Repeats
// are found by address. "b,*" puts b first and then the remaining columns.
std::vector<const RestColumn*> parseSelect(const RestTable& table, std::string_view text) {
  const std::vector<std::string_view> items = commaSeparated(text);
  if (items.size() > kMaxSelectItems) failSize("select", kMaxSelectItems, "columns");
  // A column named again is read once: a row holds each name once anyway,
  // and every copy would cost the store the whole value again.
  std::vector<const RestColumn*> columns;
  const auto add = [&](const RestColumn& column) {
    if (std::find(columns.begin(), columns.end(), &column) == columns.end()) columns.push_back(&column);
  };
  for (const std::string_view item : items) {
    // A blank select means every column, but an empty item among others, as in "a,,b", is looked
    // up as a name.
    if (item == "*" || (item.empty() && trimmed(text).empty())) {
      for (const RestColumn& column : table.columns) add(column);
    } else {
      add(requireColumn(table, item));
    }
  }
  return columns;
}

// A repeated select, limit, offset or columns replaces the earlier one, while filters, order terms
// and on_conflict names add up. Any name not known here is taken as a column filter, so
// a=gt.1&a=lt.5 asks for both.
RestQuery parseRestQuery(const RestTable& table, const std::vector<std::pair<std::string, std::string>>& parameters) {
  RestQuery query;
  bool selected = false;
  std::size_t orderTerms = 0;
  for (const auto& [name, value] : parameters) {
    if (name == "select") {
      query.columns = parseSelect(table, value);
      selected = true;
    } else if (name == "order") {
      std::vector<OrderTerm> terms = parseOrder(value);
      // Summed over all order parameters and before repeats are dropped, so repeated terms count
      // towards the limit too.
      orderTerms += terms.size();
      if (orderTerms > kMaxOrderTerms) failSize("order", kMaxOrderTerms, "terms");
      // A later term on a column already ordered by cannot change the order.
      for (OrderTerm& term : terms) {
        const auto named = [&](const OrderTerm& earlier) { return earlier.column == term.column; };
        if (std::none_of(query.order.begin(), query.order.end(), named)) query.order.push_back(std::move(term));
      }
    } else if (name == "limit") {
      query.limit = countParameter(name, value);
    } else if (name == "offset") {
      query.offset = countParameter(name, value);
    } else if (name == "or" || name == "and") {
      query.filter.children.push_back(parseLogicTree(name == "or" ? Kind::anyOf : Kind::allOf, value));
    } else if (name == "on_conflict") {
      for (const std::string_view column : commaSeparated(value)) query.onConflict.emplace_back(column);
    } else if (name == "columns") {
      // Names may come double-quoted, as the clients send them.
      std::vector<std::string> columns;
      for (std::string_view column : commaSeparated(value)) {
        // The size test keeps a lone quote from counting as both ends, where size() - 2 would wrap
        // around.
        if (column.size() >= 2 && column.front() == '"' && column.back() == '"') column = column.substr(1, column.size() - 2);
        columns.emplace_back(column);
      }
      query.insertColumns = std::move(columns);
    } else {
      query.filter.children.push_back(FilterNode::of(parseFilterParameter(name, value)));
    }
  }
  if (!selected) query.columns = parseSelect(table, "*");
  FilterSize size;
  checkColumns(table, query.filter, size);
  if (size.conditions > kMaxConditions || size.values > kMaxFilterValues) {
    throw ApiError(400, "PGRST100",
                   "a query may hold " + std::to_string(kMaxConditions) + " filter conditions and " +
                       std::to_string(kMaxFilterValues) + " values");
  }
  for (const OrderTerm& term : query.order) requireColumn(table, term.column);
  for (const std::string& column : query.onConflict) requireColumn(table, column);
  if (query.insertColumns) {
    for (const std::string& column : *query.insertColumns) requireColumn(table, column);
  }
  return query;
}

SqlText filterSql(const RestTable& table, const FilterNode& filter) {
  SqlText out;
  appendFilter(table, filter, out);
  return out;
}

// The alias "total" is the name selectRows reads the count by.
SqlText countSql(const RestTable& table, const RestQuery& query) {
  SqlText out;
  out.sql = "SELECT COUNT(*) AS total FROM " + quotedName(table.name) + " WHERE ";
  appendFilter(table, query.filter, out);
  return out;
}

// Values are bound in the order filter, limit, offset. With the key id, order=b.desc gives ORDER
// BY "b" DESC NULLS FIRST, "id" ASC NULLS LAST. A table needs at least one key column, or a query
// without an order would leave the clause empty.
SqlText selectSql(const RestTable& table, const RestQuery& query) {
  SqlText out;
  out.sql = "SELECT ";
  for (std::size_t i = 0; i < query.columns.size(); ++i) {
    if (i > 0) out.sql += ", ";
    out.sql += quotedName(query.columns[i]->name);
  }
  out.sql += " FROM " + quotedName(table.name) + " WHERE ";
  appendFilter(table, query.filter, out);
  // Rows equal on every named term still come in one fixed order, so that
  // offsets and keysets never skip or repeat a row.
  std::vector<OrderTerm> order = query.order;
  for (const std::string_view key : table.keyColumns) {
    const bool named =
        std::any_of(order.begin(), order.end(), [&](const OrderTerm& term) { return term.column == key; });
    if (!named) order.push_back({std::string(key), false, std::nullopt});
  }
  out.sql += " ORDER BY ";
  for (std::size_t i = 0; i < order.size(); ++i) {
    const OrderTerm& term = order[i];
    if (i > 0) out.sql += ", ";
    // With NULL as the largest value, descending order puts it first. SQLite by itself sorts NULL
    // as the smallest, so the placement is always written out.
    const bool nullsFirst = term.nullsFirst.value_or(term.descending);
    out.sql += quotedName(requireColumn(table, term.column).name) + (term.descending ? " DESC" : " ASC") +
               (nullsFirst ? " NULLS FIRST" : " NULLS LAST");
  }
  out.sql += " LIMIT ? OFFSET ?";
  // limit=5000 and no limit both give 1000, and limit=0 gives no rows.
  out.params.emplace_back(std::min(query.limit.value_or(kMaxRestRows), kMaxRestRows));
  out.params.emplace_back(query.offset);
  return out;
}

}  // namespace vessa::backend
