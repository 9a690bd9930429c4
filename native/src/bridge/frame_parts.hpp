#pragma once

// A long command frame may reach the core in parts, each the body of a POST of its own: the
// page hands WebKit a request body in one blocking copy, so a frame of megabytes in one request
// would freeze the pad for that long. Each part names its frame, its place and the number of
// parts as "<frame id> <index> <count>"; parts may arrive in any order, and the frame is whole,
// their bodies joined in index order, once every part is in.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zest::bridge {

struct PartHeader {
  std::string frame;
  std::size_t index = 0;
  std::size_t count = 0;
};

// The request header that carries a part's place.
inline constexpr const char* kFramePartHeader = "X-Zest-Frame-Part";

// nullopt unless the text is exactly "<id> <index> <count>": an id of 1 to 64 letters, digits,
// '-' or '_', and decimal numbers with index < count <= kMaxFrameParts.
std::optional<PartHeader> parse_part_header(std::string_view text);

inline constexpr std::size_t kMaxFrameParts = 4096;

class FrameAssembler {
 public:
  struct Limits {
    // Frames being assembled at once; a new one pushes out the oldest, which a page that
    // stopped sending (a failed part, a reload) leaves behind.
    std::size_t max_frames = 4;
    std::size_t max_bytes = std::size_t{1} << 30;
  };

  FrameAssembler() : FrameAssembler(Limits{}) {}
  explicit FrameAssembler(Limits limits) : limits_(limits) {}

  // Keeps a part. Answers the whole frame when this was its last missing part, nullopt while
  // parts are missing, and an error for a part that cannot belong to its frame (an index seen
  // already, another count, the frame grown too large), in which case the frame is dropped.
  std::expected<std::optional<std::string>, std::string> add(const PartHeader& header, std::string bytes);

  void clear() { frames_.clear(); }
  std::size_t frames_pending() const { return frames_.size(); }

 private:
  // Parts are joined as soon as the ones before them are in, so the copying happens while
  // the rest are still on their way rather than all at once at the end.
  struct Partial {
    std::size_t count = 0;
    std::string joined;  // parts 0 to next - 1
    std::size_t next = 0;
    std::vector<std::optional<std::string>> early;  // parts that came before one they follow
    std::size_t bytes = 0;
    std::uint64_t started = 0;
  };

  Limits limits_;
  std::map<std::string, Partial, std::less<>> frames_;
  std::uint64_t next_start_ = 0;
};

}  // namespace zest::bridge
