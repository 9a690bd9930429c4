#include "hotkeys/key_repeat_filter.hpp"

namespace zest::hotkeys {

bool KeyRepeatFilter::press(unsigned keycode, Time time) {
  if (!held_.insert(keycode).second) return false;
  // A release and a press at the same moment are the server's repeat, not a person's hands.
  const auto released = released_at_.find(keycode);
  return released == released_at_.end() || released->second != time;
}

void KeyRepeatFilter::release(unsigned keycode, Time time) {
  held_.erase(keycode);
  released_at_[keycode] = time;
}

void KeyRepeatFilter::forget(unsigned keycode) {
  held_.erase(keycode);
  released_at_.erase(keycode);
}

}  // namespace zest::hotkeys
