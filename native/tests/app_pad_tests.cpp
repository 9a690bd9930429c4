/*
 * Tests Pad, which shows and hides a window, sends events through EventQueue, runs actions waiting
 * in PendingActions at the page's first load, and saves the window size through a callback on
 * close. The fixture's callback records the geometry and the window's visibility at the moment of
 * saving. load_page must follow make_pad, since the first display happens on page_loaded and
 * events reach the page only after page_ready.
 */
#include <gtest/gtest.h>

#include "app/pad.hpp"
#include "platform/fake/fake_host.hpp"

namespace zest::app {
namespace {

using Strings = std::vector<std::string>;

class PadTest : public ::testing::Test {
 protected:
  // Rebuilds both the pending actions and the pad, so a test can start over inside a loop.
  void make_pad(std::vector<PadAction> initial = {}) {
    pending = std::make_unique<PendingActions>(std::move(initial));
    pad = std::make_unique<Pad>(window, events, *pending, geometry, [this] {
      saved.push_back(geometry.get());
      visible_when_saved.push_back(window.visible);
    });
  }
  // The page has loaded and subscribed: events flow straight through from now on.
  void load_page() {
    pad->page_loaded();
    events.page_ready();
  }

  platform::fake::FakeWindow window;
  platform::fake::RecordingPage page;
  EventQueue events{page};
  WindowGeometryState geometry{kDefaultWindowSize};
  std::unique_ptr<PendingActions> pending;
  std::unique_ptr<Pad> pad;
  std::vector<WindowSize> saved;
  std::vector<bool> visible_when_saved;
};

// The first display shows the pad and then runs queued actions in order. A queued toggle alone
// only shows it once. Pinned shows it and then sends toggle-pinned. Transparent then toggle sends
// toggle-transparent and then hides the pad again.
TEST_F(PadTest, FirstDisplayRunsQueuedActionsInOrder) {
  struct Case {
    const char* name;
    std::vector<PadAction> queued;
    bool visible_after;
    Strings delivered;
  };
  const std::vector<Case> cases = {
      {"nothing queued shows the pad", {}, true, {"pad-opened"}},
      {"a queued toggle shows it once", {PadAction::toggle}, true, {"pad-opened"}},
      {"pinned shows, then flips", {PadAction::pinned}, true, {"pad-opened", "toggle-pinned"}},
      {"transparent then toggle hides again",
       {PadAction::transparent, PadAction::toggle},
       false,
       {"pad-opened", "toggle-transparent"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Resets the window and the page, and unloads the queue so it holds events again until the new
    // pad's page is ready.
    window = {};
    page.delivered.clear();
    events.page_unloaded();
    make_pad(c.queued);
    load_page();
    EXPECT_EQ(window.visible, c.visible_after);
    EXPECT_EQ(page.delivered, c.delivered);
  }
}

// Only the first load shows the pad; a reload after hiding leaves it hidden and sends nothing new.
TEST_F(PadTest, LaterPageLoadsDoNotShowThePadAgain) {
  make_pad();
  load_page();
  pad->hide();
  events.page_unloaded();
  load_page();
  EXPECT_FALSE(window.visible);
  EXPECT_EQ(page.delivered, Strings{"pad-opened"});
}

// Requests made before the first load wait behind the queued ones, and requests made afterwards
// run at once.
TEST_F(PadTest, RequestsWaitForTheFirstLoadThenRunAtOnce) {
  make_pad({PadAction::pinned});
  pad->request(PadAction::transparent);  // a second launch while the page loads
  EXPECT_TRUE(window.calls.empty());
  load_page();
  EXPECT_EQ(page.delivered, (Strings{"pad-opened", "toggle-pinned", "toggle-transparent"}));
  pad->request(PadAction::pinned);
  EXPECT_EQ(page.delivered.back(), "toggle-pinned");
}

// Toggle hides only a pad that is both visible and focused. If the window queries fail, it shows.
// Showing sends pad-opened, and hiding sends nothing.
TEST_F(PadTest, ToggleHidesOnlyAVisibleFocusedPad) {
  struct Case {
    const char* name;
    bool visible, focused, fail_queries;
    bool visible_after;
  };
  const std::vector<Case> cases = {
      {"visible and focused hides", true, true, false, false},
      {"visible but unfocused shows", true, false, false, true},
      {"hidden shows", false, false, false, true},
      {"failed queries show", true, true, true, true},
  };
  make_pad();
  load_page();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    window.visible = c.visible;
    window.focused = c.focused;
    window.fail_queries = c.fail_queries;
    page.delivered.clear();
    pad->perform(PadAction::toggle);
    EXPECT_EQ(window.visible, c.visible_after);
    EXPECT_EQ(page.delivered, c.visible_after ? Strings{"pad-opened"} : Strings{});
  }
}

// Show must unminimize, show and focus, in that order.
TEST_F(PadTest, ShowRestoresAMinimizedPadWithFocus) {
  make_pad();
  load_page();
  window.calls.clear();
  pad->show();
  EXPECT_EQ(window.calls, (Strings{"unminimize", "show", "focus"}));
}

// The maximized 1280x800 report is not kept, so 900x700 is saved. The save happens while the
// window is already hidden.
TEST_F(PadTest, CloseHidesFirstThenSavesTheLastGoodSize) {
  make_pad();
  load_page();
  window.current = {.physical_width = 900, .physical_height = 700, .scale_factor = 1};
  pad->resized();
  window.current = {.physical_width = 1280, .physical_height = 800, .scale_factor = 1, .maximized = true};
  pad->resized();
  pad->close_requested();
  EXPECT_FALSE(window.visible);
  EXPECT_EQ(saved, std::vector<WindowSize>{(WindowSize{900, 700})});
  EXPECT_EQ(visible_when_saved, std::vector<bool>{false}) << "the size was saved before the pad was hidden";
}

// Window managers differ in whether the new size or the state that explains it comes first;
// either way only the size from before maximizing or going fullscreen is kept.
TEST_F(PadTest, AMaximizedOrFullscreenSizeIsNeverKeptWhateverTheOrderOfReports) {
  using Metrics = platform::WindowMetrics;
  const Metrics normal{.physical_width = 900, .physical_height = 700, .scale_factor = 1};
  const Metrics big{.physical_width = 1280, .physical_height = 800, .scale_factor = 1, .fills_work_area = true};
  const Metrics maximized{
      .physical_width = 1280, .physical_height = 800, .scale_factor = 1, .maximized = true, .fills_work_area = true};
  const Metrics fullscreen{
      .physical_width = 1280, .physical_height = 800, .scale_factor = 1, .fullscreen = true, .fills_work_area = true};
  // The state has come, the new size not yet: the window still has the size from before.
  const Metrics maximized_not_yet{.physical_width = 900, .physical_height = 700, .scale_factor = 1, .maximized = true};
  enum class Report { resized, state };
  struct Step {
    Metrics metrics;
    Report report;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const std::vector<Case> cases = {
      {"state, then size",
       {{normal, Report::resized}, {maximized_not_yet, Report::state}, {maximized, Report::resized}}},
      {"size, then state", {{normal, Report::resized}, {big, Report::resized}, {maximized, Report::state}}},
      {"fullscreen, size first", {{normal, Report::resized}, {big, Report::resized}, {fullscreen, Report::state}}},
      {"maximized, then restored",
       {{normal, Report::resized},
        {big, Report::resized},
        {maximized, Report::state},
        {normal, Report::state},
        {normal, Report::resized}}},
  };
  // Resetting the geometry to the default makes the saved size depend only on this case's steps.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    geometry.set(kDefaultWindowSize);
    saved.clear();
    make_pad();
    for (const Step& step : c.steps) {
      window.current = step.metrics;
      if (step.report == Report::resized)
        pad->resized();
      else
        pad->state_changed();
    }
    pad->close_requested();
    // Every order of reports must end with the pre-maximize 900x700 saved.
    EXPECT_EQ(saved, std::vector<WindowSize>{(WindowSize{900, 700})});
  }
}

// Emitted events are held until page_ready and then delivered in order, with any JSON payload
// after a space. After page_unloaded, the queue holds events again until the next page_ready.
TEST(EventQueue, HoldsEventsUntilThePageListensAndAgainAfterAReload) {
  platform::fake::RecordingPage page;
  EventQueue events(page);
  events.emit("pad-opened");
  events.emit("debug-network-event", nlohmann::json{{"id", 1}});
  EXPECT_TRUE(page.delivered.empty());
  events.page_ready();
  EXPECT_EQ(page.delivered, (Strings{"pad-opened", R"(debug-network-event {"id":1})"}));
  events.page_unloaded();
  events.emit("toggle-pinned");
  EXPECT_EQ(page.delivered.size(), 2u);
  events.page_ready();
  EXPECT_EQ(page.delivered.back(), "toggle-pinned");
}

}  // namespace
}  // namespace zest::app
