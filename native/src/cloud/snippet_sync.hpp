#pragma once
// The account's bookmarked executable snippets: downloaded from the service at most every five
// minutes (unless forced), kept in the snippet cache for offline use under the account that
// fetched them, and answered from that cache whenever the service cannot be asked. Network,
// service and storage failures never fail a call: the answer carries the cache and the message.
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cloud/credentials.hpp"
#include "cloud/http_client.hpp"
#include "cloud/zest_api.hpp"
#include "cloud/zest_requests.hpp"
#include "store/store.hpp"

namespace zest::cloud {

// How long a successful sync counts as fresh: a sync without `force` this soon after the last
// one answers from the cache.
inline constexpr std::chrono::milliseconds kSnippetFreshness{299'999};
inline constexpr const char* kSnippetsRoute = "/api/v1/zest/snippets";

struct SnippetFeed {
  std::string synced_at;
  // Each in the wire order (id, name, comment, snippet_content, is_executable, is_bookmarked,
  // mode), with the defaults filled in and anything else the service sent dropped.
  std::vector<OrderedJson> snippets;
};

// The whole feed is refused when one snippet breaks a rule; the message says where.
std::expected<SnippetFeed, std::string> parse_snippet_feed(const Json& feed);

// What the pad keeps of a feed: the bookmarked executable snippets with an id and content.
std::vector<OrderedJson> kept_snippets(const SnippetFeed& feed);

class SnippetSync {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;

  SnippetSync(
      store::Store& store, const HttpClient& http, std::string origin, KeyReader read_key,
      Clock now = [] { return std::chrono::system_clock::now(); });

  // The sync answer: {ok, snippets, source, needsKey, error[, code]}. `account_id` names the
  // account the caller's key belongs to; the cache is filed under it (and read only by it).
  OrderedJson fetch(bool force, const std::optional<std::string>& account_id);
  // The cache's snippets when they belong to `account_id`.
  OrderedJson cached(const std::optional<std::string>& account_id);
  // {ok, configured, serverUrl, lastSyncedAt, lastError} or, when the key cannot be read,
  // {ok: false, configured: false, serverUrl, lastSyncedAt, error}.
  OrderedJson status();

  // Held by one sync at a time; the local data reset tests it too.
  Gate& gate() { return gate_; }

 private:
  // The cached snippets, in the wire order, when the cache belongs to `account`; none otherwise.
  std::expected<OrderedJson, std::string> cache_of(const std::string& account);
  OrderedJson from_cache(const std::optional<std::string>& account_id, bool needs_key,
                         const std::optional<std::string>& error);
  // Stores the failure's message and answers the cache with it.
  OrderedJson failed(const std::optional<std::string>& account_id, const std::string& message, bool needs_key = false);
  bool fresh();
  // The account the key belongs to, asked of the service once per key: the cache is filed under
  // it, whatever account the caller believes is current.
  std::expected<std::string, ServiceError> account_of(const std::string& key);

  store::Store& store_;
  const HttpClient& http_;
  // A library of large scripts may pass the general answer cap; the feed gets a cap of its own.
  const HttpClient feed_client_;
  std::string origin_;
  KeyReader read_key_;
  Clock now_;
  Gate gate_;
  std::mutex account_mutex_;
  std::optional<std::pair<std::string, std::string>> known_account_;  // key, Zest ID
};

}  // namespace zest::cloud
