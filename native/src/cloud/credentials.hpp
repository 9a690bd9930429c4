#pragma once
// The API key: where it lives (the system keyring, never the database), how a new one is checked
// against the service before it is kept, and the gate that keeps key changes, snippet syncs and
// the local data reset from overlapping.
#include <atomic>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "cloud/http_client.hpp"
#include "cloud/zest_api.hpp"
#include "platform/host.hpp"
#include "store/store.hpp"

namespace zest::cloud {

// Where earlier releases kept the key in plain text.
inline constexpr std::string_view kLegacyKeyEntry = "cloudApiKey";

// One holder at a time: taken from false to true, given back when the holder is done.
class Gate {
 public:
  class Hold {
   public:
    explicit Hold(std::atomic<bool>* flag) : flag_(flag) {}
    Hold(Hold&& other) noexcept : flag_(std::exchange(other.flag_, nullptr)) {}
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    Hold& operator=(Hold&&) = delete;
    ~Hold() {
      if (flag_ != nullptr) flag_->store(false);
    }

   private:
    std::atomic<bool>* flag_;
  };
  std::optional<Hold> take();

 private:
  std::atomic<bool> held_ = false;
};

// The Zest ID as the service means it: trimmed, lower-cased, six characters of 0-9 and a-f.
std::optional<std::string> normalize_zest_id(std::string_view text);
// The Zest ID in an identity answer: under `data`, then `identity`, when they are there.
std::optional<std::string> zest_id_of(const Json& answer);

class Credentials {
 public:
  Credentials(store::Store& store, platform::CredentialStore& keyring, std::string vendor_prefix);

  // The stored key, nullopt when none is. A key an earlier release left in the database is moved
  // into the keyring when the keyring has none; either way it leaves the database.
  std::expected<std::optional<std::string>, std::string> read_key();
  // 64 characters: the vendor prefix, 12 characters, "_", 43 characters, all of [A-Za-z0-9_-].
  bool has_key_form(std::string_view key) const;

  // Checks `api_key` against the identity route at `origin` and keeps it when the service knows it.
  std::expected<void, PreferenceError> set_api_key(std::string_view api_key, const HttpClient& http,
                                                   const std::string& origin);
  std::expected<void, std::string> clear_api_key();

  Gate& gate() { return gate_; }

 private:
  store::Store& store_;
  platform::CredentialStore& keyring_;
  std::string vendor_prefix_;
  Gate gate_;
};

}  // namespace zest::cloud
