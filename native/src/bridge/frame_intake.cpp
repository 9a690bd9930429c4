/*
 * Decides a bridge request's fate in a fixed order: access checks first, then one body read, then
 * either the body runs as a whole frame or it goes to the part assembler as a labelled part. Every
 * refusal carries a message the page sees.
 */
#include "bridge/frame_intake.hpp"

#include <utility>

namespace zest::bridge {

FrameOutcome FrameIntake::take(const FrameRequest& request, const PageKeys& keys, const FrameBodyReader& read_body) {
  const bool ours = request.view_shows_page && bridge_origin_allowed(request.origin) &&
                    keys.accepts(request.key.value_or(std::string_view{}));
  if (!ours || !request.core_listening || request.method != "POST" || request.content_type != kFrameContentType)
    return FrameRefused{std::string(kFrameRefusedMessage)};

  std::optional<std::string> body = read_body();
  if (!body) return FrameRefused{std::string(kFrameUnreadMessage)};
  // With no part header, the body is itself a whole frame.
  if (!request.frame_part) return FrameToRun{std::move(*body)};

  const auto header = parse_part_header(*request.frame_part);
  if (!header) return FrameRefused{std::string(kFrameUnlabelledMessage)};
  auto whole = parts_.add(*header, std::move(*body));
  if (!whole) return FrameRefused{std::move(whole.error())};
  std::optional<std::string>& frame = *whole;
  if (!frame) return FramePartKept{};
  return FrameToRun{std::move(*frame)};
}

}  // namespace zest::bridge
