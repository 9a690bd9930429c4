#include "bridge/commands.hpp"
#include "store/workspace.hpp"

namespace zest::bridge {

namespace {
// Reads answer "ok" plus one named member, or reject with the store's message. Rows whose
// highlights could not be read come without them, and `repairedHighlights` lists their ids so
// the page can say so; the member is there only when a row was repaired.
Answer read_key(store::Store& store, std::string_view key, std::string_view member, Json empty) {
  std::vector<std::string> repaired;
  auto value = store.get(key, &repaired);
  if (!value) return std::unexpected(Json(value.error()));
  Json answer{{"ok", true}, {member, value->value_or(std::move(empty))}};
  if (!repaired.empty()) answer["repairedHighlights"] = std::move(repaired);
  return answer;
}

Json write_key(store::Store& store, std::string_view key, Json value) {
  auto written = store.set(key, std::move(value));
  return written ? outcome_ok() : outcome_error(written.error());
}

// A mark the page cannot show is dropped rather than refused: the page saves every tab after
// any edit, so refusing one bad mark would make every later save fail. The answer says how many
// went, and says nothing when none did.
Json with_dropped(Json outcome, std::size_t dropped) {
  if (dropped > 0 && outcome.value("ok", false)) outcome["droppedHighlights"] = dropped;
  return outcome;
}
}  // namespace

void add_workspace_commands(CommandTable& table, store::Store& store) {
  table.add("get_workspace", RunOn::worker,
            [&store](const Args&) -> Answer { return read_key(store, "workspace", "workspace", nullptr); });

  // The texts are moved, never copied, on their way to the store: a workspace is megabytes.
  table.add("set_workspace", RunOn::worker, [&store](Args& args) -> Answer {
    auto raw = args.take("workspace");
    if (!raw) return std::unexpected(raw.error());
    auto workspace = store::workspace_from_json(std::move(*raw));
    if (!workspace) return std::unexpected(args.error("workspace", workspace.error()));
    if (const auto fault = store::workspace_fault(*workspace)) return outcome_error("Invalid workspace: " + *fault);
    const std::size_t dropped = store::drop_unshowable_marks(*workspace);
    return with_dropped(write_key(store, "workspace", store::to_json(std::move(*workspace))), dropped);
  });

  table.add("get_notes", RunOn::worker,
            [&store](const Args&) -> Answer { return read_key(store, "notes", "notes", Json::array()); });

  table.add("set_notes", RunOn::worker, [&store](Args& args) -> Answer {
    auto notes = args.take("notes");
    if (!notes) return std::unexpected(notes.error());
    if (!notes->is_array()) return outcome_error("Invalid notes");
    std::size_t dropped = 0;
    for (Json& note : *notes) {
      if (!note.is_object()) continue;  // the table refuses it by name
      const auto highlights = note.find("highlights");
      const auto document = note.find("document");
      if (highlights == note.end() || document == note.end() || !document->is_string()) continue;
      dropped += store::drop_unshowable_marks(*highlights, document->get_ref<const std::string&>());
    }
    return with_dropped(write_key(store, "notes", std::move(*notes)), dropped);
  });
}

}  // namespace zest::bridge
