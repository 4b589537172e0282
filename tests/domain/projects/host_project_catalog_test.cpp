/*
 * Rewrites the project list file of a host so that it follows this computer's live local projects
 * while keeping entries it does not know. The file is read into elements, merged with the catalog
 * rows and compared as text. A second reader turns the elements into typed projects.
 */
#include "domain/projects/host_project_catalog.h"

#include <gtest/gtest.h>

namespace vessa {
namespace {

// The host id "local" marks a project of this computer; rows with another host id are removed from
// the file by the merge.
CatalogProjectRow local(std::string id, std::string name, std::string path, bool deleted = false) {
  return {std::move(id), "local", std::move(name), std::move(path), deleted};
}

// The file after one rewrite over `rows`, as compact text.
std::string rewritten(std::string_view file, const std::vector<CatalogProjectRow>& rows) {
  // The comparison is on text, so the order of elements and of the keys inside them counts too.
  return toJsonText(mergeProjectCatalog(readProjectCatalogElements(file), rows));
}

// The file decides the order and the rows decide the content. A known live project keeps its place
// and its extra keys, such as pin, but takes name and path from its row; rows not yet in the file
// follow at the end.
TEST(ProjectCatalogMerge, keeps_what_it_may_and_follows_this_computers_live_projects) {
  struct Case {
    const char* name;
    std::string file;
    std::vector<CatalogProjectRow> rows;
    std::string expected;
  };
  const Case cases[] = {
      {"no file: the live local projects in row order", "",
       {local("a", "App", "/w/app"), local("b", "Lib", "/w/lib")},
       R"([{"id":"a","name":"App","path":"/w/app"},{"id":"b","name":"Lib","path":"/w/lib"}])"},
      {"an id that is a number is dropped", R"([{"id":7,"name":"Seven","path":"/s"}])", {}, "[]"},
      {"an unknown id keeps its content and key order",
       R"([{"path":"/x","extra":{"k":1},"id":"x","name":"X"}])", {local("a", "App", "/w/app")},
       R"([{"path":"/x","extra":{"k":1},"id":"x","name":"X"},{"id":"a","name":"App","path":"/w/app"}])"},
      {"a repeated id: only the first counts",
       R"([{"id":"a","name":"Old","path":"/old","pin":1},{"id":"a","name":"Again","path":"/again"}])",
       {local("a", "App", "/w/app")}, R"([{"id":"a","name":"App","path":"/w/app","pin":1}])"},
      {"a project of another host is dropped", R"([{"id":"r","name":"R","path":"/r"}])",
       {{"r", "machine-2", "R", "/r", false}}, "[]"},
      {"a deleted local project is dropped, a live one missing is appended last",
       R"([{"id":"gone","name":"Gone","path":"/g"},{"id":"x","name":"X","path":"/x"}])",
       {local("gone", "Gone", "/g", true), local("new", "New", "/n")},
       R"([{"id":"x","name":"X","path":"/x"},{"id":"new","name":"New","path":"/n"}])"},
      {"a renamed project keeps its place with the new name and path",
       R"([{"id":"b","name":"B","path":"/b"},{"id":"a","name":"A","path":"/a"}])",
       {local("a", "Renamed", "/moved"), local("b", "B", "/b")},
       R"([{"id":"b","name":"B","path":"/b"},{"id":"a","name":"Renamed","path":"/moved"}])"},
      {"a JSON object reads as empty", R"({"id":"x","name":"X","path":"/x"})", {local("a", "App", "/w/app")},
       R"([{"id":"a","name":"App","path":"/w/app"}])"},
      {"malformed text reads as empty", R"([{"id":"x")", {local("a", "App", "/w/app")},
       R"([{"id":"a","name":"App","path":"/w/app"}])"},
      {"elements that are not objects go", R"(["a",3,null,{"id":"x","name":"X","path":"/x"}])", {},
       R"([{"id":"x","name":"X","path":"/x"}])"},
  };
  // Unreadable input, be it broken JSON or an object in place of an array, starts from an empty
  // list, so live projects are still written.
  for (const auto& c : cases) {
    EXPECT_EQ(rewritten(c.file, c.rows), c.expected) << c.name;
  }
}

// The merge has to be stable, or each rewrite would alter the file again. The unknown entry u and
// the appended project a both survive the second pass unchanged.
TEST(ProjectCatalogMerge, a_rewrite_of_its_own_output_changes_nothing) {
  const std::vector<CatalogProjectRow> rows = {local("a", "App", "/w/app"), {"r", "m", "R", "/r", false}};
  const std::string once = rewritten(R"([{"id":"u","name":"U","path":"/u","k":[1]}])", rows);
  EXPECT_EQ(rewritten(once, rows), once);
}

// All three fields must be strings: null, a missing key and a number each rule an element out.
TEST(ProjectCatalogEntries, only_elements_with_text_id_name_and_path_name_a_project) {
  const auto elements = readProjectCatalogElements(
      R"([{"id":"a","name":"App","path":"/w/app","x":1},{"id":"b","name":null,"path":"/b"},{"id":"c","path":"/c"},)"
      R"({"id":4,"name":"D","path":"/d"},{"id":"e","name":"","path":""}])");
  // Empty strings are still strings, so e is kept with an empty name and path.
  const std::vector<CatalogProjectEntry> expected = {{"a", "App", "/w/app"}, {"e", "", ""}};
  EXPECT_EQ(catalogProjectEntries(elements), expected);
}

}  // namespace
}  // namespace vessa
