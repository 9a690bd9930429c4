// `snippetCache` <-> snippet_cache_meta + snippet_cache. The cache has a value exactly when
// the single meta row exists; snippets keep the feed's order in `position`. Unlike notes, a
// cached snippet is read strictly: it is the server's wire form, and a malformed one means the
// caller built it wrong, not that old data must be salvaged.

#include <array>
#include <string>

#include "store/json_reader.hpp"
#include "store/tables.hpp"

namespace zest::store::tables {
namespace {

namespace jr = json_reader;

// The checked form of one snippet; the whole list is converted into these before any snippet row
// is written, so a bad element leaves no partial insert.
struct CachedSnippet {
  std::string id;
  std::string name;
  std::string comment;
  std::string snippet_content;
  bool is_executable = false;
  bool is_bookmarked = false;
  std::string mode;
};

// Reads the four strings, then the two flags, then mode, returning the first failure; each error
// names the member by its path below the element, such as snippets[2].mode. Members other than
// these seven are ignored.
Result<CachedSnippet> snippet_from_json(const Json& value, const std::string& path) {
  CachedSnippet snippet;
  // Members are checked in declaration order so the first missing or mistyped one is named.
  for (auto [name, field] : std::array<std::pair<std::string_view, std::string*>, 4>{{
           {"id", &snippet.id},
           {"name", &snippet.name},
           {"comment", &snippet.comment},
           {"snippet_content", &snippet.snippet_content},
       }}) {
    auto member = jr::require_member(value, name, path);
    if (!member) return std::unexpected(std::move(member.error()));
    auto text = jr::read_string(**member, jr::member_path(path, name));
    if (!text) return std::unexpected(std::move(text.error()));
    *field = std::move(*text);
  }
  // The flags are held as bools and later bound as INTEGER 0 or 1, which the table's CHECK
  // constraints accept.
  for (auto [name, field] : std::array<std::pair<std::string_view, bool*>, 2>{{
           {"is_executable", &snippet.is_executable},
           {"is_bookmarked", &snippet.is_bookmarked},
       }}) {
    auto member = jr::require_member(value, name, path);
    if (!member) return std::unexpected(std::move(member.error()));
    auto flag = jr::read_bool(**member, jr::member_path(path, name));
    if (!flag) return std::unexpected(std::move(flag.error()));
    *field = *flag;
  }
  auto mode = jr::require_member(value, "mode", path);
  if (!mode) return std::unexpected(std::move(mode.error()));
  auto text = jr::read_string(**mode, jr::member_path(path, "mode"));
  if (!text) return std::unexpected(std::move(text.error()));
  snippet.mode = std::move(*text);
  return snippet;
}

// A non-array fails here with the path "snippets"; a faulty element fails with its index in the
// path.
Result<std::vector<CachedSnippet>> snippets_from_json(const Json& value) {
  constexpr std::string_view path = "snippets";
  if (auto is_array = jr::expect_array(value, path); !is_array) {
    return std::unexpected(std::move(is_array.error()));
  }
  std::vector<CachedSnippet> snippets;
  snippets.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    auto snippet = snippet_from_json(value[i], jr::element_path(path, i));
    if (!snippet) return std::unexpected(std::move(snippet.error()));
    snippets.push_back(std::move(*snippet));
  }
  return snippets;
}

}  // namespace

// Clearing comes first, so a null value removes the cache, and a refused value also leaves no
// cache rather than the old one; emptying snippet_cache also frees the positions reused as its
// primary key below.
Result<void> write_snippet_cache(Connection& connection, const Json* value) {
  // Earlier releases kept the cache as JSON text in app_state; drop it so it can never shadow
  // or resurrect an older cache.
  if (auto cleared = connection.exec("DELETE FROM app_state WHERE key = 'snippetCache';"
                                     "DELETE FROM snippet_cache;"
                                     "DELETE FROM snippet_cache_meta;");
      !cleared) {
    return cleared;
  }
  if (value == nullptr) return {};

  // A value that is not an object is refused with the updatedAt message, because find_member needs
  // an object.
  const Json* updated_at = value->is_object() ? jr::find_member(*value, "updatedAt") : nullptr;
  if (updated_at == nullptr || !updated_at->is_string()) {
    return std::unexpected(std::string("Snippet cache updatedAt must be a string"));
  }
  // This message covers only a missing member; a snippets member of another type is refused by
  // expect_array inside snippets_from_json.
  const Json* snippets_json = jr::find_member(*value, "snippets");
  if (snippets_json == nullptr) {
    return std::unexpected(std::string("Snippet cache snippets must be an array"));
  }
  auto snippets = snippets_from_json(*snippets_json);
  if (!snippets) return std::unexpected(std::move(snippets.error()));

  // The meta row is written even when the array is empty, so an empty cache reads back as a value
  // with no snippets, not as absent.
  if (auto inserted = connection.run("INSERT INTO snippet_cache_meta (singleton, updated_at) VALUES (1, ?1)",
                                     updated_at->get_ref<const std::string&>());
      !inserted) {
    return inserted;
  }
  // Prepared once and reused for every snippet: each pass binds all eight parameters, runs the
  // insert and resets it for the next one.
  auto insert = connection.prepare(
      "INSERT INTO snippet_cache (position, id, name, comment, snippet_content, is_executable, "
      "is_bookmarked, mode) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
  if (!insert) return std::unexpected(std::move(insert.error()));
  // Positions count from 0 in array order, meeting CHECK (position >= 0) and giving
  // read_snippet_cache its order back.
  std::int64_t position = 0;
  for (const CachedSnippet& snippet : *snippets) {
    if (auto bound = insert->bind_all(position++, snippet.id, snippet.name, snippet.comment, snippet.snippet_content,
                                      snippet.is_executable, snippet.is_bookmarked, snippet.mode);
        !bound) {
      return bound;
    }
    if (auto done = insert->run(); !done) return done;
    if (auto reset = insert->reset(); !reset) return reset;
  }
  return {};
}

// nullopt exactly when no meta row exists; otherwise the snippets come back in position order,
// possibly as an empty array.
Result<std::optional<Json>> read_snippet_cache(Connection& connection) {
  auto meta = connection.prepare("SELECT updated_at FROM snippet_cache_meta WHERE singleton = 1");
  if (!meta) return std::unexpected(std::move(meta.error()));
  auto has_meta = meta->step();
  if (!has_meta) return std::unexpected(std::move(has_meta.error()));
  if (!*has_meta) return std::nullopt;
  std::string updated_at = meta->column_text(0);

  auto rows = connection.prepare(
      "SELECT id, name, comment, snippet_content, is_executable, is_bookmarked, mode "
      "FROM snippet_cache ORDER BY position");
  if (!rows) return std::unexpected(std::move(rows.error()));
  Json snippets = Json::array();
  for (;;) {
    auto row = rows->step();
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) break;
    // Stored 0 and 1 are turned back into JSON booleans by comparing with zero.
    snippets.push_back({{"id", rows->column_text(0)},
                        {"name", rows->column_text(1)},
                        {"comment", rows->column_text(2)},
                        {"snippet_content", rows->column_text(3)},
                        {"is_executable", rows->column_int(4) != 0},
                        {"is_bookmarked", rows->column_int(5) != 0},
                        {"mode", rows->column_text(6)}});
  }
  return Json{{"updatedAt", std::move(updated_at)}, {"snippets", std::move(snippets)}};
}

}  // namespace zest::store::tables
