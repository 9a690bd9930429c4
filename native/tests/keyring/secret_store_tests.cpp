// Against the real Secret Service; in_session_keyring.sh gives each run a keyring of its own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/gtk/secret_store.hpp"

namespace zest::platform::gtk {
namespace {

// What a read found; a failed read fails the test with the keyring's message.
std::optional<std::string> stored(CredentialStore& store) {
  auto read = store.read();
  EXPECT_TRUE(read) << read.error();
  return read ? *read : std::nullopt;
}

constexpr const char* kKey = "zestkey_ABCDEFGHIJKL_abcdefghijklmnopqrstuvwxyz0123456789-_ABCDEFG";

TEST(SecretCredentialStore, StoresReplacesReadsAndErasesOneKeyPerApplication) {
  SecretCredentialStore store("com.corvane.zest.test");
  SecretCredentialStore other("com.corvane.zest.other");
  ASSERT_EQ(stored(store), std::nullopt);
  ASSERT_TRUE(store.write("first"));
  EXPECT_EQ(stored(store), "first");
  ASSERT_TRUE(store.write(kKey));
  EXPECT_EQ(stored(store), kKey);
  EXPECT_EQ(stored(other), std::nullopt) << "another application id sees nothing";
  ASSERT_TRUE(store.erase());
  EXPECT_EQ(stored(store), std::nullopt);
  EXPECT_TRUE(store.erase()) << "erasing what is not there is no failure";
}

// Run with no session bus at all (ctest's keyring-absent does), as on a desktop without a
// keyring: every operation fails with a message that says so, and the pad carries on.
TEST(NoKeyring, EveryOperationGivesAClearMessage) {
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (bus == nullptr || std::string(bus) != "disabled:") GTEST_SKIP() << "needs DBUS_SESSION_BUS_ADDRESS=disabled:";
  SecretCredentialStore store("com.corvane.zest.unreachable");
  const auto read = store.read();
  const auto written = store.write(kKey);
  const auto erased = store.erase();
  ASSERT_FALSE(read);
  EXPECT_TRUE(read.error().starts_with("The system keyring could not be read: ")) << read.error();
  ASSERT_FALSE(written);
  EXPECT_TRUE(written.error().starts_with("The API key could not be saved in the system keyring: ")) << written.error();
  EXPECT_EQ(written.error().find(kKey), std::string::npos) << "the key never appears in a message";
  ASSERT_FALSE(erased);
  EXPECT_TRUE(erased.error().starts_with("The API key could not be removed from the system keyring: "))
      << erased.error();
}

}  // namespace
}  // namespace zest::platform::gtk
