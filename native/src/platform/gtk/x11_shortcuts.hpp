#pragma once
#include <map>
#include <string>

#include "hotkeys/key_repeat_filter.hpp"
#include "platform/host.hpp"

namespace zest::platform::gtk {

// System-wide hotkeys through passive grabs on the X root window. A chord in the native
// canonical form ("shift+control+alt+super+KeyK", modifiers optional, key last as a DOM key
// code) is grabbed once for every combination of the lock keys, so Caps Lock or Num Lock never
// swallow it. BadAccess from the server means another client holds the chord.
class X11ShortcutRegistrar final : public GlobalShortcutRegistrar {
 public:
  X11ShortcutRegistrar();
  ~X11ShortcutRegistrar() override;

  void set_handler(Handler handler) override { handler_ = std::move(handler); }
  std::expected<void, ShortcutRegistrationError> register_chord(const std::string& chord) override;
  std::expected<void, std::string> unregister_chord(const std::string& chord) override;
  std::expected<bool, std::string> is_registered(const std::string& chord) const override;

  // A key press or release seen on the root window; true when it was one of ours. A press runs
  // the action only when it starts a hold: the repeats of a held chord do nothing.
  bool handle_key_press(unsigned keycode, unsigned state, unsigned long time);
  bool handle_key_release(unsigned keycode, unsigned long time);

 private:
  struct Grab {
    unsigned keycode;
    unsigned modifiers;
  };
  void ungrab(const Grab& grab);

  Handler handler_;
  std::map<std::string, Grab> grabs_;
  hotkeys::KeyRepeatFilter repeats_;
  bool filter_installed_ = false;
};

}  // namespace zest::platform::gtk
