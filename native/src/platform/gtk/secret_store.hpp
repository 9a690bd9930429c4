#pragma once
// The API key in the Secret Service (gnome-keyring, KWallet and the like) through libsecret:
// one item per application id in the default collection, never written anywhere else.
#include <string>

#include "platform/host.hpp"

namespace zest::platform::gtk {

class SecretCredentialStore final : public CredentialStore {
 public:
  // `app_id` names the item, so two installs with different ids keep separate keys.
  explicit SecretCredentialStore(std::string app_id);
  std::expected<std::optional<std::string>, std::string> read() override;
  std::expected<void, std::string> write(const std::string& secret) override;
  std::expected<void, std::string> erase() override;

 private:
  std::string app_id_;
};

}  // namespace zest::platform::gtk
