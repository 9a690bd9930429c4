/*
 * The readers check an answer's members by type, normalize what they keep, and rebuild the result
 * as an OrderedJson in a fixed member order. Members not named here are dropped. payload_of first
 * removes an optional `data` envelope. Identities are checked in two steps: has_identity_shape
 * tests only the members that must exist, then read_identity checks their contents and the avatar
 * metadata. A failure returns `invalid_response` with a message naming the answer's kind; the one
 * exception is an avatar version out of range, which returns `invalid_avatar_version` with status
 * 400. check_socket_origin parses the realtime origin with the curl URL API, then tests the
 * scheme, the host and each URL part.
 */
#include "live_send/readers.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string_view>

#include "cloud/ascii.hpp"
#include "cloud/credentials.hpp"
#include "cloud/curl_url.hpp"

namespace zest::live_send {
namespace {

ServiceError invalid(std::string message) {
  // No HTTP status: the request itself succeeded and only its content was unusable.
  return ServiceError{"invalid_response", std::move(message), std::nullopt};
}

ServiceError bad_version() {
  return ServiceError{"invalid_avatar_version", "Avatar version must be a positive safe integer", 400};
}

constexpr const char* kIdentityInvalid = "Invalid Zest identity response";
constexpr const char* kAvatarInvalid = "Invalid Zest avatar metadata";
constexpr const char* kProfileInvalid = "Invalid Zest profile response";
constexpr const char* kDirectoryInvalid = "Invalid Zest directory response";
constexpr const char* kRequestInvalid = "Invalid Zest contact request response";
constexpr const char* kTicketInvalid = "Invalid Zest ticket response";

// A member of an object; null counts as absent, as it does for the optional members.
const Json* member(const Json& object, const char* name) {
  const auto it = object.find(name);
  // A member sent as JSON null reads the same as a missing one, so `"contentType": null` is
  // accepted just as an absent contentType is.
  return it == object.end() || it->is_null() ? nullptr : &*it;
}

const std::string* string_member(const Json& object, const char* name) {
  const Json* value = member(object, name);
  // A member present with another type, such as a numeric zestId, also gives nullptr, which the
  // shape check treats as missing.
  return value != nullptr && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
}

// The answer's `data` member when it has one; the answer itself otherwise.
const Json* payload_of(const Json& answer) {
  if (answer.is_object()) {
    // This uses find, not member, so `"data": null` becomes the payload, and every reader refuses
    // it as not an object.
    if (const auto it = answer.find("data"); it != answer.end()) return &*it;
  }
  return &answer;
}

// Lets the caller tell a malformed version (an invalid answer) from a well-formed one outside
// 1..kMaxAvatarVersion (bad_version).
enum class VersionRead { unreadable, out_of_range };

// A version as the service writes it: a JSON integer, or decimal digits with an optional "+".
std::expected<std::uint64_t, VersionRead> read_version(const Json& value) {
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number < 1 || number > kMaxAvatarVersion) return std::unexpected(VersionRead::out_of_range);
    return number;
  }
  if (value.is_number_integer()) {
    if (value.get<std::int64_t>() < 1) return std::unexpected(VersionRead::out_of_range);
    // This branch only sees signed values, because unsigned ones returned above; a positive value
    // such as 5 is rebuilt as unsigned and checked against the upper bound by the first branch.
    return read_version(Json(value.get<std::uint64_t>()));
  }
  if (!value.is_string()) return std::unexpected(VersionRead::unreadable);
  std::string_view digits = value.get_ref<const std::string&>();
  // Only one plus sign is removed: "++5" then fails the digit check and reads as unreadable.
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty() || !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; }))
    return std::unexpected(VersionRead::unreadable);
  // Leading zeros are removed, so "+007" reads as 7, and "000" becomes empty and is refused below
  // as zero.
  digits.remove_prefix(std::min(digits.find_first_not_of('0'), digits.size()));
  // Sixteen digits hold every allowed version; more cannot be one and might not fit.
  if (digits.empty() || digits.size() > 16) return std::unexpected(VersionRead::out_of_range);
  std::uint64_t number = 0;
  for (const char c : digits) number = number * 10 + static_cast<std::uint64_t>(c - '0');
  // Example: "9007199254740992" has 16 digits but is one above the limit, so it is out of range.
  if (number > kMaxAvatarVersion) return std::unexpected(VersionRead::out_of_range);
  return number;
}

std::expected<OrderedJson, ServiceError> read_avatar_metadata(const Json& value) {
  if (!value.is_object()) return std::unexpected(invalid(kAvatarInvalid));
  // All four use member(), so null is treated as absent; only hasAvatar is required.
  const Json* has_avatar = member(value, "hasAvatar");
  const Json* content_type = member(value, "contentType");
  const Json* version = member(value, "version");
  const Json* animated = member(value, "animated");
  if (has_avatar == nullptr || !has_avatar->is_boolean() || (content_type != nullptr && !content_type->is_string()) ||
      (animated != nullptr && !animated->is_boolean()))
    return std::unexpected(invalid(kAvatarInvalid));
  OrderedJson metadata = OrderedJson::object();
  metadata["hasAvatar"] = has_avatar->get<bool>();
  // contentType is always written, as null when absent, while version and animated appear only
  // when the service sent them.
  metadata["contentType"] = content_type != nullptr ? OrderedJson(*content_type) : OrderedJson(nullptr);
  if (version != nullptr) {
    const auto number = read_version(*version);
    if (!number)
      return std::unexpected(number.error() == VersionRead::out_of_range ? bad_version() : invalid(kAvatarInvalid));
    metadata["version"] = *number;
  }
  if (animated != nullptr) metadata["animated"] = animated->get<bool>();
  return metadata;
}

// Whether `value` has the members every identity needs, the two texts as texts. What they hold,
// and the avatar metadata, is checked by read_identity; a shape that is missing them spoils the
// answer it came in.
bool has_identity_shape(const Json& value) {
  return value.is_object() && string_member(value, "zestId") != nullptr &&
         string_member(value, "username") != nullptr && value.contains("avatar");
}

// One directory entry whose status, when given, must be `expected`.
std::expected<OrderedJson, ServiceError> read_entry(const Json& value, std::string_view expected,
                                                    const char* shape_message) {
  if (!has_identity_shape(value)) return std::unexpected(invalid(shape_message));
  const Json* status = member(value, "status");
  const Json* requested_at = member(value, "requestedAt");
  // A missing status is allowed, but a status naming another state, such as "accepted" in a
  // pending list, spoils the entry.
  if ((status != nullptr && (!status->is_string() || status->get_ref<const std::string&>() != expected)) ||
      (requested_at != nullptr && !requested_at->is_string()))
    return std::unexpected(invalid(shape_message));
  auto entry = read_identity(value);
  if (!entry) return std::unexpected(entry.error());
  (*entry)["status"] = expected;
  if (requested_at != nullptr) (*entry)["requestedAt"] = *requested_at;
  return entry;
}

std::expected<OrderedJson, ServiceError> read_directory_payload(const Json& payload) {
  if (!payload.is_object()) return std::unexpected(invalid(kDirectoryInvalid));
  OrderedJson directory = OrderedJson::object();
  // Together with the statuses, this fixes the output order: contacts as "accepted", then both
  // request lists as "pending".
  for (const auto& [name, status] : {std::pair{"contacts", "accepted"}, std::pair{"incomingRequests", "pending"},
                                     std::pair{"outgoingRequests", "pending"}}) {
    const Json* list = member(payload, name);
    // A missing list, or a single bad entry in any list, spoils the whole directory rather than
    // being skipped.
    if (list == nullptr || !list->is_array()) return std::unexpected(invalid(kDirectoryInvalid));
    OrderedJson entries = OrderedJson::array();
    for (const Json& value : *list) {
      auto entry = read_entry(value, status, kDirectoryInvalid);
      if (!entry) return std::unexpected(entry.error());
      entries.push_back(std::move(*entry));
    }
    directory[name] = std::move(entries);
  }
  return directory;
}

}  // namespace

std::expected<std::string, ServiceError> zest_id_argument(const Json& value) {
  std::optional<std::string> id;
  // A value that is not a string fails with the same invalid_zest_id error as a string that does
  // not normalize.
  if (value.is_string()) id = cloud::normalize_zest_id(value.get_ref<const std::string&>());
  if (!id)
    return std::unexpected(ServiceError{"invalid_zest_id", "Zest ID must be a six-character hexadecimal value", 400});
  return std::move(*id);
}

std::expected<std::uint64_t, ServiceError> avatar_version_argument(const Json& value) {
  if (!value.is_number_integer()) return std::unexpected(bad_version());
  auto number = read_version(value);
  // Both VersionRead reasons become bad_version here, since the argument came from the page rather
  // than the service.
  if (!number) return std::unexpected(bad_version());
  return *number;
}

std::expected<OrderedJson, ServiceError> read_identity(const Json& value) {
  if (!has_identity_shape(value)) return std::unexpected(invalid(kIdentityInvalid));
  // has_identity_shape passed above, so both string_member calls here return a member.
  const auto id = cloud::normalize_zest_id(*string_member(value, "zestId"));
  const std::string& username = *string_member(value, "username");
  // The username must hold something besides blanks after ASCII trimming, but it is stored as
  // sent, untrimmed.
  if (!id || cloud::ascii_trimmed(username).empty()) return std::unexpected(invalid(kIdentityInvalid));
  auto avatar = read_avatar_metadata(value.at("avatar"));
  if (!avatar) return std::unexpected(avatar.error());
  OrderedJson identity = OrderedJson::object();
  identity["zestId"] = *id;
  identity["username"] = username;
  identity["avatar"] = std::move(*avatar);
  return identity;
}

std::expected<OrderedJson, ServiceError> read_profile(const Json& answer) {
  const Json& payload = *payload_of(answer);
  const Json* profile = payload.is_object() ? member(payload, "profile") : nullptr;
  // A `profile` member is preferred; without one, the payload itself must be the identity.
  const Json& identity = profile != nullptr ? *profile : payload;
  // This repeats the shape test so a shapeless answer is reported with the profile message, not
  // read_identity's identity message.
  if (!has_identity_shape(identity)) return std::unexpected(invalid(kProfileInvalid));
  return read_identity(identity);
}

std::expected<OrderedJson, ServiceError> read_directory(const Json& answer) {
  return read_directory_payload(*payload_of(answer));
}

std::expected<OrderedJson, ServiceError> read_contact_request(const Json& answer) {
  const Json& payload = *payload_of(answer);
  if (!payload.is_object()) return std::unexpected(invalid(kRequestInvalid));
  const Json* request = member(payload, "request");
  const Json* directory = member(payload, "directory");
  // Only the existence of request is tested here; its shape and "pending" status are checked by
  // read_entry.
  if (request == nullptr || directory == nullptr || !directory->is_object())
    return std::unexpected(invalid(kRequestInvalid));
  auto entry = read_entry(*request, "pending", kRequestInvalid);
  if (!entry) return std::unexpected(entry.error());
  // Errors from the embedded directory carry the directory message, not the contact request
  // message.
  auto read = read_directory_payload(*directory);
  if (!read) return std::unexpected(read.error());
  OrderedJson result = OrderedJson::object();
  result["request"] = std::move(*entry);
  result["directory"] = std::move(*read);
  return result;
}

std::expected<void, ServiceError> check_socket_origin(std::string_view origin) {
  const auto unparsed = [] { return std::unexpected(invalid("Invalid Zest socket URL")); };
  const auto refused = [] {
    return std::unexpected(invalid("Zest realtime requires WSS, or loopback WS, with no path or credentials"));
  };
  // The handle is released by cloud::UrlFree when the function returns on any path.
  const std::unique_ptr<CURLU, cloud::UrlFree> url(curl_url());
  const std::string text(origin);
  // As written: dot segments are a path like any other.
  if (!url ||
      curl_url_set(url.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME | CURLU_PATH_AS_IS) != CURLUE_OK)
    return unparsed();
  const auto host = cloud::url_part(url.get(), CURLUPART_HOST);
  if (!host || host->empty()) return unparsed();
  const std::string scheme = cloud::ascii_lower(cloud::url_part(url.get(), CURLUPART_SCHEME).value_or(""));
  std::string name = cloud::ascii_lower(*host);
  // Removing the brackets from an IPv6 literal lets "[::1]" match the loopback name "::1".
  if (name.starts_with('[') && name.ends_with(']')) name = name.substr(1, name.size() - 2);
  const bool loopback = name == "localhost" || name == "127.0.0.1" || name == "::1";
  if (scheme != "wss" && !(scheme == "ws" && loopback)) return refused();
  // An empty query or fragment ("wss://host/?") is still one.
  if (origin.find_first_of("?#") != std::string_view::npos) return refused();
  for (const CURLUPart part : {CURLUPART_USER, CURLUPART_PASSWORD, CURLUPART_QUERY, CURLUPART_FRAGMENT}) {
    // Any user or password part, even an empty one, refuses the origin.
    if (cloud::url_part(url.get(), part)) return refused();
  }
  const std::string path = cloud::url_part(url.get(), CURLUPART_PATH).value_or("");
  if (!path.empty() && path != "/") return refused();
  return {};
}

std::expected<OrderedJson, ServiceError> read_ticket(const Json& answer) {
  const Json& payload = *payload_of(answer);
  if (!payload.is_object()) return std::unexpected(invalid(kTicketInvalid));
  const std::string* ticket = string_member(payload, "ticket");
  const std::string* socket_origin = string_member(payload, "socketOrigin");
  const std::string* name_space = string_member(payload, "namespace");
  const std::string* path = string_member(payload, "path");
  const std::string* expires_at = string_member(payload, "expiresAt");
  if (ticket == nullptr || socket_origin == nullptr || name_space == nullptr || path == nullptr ||
      expires_at == nullptr || cloud::ascii_trimmed(*ticket).empty())
    return std::unexpected(invalid(kTicketInvalid));
  // The trimmed origin is the one that is checked and the one that is returned.
  const std::string_view origin = cloud::ascii_trimmed(*socket_origin);
  if (auto allowed = check_socket_origin(origin); !allowed) return std::unexpected(allowed.error());
  // namespace and path must match exactly, with no trimming or case folding.
  if (*name_space != "/zest" || *path != "/socket.io")
    return std::unexpected(invalid("Invalid Zest realtime endpoint response"));
  OrderedJson result = OrderedJson::object();
  result["ticket"] = *ticket;
  result["socketOrigin"] = origin;
  result["namespace"] = *name_space;
  result["path"] = *path;
  result["expiresAt"] = *expires_at;
  return result;
}

}  // namespace zest::live_send
