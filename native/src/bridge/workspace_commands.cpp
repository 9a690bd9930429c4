#include "bridge/commands.hpp"
#include "store/workspace.hpp"

namespace zest::bridge {

namespace {
// Reads answer "ok" plus one named member, or reject with the store's message.
Answer read_key(store::Store& store, std::string_view key, std::string_view member, Json empty) {
  auto value = store.get(key);
  if (!value) return std::unexpected(Json(value.error()));
  return Json{{"ok", true}, {member, value->value_or(std::move(empty))}};
}

Json write_key(store::Store& store, std::string_view key, Json value) {
  auto written = store.set(key, std::move(value));
  return written ? outcome_ok() : outcome_error(written.error());
}
}  // namespace

void add_workspace_commands(CommandTable& table, store::Store& store) {
  table.add("get_workspace", RunOn::worker, [&store](const Args&) -> Answer {
    return read_key(store, "workspace", "workspace", nullptr);
  });

  // The texts are moved, never copied, on their way to the store: a workspace is megabytes.
  table.add("set_workspace", RunOn::worker, [&store](Args& args) -> Answer {
    auto raw = args.take("workspace");
    if (!raw) return std::unexpected(raw.error());
    auto workspace = store::workspace_from_json(std::move(*raw));
    if (!workspace) return std::unexpected(args.error("workspace", workspace.error()));
    if (!store::is_valid(*workspace)) return outcome_error("Invalid workspace");
    return write_key(store, "workspace", store::to_json(std::move(*workspace)));
  });

  table.add("get_notes", RunOn::worker, [&store](const Args&) -> Answer {
    return read_key(store, "notes", "notes", Json::array());
  });

  table.add("set_notes", RunOn::worker, [&store](Args& args) -> Answer {
    auto notes = args.take("notes");
    if (!notes) return std::unexpected(notes.error());
    if (!notes->is_array()) return outcome_error("Invalid notes");
    return write_key(store, "notes", std::move(*notes));
  });
}

}  // namespace zest::bridge
