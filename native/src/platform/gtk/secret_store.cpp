#include "platform/gtk/secret_store.hpp"

#include <libsecret/secret.h>

#include <memory>
#include <utility>

namespace zest::platform::gtk {
namespace {

constexpr const char* kAccount = "zest-cloud";
constexpr const char* kLabel = "Zest Cloud API key";

const SecretSchema* schema() {
  static const SecretSchema kSchema = {
      "com.corvane.zest.Credential",
      SECRET_SCHEMA_NONE,
      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, {}}},
      0,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr};
  return &kSchema;
}

struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

// The keyring's own words say what went wrong (no bus, locked, no default collection); the
// prefix says what it means for the user.
std::string failure(const char* what, const ErrorPtr& error) {
  return std::string(what) + (error && error->message ? error->message : "unknown error");
}

}  // namespace

SecretCredentialStore::SecretCredentialStore(std::string app_id) : app_id_(std::move(app_id)) {}

std::expected<std::optional<std::string>, std::string> SecretCredentialStore::read() {
  GError* raw = nullptr;
  // Non-pageable memory: the key is not swapped out while it is held here.
  gchar* found = secret_password_lookup_nonpageable_sync(schema(), nullptr, &raw, "service", app_id_.c_str(), "account",
                                                         kAccount, nullptr);
  const ErrorPtr error(raw);
  if (error) return std::unexpected(failure("The system keyring could not be read: ", error));
  if (!found) return std::optional<std::string>{};
  std::optional<std::string> secret(found);
  secret_password_free(found);
  return secret;
}

std::expected<void, std::string> SecretCredentialStore::write(const std::string& secret) {
  GError* raw = nullptr;
  const gboolean stored =
      secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, kLabel, secret.c_str(), nullptr, &raw, "service",
                                 app_id_.c_str(), "account", kAccount, nullptr);
  const ErrorPtr error(raw);
  if (error || !stored)
    return std::unexpected(failure("The API key could not be saved in the system keyring: ", error));
  return {};
}

std::expected<void, std::string> SecretCredentialStore::erase() {
  GError* raw = nullptr;
  // FALSE without an error only means there was nothing to remove.
  secret_password_clear_sync(schema(), nullptr, &raw, "service", app_id_.c_str(), "account", kAccount, nullptr);
  const ErrorPtr error(raw);
  if (error) return std::unexpected(failure("The API key could not be removed from the system keyring: ", error));
  return {};
}

}  // namespace zest::platform::gtk
