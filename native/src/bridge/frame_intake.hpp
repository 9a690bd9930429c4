#pragma once
// What becomes of one request to the command frame URL (zest://app/bridge), decided apart from
// the web engine that carried it: refused with a message the page sees, kept as one part of a
// longer frame (bridge/frame_parts.hpp), or a whole frame for the core to run. The host reads
// the request's headers and body; everything it then does with them is decided here.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "bridge/bridge_access.hpp"
#include "bridge/frame_parts.hpp"

namespace zest::bridge {

// The content type of a frame: one that no form can send, so only the page's script sends it.
inline constexpr std::string_view kFrameContentType = "application/x-zest-command-frame";

inline constexpr std::string_view kFrameRefusedMessage = "The command bridge is not available to this request";
inline constexpr std::string_view kFrameUnreadMessage = "The command frame could not be read";
inline constexpr std::string_view kFrameUnlabelledMessage = "The command frame part is not labelled";

// One request as the host found it; a header that was not sent is nullopt.
struct FrameRequest {
  // The web view shows the pad's own page (never a foreign one, but checked anyway).
  bool view_shows_page = false;
  // The core listens for commands.
  bool core_listening = false;
  std::optional<std::string_view> method;
  // The media type alone, without parameters.
  std::optional<std::string_view> content_type;
  std::optional<std::string_view> origin;
  std::optional<std::string_view> key;         // kPageKeyHeader
  std::optional<std::string_view> frame_part;  // kFramePartHeader
};

struct FrameRefused {
  std::string message;
};
// A part kept for later: its request is answered empty, and the frame's answer goes to the
// request of the part that completes it.
struct FramePartKept {};
struct FrameToRun {
  std::string frame;
};
using FrameOutcome = std::variant<FrameRefused, FramePartKept, FrameToRun>;

// Reads the request's body: nullopt when it could not be read. Called at most once, and only
// for a request that may use the bridge.
using FrameBodyReader = std::function<std::optional<std::string>()>;

class FrameIntake {
 public:
  FrameIntake() = default;
  explicit FrameIntake(FrameAssembler::Limits limits) : parts_(limits) {}

  // Only the top document of the pad's page gets through: see bridge/bridge_access.hpp.
  FrameOutcome take(const FrameRequest& request, const PageKeys& keys, const FrameBodyReader& read_body);

  // A page that goes away (a reload, a crash) leaves its unfinished frames behind.
  void page_gone() { parts_.clear(); }
  std::size_t frames_pending() const { return parts_.frames_pending(); }

 private:
  FrameAssembler parts_;
};

}  // namespace zest::bridge
