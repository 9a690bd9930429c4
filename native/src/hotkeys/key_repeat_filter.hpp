#pragma once
// Holding a key down makes the X server repeat it. With XKB's detectable auto-repeat a held key
// sends press, press, press, ..., release; without it, every repeat is a release and a press
// that carry the same server time. A global hotkey must run its action once per press of the
// key, however long it is held, so only the press that starts a hold counts.
#include <map>
#include <set>

namespace zest::hotkeys {

class KeyRepeatFilter {
 public:
  // Server time in milliseconds, as X reports it.
  using Time = unsigned long;

  // True when this press starts a hold (the action runs), false for a repeat.
  bool press(unsigned keycode, Time time);
  void release(unsigned keycode, Time time);
  // The key's grab is gone, so its release may never be seen: the next press starts a hold.
  void forget(unsigned keycode);

 private:
  std::set<unsigned> held_;
  std::map<unsigned, Time> released_at_;
};

}  // namespace zest::hotkeys
