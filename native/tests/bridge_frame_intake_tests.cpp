/*
 * Tests how FrameIntake decides whether a bridge request may run a command frame. Each test starts
 * from a request that passes every check and hands the intake a callback that supplies the body.
 * The fixture loads and commits a page key through PageKeys before any request is made. It also
 * counts callback calls, so a test can prove that a refused request never read its body. Labelled
 * parts come back as FramePartKept until the last one completes the frame, which returns as
 * FrameToRun; page_gone followed by a new key load clears unfinished parts and retires the old
 * key.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "bridge/frame_intake.hpp"

namespace zest::bridge {
namespace {

class FrameIntakeTest : public ::testing::Test {
 protected:
  // The key comes from load_started and is followed by load_committed, the same pair the reload
  // test repeats, so requests built by from_page carry the current page's key.
  FrameIntakeTest() : key_(keys_.load_started()) { keys_.load_committed(); }

  // A request as the pad's page sends it.
  FrameRequest from_page(std::optional<std::string_view> part = std::nullopt) const {
    // Every field holds its passing value: the view shows the page, the core listens, the method
    // is exactly POST with the frame content type, no origin is named, and the key is the
    // fixture's. Only frame_part is left to vary.
    return {.view_shows_page = true,
            .core_listening = true,
            .method = "POST",
            .content_type = kFrameContentType,
            .origin = std::nullopt,
            .key = key_,
            .frame_part = part};
  }

  // The reader counts its own calls and yields the given body, where nullopt stands for a body
  // that could not be read.
  FrameOutcome take(const FrameRequest& request, std::optional<std::string> body) {
    return intake_.take(request, keys_, [&]() {
      ++reads_;
      return body;
    });
  }

  PageKeys keys_;
  std::string key_;
  FrameIntake intake_;
  int reads_ = 0;
};

// Returns a placeholder for any other outcome kind, so a wrong kind shows as a readable mismatch
// instead of a bad variant access.
std::string refusal(const FrameOutcome& outcome) {
  const auto* refused = std::get_if<FrameRefused>(&outcome);
  return refused ? refused->message : "(not refused)";
}

std::string ran(const FrameOutcome& outcome) {
  const auto* run = std::get_if<FrameToRun>(&outcome);
  return run ? run->frame : "(nothing to run)";
}

TEST_F(FrameIntakeTest, RunsAWholeFrameFromThePage) {
  EXPECT_EQ(ran(take(from_page(), "{\"cmd\":\"c\"}\n")), "{\"cmd\":\"c\"}\n");
  // An empty body is still a whole frame and runs as the empty string.
  EXPECT_EQ(ran(take(from_page(), "")), "");
}

TEST_F(FrameIntakeTest, RefusesEveryOtherCallerWithoutReadingItsBody) {
  struct Case {
    const char* what;
    void (*change)(FrameRequest&);
  };
  // Each case breaks exactly one condition of a passing request, and all twelve must get the same
  // message, so a refusal does not tell which check failed.
  const std::vector<Case> cases = {
      {"a foreign page in the view", [](FrameRequest& r) { r.view_shows_page = false; }},
      {"no core to answer", [](FrameRequest& r) { r.core_listening = false; }},
      {"another origin", [](FrameRequest& r) { r.origin = "null"; }},
      {"a look-alike origin", [](FrameRequest& r) { r.origin = "zest://app.evil"; }},
      {"no key", [](FrameRequest& r) { r.key = std::nullopt; }},
      {"an empty key", [](FrameRequest& r) { r.key = ""; }},
      {"a guessed key", [](FrameRequest& r) { r.key = "0123456789abcdef0123456789abcdef"; }},
      {"GET", [](FrameRequest& r) { r.method = "GET"; }},
      {"post in lower case", [](FrameRequest& r) { r.method = "post"; }},
      {"no method", [](FrameRequest& r) { r.method = std::nullopt; }},
      {"a form's content type", [](FrameRequest& r) { r.content_type = "text/plain"; }},
      {"no content type", [](FrameRequest& r) { r.content_type = std::nullopt; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FrameRequest request = from_page();
    c.change(request);
    EXPECT_EQ(refusal(take(request, "{}\n")), "The command bridge is not available to this request");
  }
  // Checked only after the loop: a body read by any single refused case would leave reads_ above
  // zero.
  EXPECT_EQ(reads_, 0);
  // The pad's own origin, when the engine names it, is no reason to refuse.
  FrameRequest named = from_page();
  // An origin equal to the pad's own is accepted just like an absent one.
  named.origin = "zest://app";
  EXPECT_EQ(ran(take(named, "x")), "x");
}

TEST_F(FrameIntakeTest, RefusesABodyItCouldNotReadAndAPartItCannotPlace) {
  // A reader that yields nullopt gets its own refusal, distinct from the availability message.
  EXPECT_EQ(refusal(take(from_page(), std::nullopt)), "The command frame could not be read");
  // These labels do not parse: one is empty, one has two fields, one has an index not below its
  // count, and one has an id containing a slash.
  for (const char* label : {"", "f 0", "f 2 2", "f/x 0 2"}) {
    SCOPED_TRACE(label);
    EXPECT_EQ(refusal(take(from_page(label), "x")), "The command frame part is not labelled");
  }
  ASSERT_TRUE(std::holds_alternative<FramePartKept>(take(from_page("f 0 3"), "a")));
  // Frame f was opened with count 3, so a part claiming count 2 conflicts; the assembler's
  // complaint comes back as a refusal and the frame is dropped.
  EXPECT_EQ(refusal(take(from_page("f 1 2"), "b")), "command frame part: another part count");
  EXPECT_EQ(intake_.frames_pending(), 0u);
}

TEST_F(FrameIntakeTest, PartsMakeOneFrameRunOnceTheLastArrives) {
  // Parts arrive as index 2, then 0, then 1. The frame runs when the third arrives and is joined
  // by index, not by arrival, giving part 0, part 1, part 2.
  EXPECT_TRUE(std::holds_alternative<FramePartKept>(take(from_page("f 2 3"), "text")));
  EXPECT_TRUE(std::holds_alternative<FramePartKept>(take(from_page("f 0 3"), "{\"cmd\":")));
  EXPECT_EQ(ran(take(from_page("f 1 3"), "\"c\"}\n")), "{\"cmd\":\"c\"}\ntext");
  EXPECT_EQ(intake_.frames_pending(), 0u);
}

TEST_F(FrameIntakeTest, AStrayPartIsKeptButRunsNothing) {
  // The last part of a frame whose first never came: nothing to run, and nothing refused, as
  // the page may still be sending the rest.
  EXPECT_TRUE(std::holds_alternative<FramePartKept>(take(from_page("stray 1 2"), "tail")));
  // The stray part stays pending as one frame until its partner arrives.
  EXPECT_EQ(intake_.frames_pending(), 1u);
}

TEST_F(FrameIntakeTest, AReloadDropsUnfinishedPartsAndTheOldKey) {
  ASSERT_TRUE(std::holds_alternative<FramePartKept>(take(from_page("f 0 2"), "from the old page ")));
  // page_gone drops the old page's part of frame f, and the fresh load_started and load_committed
  // pair gives the next page its own key.
  intake_.page_gone();
  const std::string old_key = key_;
  key_ = keys_.load_started();
  keys_.load_committed();
  // The next page's part of the same name starts a frame of its own.
  EXPECT_TRUE(std::holds_alternative<FramePartKept>(take(from_page("f 1 2"), "new tail")));
  // Only the new page's two parts are joined, so the old text never reaches the frame.
  EXPECT_EQ(ran(take(from_page("f 0 2"), "new head, ")), "new head, new tail");

  FrameRequest stale = from_page();
  stale.key = old_key;
  // The previous page's key is refused once the new load is committed.
  EXPECT_EQ(refusal(take(stale, "x")), "The command bridge is not available to this request");
}

}  // namespace
}  // namespace zest::bridge
