/*
 * Parses part headers and assembles labelled parts into whole frames. FrameAssembler::add keys
 * each partial frame by its id and appends a part as soon as every part before it is in. Parts
 * that arrive early are parked until then. A bad part drops its whole frame, and a completed frame
 * is removed from the map before it is returned.
 */
#include "bridge/frame_parts.hpp"

#include <algorithm>
#include <charconv>

namespace zest::bridge {
namespace {

bool id_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// Digits only, and at most nine of them: no sign, nothing after the number, no overflow.
std::optional<std::size_t> decimal(std::string_view text) {
  // Nine digits at most keeps the value under one billion, so from_chars cannot overflow and its
  // result needs no check.
  if (text.empty() || text.size() > 9 || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::size_t value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

}  // namespace

std::optional<PartHeader> parse_part_header(std::string_view text) {
  const auto first = text.find(' ');
  const auto second = first == std::string_view::npos ? first : text.find(' ', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  const std::string_view id = text.substr(0, first);
  const auto index = decimal(text.substr(first + 1, second - first - 1));
  const auto count = decimal(text.substr(second + 1));
  if (id.empty() || id.size() > 64 || !std::ranges::all_of(id, id_char)) return std::nullopt;
  if (!index || !count || *count > kMaxFrameParts || *index >= *count) return std::nullopt;
  return PartHeader{std::string(id), *index, *count};
}

std::expected<std::optional<std::string>, std::string> FrameAssembler::add(const PartHeader& header,
                                                                           std::string bytes) {
  auto found = frames_.find(header.frame);
  if (found == frames_.end()) {
    // The map is full only when it is non-empty, so min_element always has an entry to evict; a
    // max_frames of 0 never evicts.
    if (frames_.size() >= limits_.max_frames && limits_.max_frames > 0) {
      frames_.erase(std::ranges::min_element(frames_, {}, [](const auto& entry) { return entry.second.started; }));
    }
    Partial partial;
    partial.count = header.count;
    partial.early.resize(header.count);
    partial.started = next_start_++;
    found = frames_.emplace(header.frame, std::move(partial)).first;
  }
  Partial& partial = found->second;
  const auto fail = [&](std::string message) {
    frames_.erase(found);
    return std::unexpected(std::move(message));
  };
  if (partial.count != header.count) return fail("command frame part: another part count");
  // An index below next was already joined, and a filled early slot was already parked. Part 0
  // never lands in early, so a repeat of it is caught by next being at least 1.
  if (header.index < partial.next || partial.early[header.index]) {
    return fail("command frame part: a part sent twice");
  }
  // Subtracting cannot wrap here, because bytes never exceeds max_bytes once a part has passed
  // this check.
  if (bytes.size() > limits_.max_bytes - partial.bytes) return fail("command frame part: the frame is too large");
  partial.bytes += bytes.size();

  if (header.index == 0) {
    // Parts are cut to the same length in code units, so the first one's size is a fair
    // guess at each one's.
    partial.joined = std::move(bytes);
    partial.joined.reserve(std::min(limits_.max_bytes, partial.joined.size() * partial.count));
    partial.next = 1;
  } else {
    partial.early[header.index] = std::move(bytes);
  }
  // Example with count 3, arriving as 2, 0, 1: part 2 is parked; part 0 sets next to 1 and stops
  // at the empty slot; part 1 is parked, then 1 and 2 are joined, and next becomes 3.
  while (partial.next > 0 && partial.next < partial.count) {
    auto& part = partial.early[partial.next];
    if (!part) break;
    partial.joined += *part;
    part.reset();
    ++partial.next;
  }
  if (partial.next < partial.count) return std::optional<std::string>{};

  std::string whole = std::move(partial.joined);
  frames_.erase(found);
  return std::optional<std::string>{std::move(whole)};
}

}  // namespace zest::bridge
