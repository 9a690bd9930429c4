/*
 * Tests the two pieces behind labelled frame parts. parse_part_header accepts exactly three fields
 * separated by single spaces: an id, an index and a count. FrameAssembler collects bodies by frame
 * id until every index from 0 to count minus one is present, then returns them joined in index
 * order. add yields an error and drops the frame when a part cannot belong to it, an empty
 * optional while parts are still missing, and the frame once complete. Limits on pending frames
 * and total bytes come from the assembler's options.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge/frame_parts.hpp"

namespace zest::bridge {
namespace {

TEST(PartHeader, ReadsIdIndexAndCount) {
  const auto header = parse_part_header("f-1_A 2 3");
  ASSERT_TRUE(header.has_value());
  EXPECT_EQ(header->frame, "f-1_A");
  EXPECT_EQ(header->index, 2u);
  EXPECT_EQ(header->count, 3u);
  // A 64-character id and a count of 4096 are the largest values accepted.
  EXPECT_TRUE(parse_part_header(std::string(64, 'a') + " 0 4096").has_value());
}

TEST(PartHeader, RefusesAnythingElse) {
  // Rejected for field shape (extra spaces, signs, hex, overflowing digits), for range (an index
  // not below its count, a count of 0 or above 4096), and for ids with a slash, non-ASCII bytes or
  // 65 characters.
  const std::vector<std::string> texts = {
      "",
      "f 0",
      "f 0 1 2",
      " 0 1",
      "f  0 1",
      "f 0 1 ",  // not three fields
      "f -0 1",
      "f +0 1",
      "f 0x1 2",
      "f 0 99999999999999999999",  // not plain numbers
      "f 1 1",
      "f 0 0",
      "f 0 4097",  // out of range
      "f/x 0 1",
      "f\xC3\xA9 0 1",
      std::string(65, 'a') + " 0 1",  // not an id
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parse_part_header(text).has_value());
  }
}

PartHeader part(const char* frame, std::size_t index, std::size_t count) {
  return {frame, index, count};
}

TEST(FrameAssembler, JoinsPartsInIndexOrderWhateverOrderTheyCameIn) {
  // Three arrival orders, each ending on a different index, must all produce the same frame.
  const std::vector<std::vector<std::size_t>> orders = {{0, 1, 2}, {2, 0, 1}, {1, 2, 0}};
  const std::vector<std::string> bodies = {"{\"cmd\":", "\"c\"}\n", "text"};
  for (const auto& order : orders) {
    FrameAssembler assembler;
    for (std::size_t n = 0; n < order.size(); ++n) {
      const auto result = assembler.add(part("f", order[n], 3), bodies[order[n]]);
      // The outer result carries an error on failure; the inner optional stays empty until the
      // last part arrives.
      ASSERT_TRUE(result.has_value()) << result.error();
      if (n + 1 < order.size()) {
        EXPECT_FALSE(result->has_value());
      } else {
        EXPECT_EQ(**result, "{\"cmd\":\"c\"}\ntext");
      }
    }
    EXPECT_EQ(assembler.frames_pending(), 0u);
  }
}

TEST(FrameAssembler, KeepsFramesApartByTheirIds) {
  FrameAssembler assembler;
  // Frames a and b interleave, and each one completes only from its own parts.
  ASSERT_TRUE(assembler.add(part("a", 0, 2), "a0").has_value());
  ASSERT_TRUE(assembler.add(part("b", 1, 2), "b1").has_value());
  EXPECT_EQ(assembler.add(part("b", 0, 2), "b0").value(), "b0b1");
  EXPECT_EQ(assembler.add(part("a", 1, 2), "a1").value(), "a0a1");
}

TEST(FrameAssembler, APartThatCannotBelongDropsItsFrame) {
  struct Case {
    const char* what;
    PartHeader second;
    std::string bytes;
  };
  // Each case is checked against a first part of 4 bytes under max_bytes 10: a repeated index, a
  // different count, or 8 more bytes, which would make 12.
  const std::vector<Case> cases = {
      {"an index sent twice", part("f", 0, 3), "again"},
      {"another count", part("f", 1, 2), "x"},
      {"the frame grown too large", part("f", 1, 3), std::string(8, 'x')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FrameAssembler assembler({.max_frames = 4, .max_bytes = 10});
    ASSERT_TRUE(assembler.add(part("f", 0, 3), "four").has_value());
    EXPECT_FALSE(assembler.add(c.second, c.bytes).has_value());
    EXPECT_EQ(assembler.frames_pending(), 0u);
    // The remaining parts start a new frame, which the dropped part can no longer complete.
    ASSERT_TRUE(assembler.add(part("f", 1, 3), "x").has_value());
    const auto last = assembler.add(part("f", 2, 3), "y");
    ASSERT_TRUE(last.has_value());
    EXPECT_FALSE(last->has_value());
  }
}

TEST(FrameAssembler, ANewFramePushesOutTheOldestAbandonedOne) {
  // With max_frames 2, opening a third frame evicts the one opened earliest, old, while mid and
  // new remain.
  FrameAssembler assembler({.max_frames = 2, .max_bytes = 1 << 20});
  ASSERT_TRUE(assembler.add(part("old", 0, 2), "o").has_value());
  ASSERT_TRUE(assembler.add(part("mid", 0, 2), "m").has_value());
  ASSERT_TRUE(assembler.add(part("new", 0, 2), "n").has_value());
  EXPECT_EQ(assembler.frames_pending(), 2u);
  EXPECT_EQ(assembler.add(part("mid", 1, 2), "M").value(), "mM");
  EXPECT_EQ(assembler.add(part("new", 1, 2), "N").value(), "nN");
  // The oldest was forgotten: its last part starts over instead of completing it.
  EXPECT_EQ(assembler.add(part("old", 1, 2), "O").value(), std::nullopt);
}

}  // namespace
}  // namespace zest::bridge
