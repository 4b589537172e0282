/*
 * Pins down how query parameters become filter trees, order terms and finally SQL with bound
 * values. The parser cases compare whole trees or expect an ApiError with a given status and code.
 * The later cases run against the projects table, because column names and literal types can be
 * judged only with a table at hand. Limits are tested from both sides, with the largest accepted
 * size and one beyond it, for nesting, list length and number of conditions. The small builders at
 * the top keep expected trees readable and generate the oversized inputs.
 */
#include "backend/rest_query.h"

#include <gtest/gtest.h>

#include "backend/api.h"

namespace vessa::backend {
namespace {

using Kind = FilterNode::Kind;

// Builds a leaf. The values are a list for every operator, so eq carries one element, and in
// carries any number, including none.
FilterNode when(std::string column, FilterOperator op, std::vector<std::string> values) {
  return FilterNode::of({std::move(column), op, std::move(values)});
}
// Groups leave the condition part empty and own their children in the order written, which the
// comparisons rely on.
FilterNode allOf(std::vector<FilterNode> children) { return {Kind::allOf, {}, std::move(children)}; }
FilterNode anyOf(std::vector<FilterNode> children) { return {Kind::anyOf, {}, std::move(children)}; }

// Used in failure messages to print a tree recursively. Operators appear as their enum number, and
// each value sits in angle brackets, so an empty value shows as <> while an empty list shows as
// [].
std::string describe(const FilterNode& node) {
  if (node.kind == Kind::condition) {
    std::string text = node.condition.column + "." + std::to_string(static_cast<int>(node.condition.op)) + "[";
    for (const std::string& value : node.condition.values) text += "<" + value + ">";
    return text + "]";
  }
  std::string text = node.kind == Kind::allOf ? "and(" : "or(";
  for (const FilterNode& child : node.children) text += describe(child) + " ";
  return text + ")";
}

struct TreeCase {
  std::string name;
  std::string text;
  FilterNode expected;
};

// "(a.eq.1,and(a.eq.1,and(...)))" with `levels` groups.
std::string nested(int levels) {
  std::string text = "(a.eq.1";
  // The opening text is already the first level, so the loop starts at 1, and one closing
  // parenthesis per level follows: nested(2) gives (a.eq.1,and(a.eq.1)).
  for (int i = 1; i < levels; ++i) text += ",and(a.eq.1";
  return text + std::string(static_cast<std::size_t>(levels), ')');
}

std::string longList(int values, const std::string& column = "a") {
  // The two closing parentheses end the list and then the group: longList(3) gives (a.in.(0,1,2)).
  std::string text = "(" + column + ".in.(0";
  for (int i = 1; i < values; ++i) text += "," + std::to_string(i);
  return text + "))";
}

TEST(RestDialect, logic_trees_parse_quoted_and_bare_values_and_nesting) {
  using enum FilterOperator;
  // Each text is the value of an or parameter, so the expected root is anyOf even around a single
  // condition. Column and operator end at the first two dots; later dots belong to the value, so
  // v.eq.1.2.3 compares with 1.2.3.
  const std::vector<TreeCase> cases = {
      {"bare values end at comma and parenthesis", "(a.eq.1,b.neq.x y)",
       anyOf({when("a", eq, {"1"}), when("b", neq, {"x y"})})},
      {"dots stay in bare values", "(v.eq.1.2.3)", anyOf({when("v", eq, {"1.2.3"})})},
      {"empty bare value", "(a.eq.)", anyOf({when("a", eq, {""})})},
      {"quoted value with every hostile character", R"((id.gt."a,b)(c\"d\\e.f"))",
       anyOf({when("id", gt, {R"(a,b)(c"d\e.f)"})})},
      {"quoted empty value", R"((id.eq.""))", anyOf({when("id", eq, {""})})},
      {"backslash keeps any character", R"((id.eq."\a\,"))", anyOf({when("id", eq, {"a,"})})},
      {"quoted value that looks like a group", R"x((id.eq."and(x.eq.1)"))x", anyOf({when("id", eq, {"and(x.eq.1)"})})},
      {"unicode passes through", "(id.gte.\"日本🙂\")", anyOf({when("id", gte, {"日本🙂"})})},
      {"client keyset",
       R"((updated_at.gt."2026-01-01T00:00:00.000001+00:00",)"
       R"(and(updated_at.eq."2026-01-01T00:00:00.000001+00:00",k.eq."a\"",j.gt."\\")))",
       anyOf({when("updated_at", gt, {"2026-01-01T00:00:00.000001+00:00"}),
              allOf({when("updated_at", eq, {"2026-01-01T00:00:00.000001+00:00"}), when("k", eq, {"a\""}),
                     when("j", gt, {"\\"})})})},
      {"nested or inside and inside or", "(a.lt.1,and(b.lte.2,or(c.is.null,d.is.true)))",
       anyOf({when("a", lt, {"1"}),
              allOf({when("b", lte, {"2"}), anyOf({when("c", is, {"null"}), when("d", is, {"true"})})})})},
      {"in list with quoted members", R"((a.in.(1,"2,3",""),b.eq.x))",
       anyOf({when("a", in, {"1", "2,3", ""}), when("b", eq, {"x"})})},
      {"empty in list", "(a.in.())", anyOf({when("a", in, {})})},
  };
  for (const TreeCase& test : cases) {
    SCOPED_TRACE(test.name);
    const FilterNode parsed = parseLogicTree(Kind::anyOf, test.text);
    EXPECT_EQ(parsed, test.expected) << describe(parsed);
  }
  // The text does not name its outermost group, so the root takes the kind passed in.
  EXPECT_EQ(parseLogicTree(Kind::allOf, "(a.eq.1)"), allOf({when("a", FilterOperator::eq, {"1"})}));
  // Eight levels are the deepest accepted and 1000 values the longest list; the next test refuses
  // nine levels and 1001 values.
  EXPECT_NO_THROW(parseLogicTree(Kind::anyOf, nested(8)));
  EXPECT_EQ(parseLogicTree(Kind::anyOf, longList(1000)).children.at(0).condition.values.size(), 1000u);
}

// Each text must be refused as a whole: an error after a valid first condition, as in a trailing
// comma, may not yield a partial tree.
TEST(RestDialect, malformed_logic_trees_are_bad_requests) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"no parentheses", "a.eq.1"},
      {"unclosed group", "(a.eq.1"},
      {"unclosed nested group", "(and(a.eq.1,b.eq.2)"},
      {"empty group", "()"},
      {"trailing comma", "(a.eq.1,)"},
      {"text after the group", "(a.eq.1)x"},
      {"unknown operator", "(a.fts.x)"},
      {"missing operator", "(a)"},
      {"missing value separator", "(a.eq)"},
      {"unterminated quote", R"((a.eq."abc))"},
      {"quote escaping the end", R"((a.eq."abc\"))"},
      {"text after a quoted value", R"((a.eq."x"y))"},
      {"is with another value", "(a.is.maybe)"},
      {"unclosed in list", "(a.in.(1,2)"},
      {"in without a list", "(a.in.1)"},
      {"empty column", "(.eq.1)"},
      {"groups nested past the limit", nested(9)},
      {"list longer than the limit", longList(1001)},
  };
  for (const auto& [name, text] : cases) {
    SCOPED_TRACE(name);
    // A try block instead of EXPECT_THROW, because the status and code of the error are checked as
    // well as its type.
    try {
      parseLogicTree(Kind::anyOf, text);
      ADD_FAILURE() << "accepted " << text;
    } catch (const ApiError& error) {
      EXPECT_EQ(error.status(), 400);
      EXPECT_EQ(error.code(), "PGRST100");
    }
  }
}

// Here the parameter name is the column, and the value runs to the end of the text, so commas and
// parentheses need no quoting.
TEST(RestDialect, column_parameters_take_the_value_as_it_stands) {
  using enum FilterOperator;
  EXPECT_EQ(parseFilterParameter("updated_at", "lte.2026-12-17T07:10:20.123456+00:00"),
            (FilterCondition{"updated_at", lte, {"2026-12-17T07:10:20.123456+00:00"}}));
  // Quotes around a plain value are part of it and stay. Members of an in list are still split and
  // unquoted, as the next check shows, since there a comma separates.
  EXPECT_EQ(parseFilterParameter("id", R"(eq."q,(")"), (FilterCondition{"id", eq, {R"("q,(")"}}));
  EXPECT_EQ(parseFilterParameter("id", R"(in.(a,"b,c"))"), (FilterCondition{"id", in, {"a", "b,c"}}));
  EXPECT_EQ(parseFilterParameter("x", "is.false"), (FilterCondition{"x", is, {"false"}}));
  // These lack a separator, name an unknown operator, give is a word it does not take, leave a
  // list open, or have text after its end.
  for (const std::string bad : {"eq", "fts.x", "not.fts.x", "is.yes", "in.(a", "in.(a)b", ""}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(parseFilterParameter("id", bad), ApiError);
  }
}

// The three parts of a term are the column, whether it descends, and whether nulls come first. A
// missing direction means ascending, while a missing nulls word stays unset, so that SQL
// generation can pick the default for the direction.
TEST(RestDialect, orders_name_direction_and_nulls) {
  EXPECT_EQ(parseOrder("updated_at.asc,id.desc.nullsfirst,pin_rank,x.nullslast"),
            (std::vector<OrderTerm>{{"updated_at", false, std::nullopt},
                                    {"id", true, true},
                                    {"pin_rank", false, std::nullopt},
                                    {"x", false, false}}));
  // The direction has to come before the nulls word and may appear once. A trailing comma leaves
  // an empty term, which is refused too.
  for (const std::string bad : {"id.up", "id.asc.desc", "id.nullslast.asc", ".asc", "id,"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(parseOrder(bad), ApiError);
  }
}

// Names are checked wherever a parameter can carry one, including inside nested groups. The code
// 42703 is PostgreSQL's undefined_column, which separates an unknown name from a syntax error.
TEST(RestDialect, every_column_a_query_names_must_be_a_column_of_the_table) {
  const RestTable& projects = *findRestTable("projects");
  const std::vector<std::vector<std::pair<std::string, std::string>>> cases = {
      {{"select", "id,nope"}},
      {{"nope", "eq.1"}},
      {{"or", "(id.eq.1,and(nope.eq.2))"}},
      {{"order", "id.asc,nope.desc"}},
      {{"on_conflict", "nope"}},
      // Quoting a name does not smuggle SQL in.
      {{"select", "\"id\""}},
      {{"id\" OR 1=1 --", "eq.1"}},
  };
  for (const auto& parameters : cases) {
    SCOPED_TRACE(parameters.front().first + "=" + parameters.front().second);
    try {
      parseRestQuery(projects, parameters);
      ADD_FAILURE() << "accepted";
    } catch (const ApiError& error) {
      EXPECT_EQ(error.status(), 400);
      EXPECT_EQ(error.code(), "42703");
      EXPECT_TRUE(error.message().starts_with("column projects.")) << error.message();
    }
  }
}

TEST(RestDialect, a_query_holds_a_bounded_number_of_conditions_and_values) {
  const RestTable& projects = *findRestTable("projects");
  std::vector<std::pair<std::string, std::string>> conditions;
  // Repeating one column is fine, since each occurrence counts as its own condition. These 200 are
  // accepted, and the one added below makes 201.
  for (int i = 0; i < 200; ++i) conditions.emplace_back("version", "neq." + std::to_string(i));
  EXPECT_NO_THROW(parseRestQuery(projects, conditions));
  conditions.emplace_back("version", "neq.200");
  try {
    parseRestQuery(projects, conditions);
    ADD_FAILURE() << "accepted 201 conditions";
  } catch (const ApiError& error) {
    EXPECT_EQ(error.code(), "PGRST100");
  }
  // Values across lists count together.
  try {
    // Each list of 600 is under the limit for a single list, so the refusal can come only from
    // adding them up to 1200.
    parseRestQuery(projects, {{"or", longList(600, "version")}, {"and", longList(600, "version")}});
    ADD_FAILURE() << "accepted 1200 values";
  } catch (const ApiError& error) {
    EXPECT_EQ(error.code(), "PGRST100");
  }
}

// Each copy of a column would cost the store its whole value again, and
// SQLite refuses past 2000 result columns or order terms.
TEST(RestDialect, a_column_named_again_is_selected_and_ordered_once) {
  const RestTable& projects = *findRestTable("projects");
  // The first mention wins in both places. The star adds the remaining columns in table order
  // after version and id, and the second order parameter adds nothing, not even its opposite
  // directions.
  const RestQuery query = parseRestQuery(projects, {{"select", "version,id,version,*,id"},
                                                    {"order", "id.desc,version"},
                                                    {"order", "id.asc,version.desc"}});
  // Unset null placement follows PostgreSQL's defaults, first when descending and last when
  // ascending. Without filters the condition is a plain 1, and limit and offset are bound as
  // parameters.
  EXPECT_EQ(selectSql(projects, query).sql,
            "SELECT \"version\", \"id\", \"user_id\", \"machine_installation_id\", \"sealed_meta\", "
            "\"sealed_key_version\", \"pin_rank\", \"created_at\", \"updated_at\", \"deleted_at\" "
            "FROM \"projects\" WHERE 1 ORDER BY \"id\" DESC NULLS FIRST, \"version\" ASC NULLS LAST "
            "LIMIT ? OFFSET ?");
}

TEST(RestDialect, literals_are_typed_by_their_column) {
  const RestTable& projects = *findRestTable("projects");
  // Parsing alone keeps values as text because it has no table; filterSql looks up the column and
  // converts them. The type errors below therefore come from that second step.
  const auto sqlOf = [&](std::string name, std::string value) {
    return filterSql(projects, FilterNode::of(parseFilterParameter(std::move(name), value)));
  };
  // Times become instants whatever offset they are written with.
  const SqlText time = sqlOf("updated_at", "gt.2026-01-01T01:00:00.5+01:00");
  EXPECT_EQ(time.sql, "\"updated_at\" > ?");
  // 01:00:00.5 at +01:00 is 00:00:00.5 UTC, which is 1767225600 seconds and 500000 microseconds,
  // stored as one integer.
  EXPECT_EQ(time.params, (std::vector<SqlValue>{std::int64_t{1767225600500000}}));
  EXPECT_EQ(sqlOf("version", "in.(1,2)").params, (std::vector<SqlValue>{std::int64_t{1}, std::int64_t{2}}));
  // The operator ends at the first dot, so the rest, 1.5, is the number. The same literal is
  // refused below for version, an integer column.
  EXPECT_EQ(sqlOf("pin_rank", "lt.1.5").params, (std::vector<SqlValue>{1.5}));
  EXPECT_EQ(sqlOf("deleted_at", "is.null").sql, "\"deleted_at\" IS NULL");

  // The last element is the expected PostgreSQL error code: 22007 for a malformed time, 22P02 for
  // text that is no such number, 42804 for a type mismatch and 42883 for a comparison the type
  // does not have.
  const std::vector<std::tuple<std::string, std::string, std::string>> refused = {
      {"updated_at", "gt.yesterday", "22007"},
      {"version", "eq.1.5", "22P02"},
      {"pin_rank", "eq.high", "22P02"},
      {"deleted_at", "is.true", "42804"},
      {"sealed_meta", "eq.{}", "42883"},
  };
  for (const auto& [column, value, code] : refused) {
    SCOPED_TRACE(column + "=" + value);
    try {
      sqlOf(column, value);
      ADD_FAILURE() << "accepted";
    } catch (const ApiError& error) {
      EXPECT_EQ(error.status(), 400);
      EXPECT_EQ(error.code(), code);
    }
  }
}

}  // namespace
}  // namespace vessa::backend
