/*
 * Checks that KeyRepeatFilter reports only the first press of a held key. Each case replays press,
 * release and forget events through a fresh filter and collects the value returned by each press.
 * Both styles of auto-repeat count as a hold: bare repeated presses, and a release followed by a
 * press at the same time. In "two taps", the release at 180 and the next press at 400 are far
 * apart, so that press fires again. A forget after a press lets the next press fire even though no
 * release came.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hotkeys/key_repeat_filter.hpp"

namespace zest::hotkeys {
namespace {

// One key event as the root window sees it: 'p' press, 'r' release, 'f' the grab forgotten.
struct Event {
  char kind;
  unsigned keycode;
  KeyRepeatFilter::Time time;
};

// Each case starts with a new filter, so no state carries over between cases.
struct Case {
  std::string name;
  std::vector<Event> events;
  std::vector<bool> fired;  // one entry per press
};

TEST(KeyRepeatFilter, OnlyThePressThatStartsAHoldCounts) {
  const std::vector<Case> cases = {
      {"one tap", {{'p', 45, 100}, {'r', 45, 180}}, {true}},
      {"a hold with detectable auto-repeat",
       {{'p', 45, 100}, {'p', 45, 760}, {'p', 45, 800}, {'p', 45, 840}, {'r', 45, 1600}},
       {true, false, false, false}},
      {"a hold without it: each repeat is a release and a press at one time",
       {{'p', 45, 100}, {'r', 45, 760}, {'p', 45, 760}, {'r', 45, 800}, {'p', 45, 800}, {'r', 45, 1600}},
       {true, false, false}},
      {"two taps", {{'p', 45, 100}, {'r', 45, 180}, {'p', 45, 400}, {'r', 45, 470}}, {true, true}},
      {"a second key while the first is held",
       {{'p', 45, 100}, {'p', 33, 300}, {'p', 45, 760}, {'r', 33, 400}, {'r', 45, 900}},
       {true, true, false}},
      {"a press after the grab went away while held", {{'p', 45, 100}, {'f', 45, 0}, {'p', 45, 900}}, {true, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeyRepeatFilter filter;
    std::vector<bool> fired;
    for (const Event& e : c.events) {
      if (e.kind == 'p')
        fired.push_back(filter.press(e.keycode, e.time));
      else if (e.kind == 'r')
        filter.release(e.keycode, e.time);
      else
        filter.forget(e.keycode);
    }
    EXPECT_EQ(fired, c.fired);
  }
}

}  // namespace
}  // namespace zest::hotkeys
