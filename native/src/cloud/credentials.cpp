/*
 * Keeps the Cloud API key in the platform keyring and moves any plain-text key left in the
 * settings store into it on read. Setting a key checks its shape and asks the identity endpoint
 * about it, and stores it only after a valid identity answer. Clearing removes the key and the
 * sync bookkeeping. A Gate lets one set or clear run at a time, and a caller that finds it held is
 * told to retry.
 */
#include "cloud/credentials.hpp"

#include "cloud/ascii.hpp"

#include <algorithm>

namespace zest::cloud {
namespace {

constexpr const char* kGateHeld = "A Cloud credential operation is already in progress; try again";

PreferenceError preference_error(std::string code, std::string message, std::optional<std::uint16_t> status = {}) {
  return PreferenceError{std::move(code), std::move(message), status, std::nullopt};
}

bool is_key_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// Steps into the named member when it is present, so an identity is found whether the answer wraps
// it in data, in identity, in both, or is the identity itself.
const Json* member_or_self(const Json* value, const char* name) {
  if (value->is_object()) {
    if (const auto it = value->find(name); it != value->end()) return &*it;
  }
  return value;
}

}  // namespace

std::optional<Gate::Hold> Gate::take() {
  bool expected = false;
  // Only the caller that flips held_ from false to true gets a hold; any other call meanwhile gets
  // nullopt.
  if (!held_.compare_exchange_strong(expected, true)) return std::nullopt;
  return Hold(&held_);
}

// Example: " AB12CF " becomes "ab12cf"; anything other than six hex digits after trimming gives
// nullopt.
std::optional<std::string> normalize_zest_id(std::string_view text) {
  std::string id = ascii_lower(ascii_trimmed(text));
  if (id.size() != 6 ||
      !std::ranges::all_of(id, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }))
    return std::nullopt;
  return id;
}

std::optional<std::string> zest_id_of(const Json& answer) {
  const Json* identity = member_or_self(member_or_self(&answer, "data"), "identity");
  if (!identity->is_object()) return std::nullopt;
  const auto id = identity->find("zestId");
  if (id == identity->end() || !id->is_string()) return std::nullopt;
  return normalize_zest_id(id->get_ref<const std::string&>());
}

Credentials::Credentials(store::Store& store, platform::CredentialStore& keyring, std::string vendor_prefix)
    : store_(store), keyring_(keyring), vendor_prefix_(std::move(vendor_prefix)) {}

std::expected<std::optional<std::string>, std::string> Credentials::read_key() {
  const auto kept = keyring_.read();
  if (!kept) return std::unexpected(kept.error());
  std::optional<std::string> key = *kept;
  const auto entry = store_.get(kLegacyKeyEntry);
  if (!entry) return std::unexpected(entry.error());
  const std::optional<Json>& legacy = *entry;
  if (!legacy.has_value()) return key;
  // A legacy entry that is not text is left in place, and the keyring's key is returned when there
  // is one.
  if (!legacy->is_string()) {
    if (key) return key;
    return std::unexpected("The saved API key has an invalid format");
  }
  if (!key) {
    // Moved before it is deleted: a keyring that refuses it leaves it where it was, not lost.
    std::string plaintext = legacy->get<std::string>();
    if (auto written = keyring_.write(plaintext); !written) return std::unexpected(written.error());
    key = std::move(plaintext);
  }
  // Reached whether or not the keyring already held a key, so the plain-text copy is removed
  // either way and the keyring's key is returned.
  if (auto removed = store_.set(kLegacyKeyEntry, std::nullopt); !removed) return std::unexpected(removed.error());
  return key;
}

bool Credentials::has_key_form(std::string_view key) const {
  // A valid key has 64 characters: the eight-character vendor prefix, then letters, digits, '-' or
  // '_', with an underscore at index 20.
  return key.size() == 64 && key.starts_with(vendor_prefix_) && vendor_prefix_.size() == 8 && key[20] == '_' &&
         std::ranges::all_of(key.substr(8), is_key_character);
}

std::expected<void, PreferenceError> Credentials::set_api_key(std::string_view api_key, const HttpClient& http,
                                                              const std::string& origin) {
  // The hold lasts for the whole call, the network request included.
  const auto hold = gate_.take();
  if (!hold) return std::unexpected(preference_error("retryable", kGateHeld));
  const std::string key(ascii_trimmed(api_key));
  if (!has_key_form(key)) return std::unexpected(preference_error("validation", "Invalid API key", 422));

  auto url = request_url(origin, "/api/v1/zest/identity");
  if (!url)
    return std::unexpected(preference_error("retryable", "Could not validate the API key: " + url.error().message));
  const auto response = http.send(HttpRequest{.url = std::move(*url), .bearer = key});
  if (!response)
    return std::unexpected(preference_error("retryable", "Could not validate the API key: " + response.error().text));

  if (response->status < 200 || response->status > 299) {
    const Json parsed = Json::parse(response->body, nullptr, false);
    const std::optional<Json> body = parsed.is_discarded() ? std::nullopt : std::optional<Json>(parsed);
    PreferenceError mapped = map_preference_error(response->status, body, key);
    // An update-required error passes through unchanged. Statuses 401 and 403 become auth errors,
    // and any other status keeps only the code mapped from the status alone.
    if (mapped.code == "app_update_required") return std::unexpected(std::move(mapped));
    if (response->status == 401 || response->status == 403)
      return std::unexpected(preference_error("auth", "The API key is invalid, expired, or revoked", 401));
    return std::unexpected(preference_error(
        map_preference_error(response->status, std::nullopt, key).code,
        "Could not validate the API key: sync server returned " + std::to_string(response->status), response->status));
  }

  const Json parsed = Json::parse(response->body, nullptr, false);
  // A reply that echoes the key back or lacks a readable Zest ID is refused, and nothing is
  // stored.
  if (parsed.is_discarded() || echoes_key(parsed, key) || !zest_id_of(parsed))
    return std::unexpected(
        preference_error("validation", "Could not validate the API key: invalid Cloud identity response"));

  if (auto written = keyring_.write(key); !written)
    return std::unexpected(preference_error("retryable", written.error()));
  // A key an earlier release left in plain text is replaced, so it goes too.
  (void)store_.set(kLegacyKeyEntry, std::nullopt);
  return {};
}

std::expected<void, std::string> Credentials::clear_api_key() {
  const auto hold = gate_.take();
  if (!hold) return std::unexpected(kGateHeld);
  // The keyring is erased first, so a store failure after it leaves the key erased but the sync
  // fields in place.
  if (auto erased = keyring_.erase(); !erased) return std::unexpected(erased.error());
  auto cleared = store_.set_many(
      {{std::string(kLegacyKeyEntry), std::nullopt}, {"lastSyncMs", std::nullopt}, {"lastSyncError", std::nullopt}});
  if (!cleared) return std::unexpected(cleared.error());
  return {};
}

}  // namespace zest::cloud
