/*
 * Registers two main-thread commands: one hides the pad through the given callback and answers
 * null; the other copies the text argument to the clipboard and rejects with the argument error
 * when it cannot be read.
 */
#include "bridge/commands.hpp"

namespace zest::bridge {

void add_window_commands(CommandTable& table, std::function<void()> hide_pad, platform::Clipboard& clipboard) {
  table.add("hide_pad", RunOn::main_thread, [hide = std::move(hide_pad)](const Args&) -> Answer {
    hide();
    return nullptr;
  });

  table.add("copy_text", RunOn::main_thread, [&clipboard](const Args& args) -> Answer {
    const auto text = args.string("text");
    if (!text) return std::unexpected(text.error());
    auto copied = clipboard.set_text(*text);
    return copied ? outcome_ok() : outcome_error(copied.error());
  });
}

}  // namespace zest::bridge
