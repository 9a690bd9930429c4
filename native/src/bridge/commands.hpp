#pragma once
#include <functional>

#include "bridge/command_table.hpp"
#include "platform/host.hpp"
#include "store/store.hpp"

namespace zest::hotkeys {
class HotkeyService;
}

namespace zest::bridge {

// get_workspace, set_workspace, get_notes, set_notes.
void add_workspace_commands(CommandTable& table, store::Store& store);

// hide_pad and copy_text.
void add_window_commands(CommandTable& table, std::function<void()> hide_pad, platform::Clipboard& clipboard);

// get_hotkey_snapshot, apply_hotkey_map, suspend_global_hotkeys, resume_global_hotkeys. They
// queue on the hotkey service and answer when their turn has run.
void add_hotkey_commands(CommandTable& table, hotkeys::HotkeyService& service);

// get_custom_scripts, set_custom_scripts, get_script_settings, set_script_settings. Saving
// script settings queues on the hotkey service, whose map the shortcuts are checked against.
void add_script_commands(CommandTable& table, store::Store& store, hotkeys::HotkeyService& service);

}  // namespace zest::bridge
