#pragma once
// A contact's avatar, fetched as raw image bytes and handed to the page as a data URL. The bytes
// are not JSON, so this request checks its own answer: its size while it arrives, the type it
// declares, and that the key is nowhere in it.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "cloud/http_client.hpp"
#include "cloud/zest_api.hpp"
#include "cloud/zest_requests.hpp"

namespace zest::live_send {

// The most an avatar may weigh, declared or read: 2 MiB.
inline constexpr std::size_t kMaxAvatarBytes = std::size_t{2} * 1024 * 1024;

// The query holds `v` (decimal digits) and, optionally, `variant=animated`, and nothing else.
std::expected<void, cloud::ServiceError> check_avatar_url(std::string_view url);

// The answer's content type when it names an image plainly (6 to 64 printable characters,
// "image/" first, no blank or backslash); "application/octet-stream" otherwise.
std::string avatar_content_type(std::string_view declared);

// Standard Base64, padded.
std::string base64(std::string_view bytes);

// {hasAvatar: true, data: "data:<type>;base64,<bytes>", contentType} for the avatar of `zest_id`
// (already normalized) at `version`, asked with the requests' origin, client and key. The client
// must cap answers at kMaxAvatarBytes, as it does by default.
std::expected<cloud::OrderedJson, cloud::ServiceError> fetch_avatar(const cloud::ZestRequests& requests,
                                                                    std::string_view zest_id, std::uint64_t version,
                                                                    bool animated);

}  // namespace zest::live_send
