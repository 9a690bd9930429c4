/*
 * Keeps a store cache of the account's executable, bookmarked snippets and answers the page from
 * it or from a fresh feed. fetch takes the gate and reads the key. Unless forced, it skips the
 * network while the last sync is recent. Otherwise it downloads the feed through a client with a
 * 32 MiB cap and validates every entry. It then resolves which account the key belongs to and
 * writes the cache, owner, sync time and cleared error in one set_many. Failures of the request,
 * its answer or the identity lookup record their message in lastSyncError and fall back to
 * from_cache. from_cache serves cached snippets only when the stored owner matches the caller's
 * normalized account id.
 */
#include "cloud/snippet_sync.hpp"

#include <utility>

namespace zest::cloud {
namespace {

constexpr const char* kUpdateRequired = "Install the current Zest release to use online features.";
constexpr const char* kKeyRejected = "The API key is invalid, expired, or revoked";
// The feed gets a larger cap than the client default, through feed_client_.
constexpr std::size_t kFeedLimit = std::size_t{32} * 1024 * 1024;

// Builds the path used in error texts; for example, index 3 and "name" give data[3].name.
std::string at(std::size_t index, const char* member) {
  return "data[" + std::to_string(index) + "]." + member;
}

// A required string, or an optional one that falls back to `fallback` when absent.
std::expected<std::string, std::string> text_member(const Json& snippet, std::size_t index, const char* member,
                                                    std::optional<const char*> fallback = std::nullopt) {
  const auto found = snippet.find(member);
  if (found == snippet.end()) {
    // An absent optional member takes the fallback, but a present non-string is still an error.
    if (fallback) return std::string(*fallback);
    return std::unexpected(at(index, member) + " is missing");
  }
  if (!found->is_string()) return std::unexpected(at(index, member) + " must be a string");
  return found->get<std::string>();
}

std::expected<bool, std::string> flag_member(const Json& snippet, std::size_t index, const char* member) {
  const auto found = snippet.find(member);
  if (found == snippet.end()) return std::unexpected(at(index, member) + " is missing");
  if (!found->is_boolean()) return std::unexpected(at(index, member) + " must be true or false");
  return found->get<bool>();
}

// Copies exactly seven known members into a new object, so any other member of the entry is
// dropped; comment defaults to empty and mode to native.
std::expected<OrderedJson, std::string> parse_snippet(const Json& snippet, std::size_t index) {
  if (!snippet.is_object()) return std::unexpected("data[" + std::to_string(index) + "] must be an object");
  auto id = text_member(snippet, index, "id");
  auto name = text_member(snippet, index, "name");
  auto comment = text_member(snippet, index, "comment", "");
  auto content = text_member(snippet, index, "snippet_content");
  auto executable = flag_member(snippet, index, "is_executable");
  auto bookmarked = flag_member(snippet, index, "is_bookmarked");
  auto mode = text_member(snippet, index, "mode", "native");
  // Faults are reported in a fixed order, the string members first and then the two flags, so an
  // entry with several faults names the first in that order.
  for (const auto* failure : {&id, &name, &comment, &content, &mode})
    if (!*failure) return std::unexpected(failure->error());
  if (!executable) return std::unexpected(executable.error());
  if (!bookmarked) return std::unexpected(bookmarked.error());
  OrderedJson wire = OrderedJson::object();
  wire["id"] = std::move(*id);
  wire["name"] = std::move(*name);
  wire["comment"] = std::move(*comment);
  wire["snippet_content"] = std::move(*content);
  wire["is_executable"] = *executable;
  wire["is_bookmarked"] = *bookmarked;
  wire["mode"] = std::move(*mode);
  return wire;
}

// Only JSON integers count, so a float or string under lastSyncMs reads as no sync at all.
std::optional<std::int64_t> integer_of(const std::optional<Json>& value) {
  if (!value || !value->is_number_integer()) return std::nullopt;
  return value->get<std::int64_t>();
}

// The stored value of `key`, null when there is none.
store::Result<Json> stored(store::Store& store, std::string_view key) {
  auto value = store.get(key);
  if (!value) return std::unexpected(value.error());
  return value->value_or(Json());
}

std::int64_t milliseconds(std::chrono::system_clock::time_point time) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
}

}  // namespace

// The feed is all or nothing: the first invalid entry fails it with its data[i] path.
std::expected<SnippetFeed, std::string> parse_snippet_feed(const Json& feed) {
  if (!feed.is_object()) return std::unexpected("the feed must be an object");
  const auto data = feed.find("data");
  if (data == feed.end() || !data->is_array()) return std::unexpected("data must be an array");
  const auto meta = feed.find("meta");
  if (meta == feed.end() || !meta->is_object()) return std::unexpected("meta must be an object");
  const auto synced_at = meta->find("syncedAt");
  if (synced_at == meta->end() || !synced_at->is_string()) return std::unexpected("meta.syncedAt must be a string");
  SnippetFeed parsed{.synced_at = synced_at->get<std::string>(), .snippets = {}};
  parsed.snippets.reserve(data->size());
  for (std::size_t index = 0; index < data->size(); ++index) {
    auto snippet = parse_snippet((*data)[index], index);
    if (!snippet) return std::unexpected(snippet.error());
    parsed.snippets.push_back(std::move(*snippet));
  }
  return parsed;
}

// Keeps only entries that are both executable and bookmarked and have a non-empty id and content.
// The typed reads rely on parse_snippet_feed having checked these members.
std::vector<OrderedJson> kept_snippets(const SnippetFeed& feed) {
  std::vector<OrderedJson> kept;
  for (const auto& snippet : feed.snippets) {
    if (snippet["is_executable"].get<bool>() && snippet["is_bookmarked"].get<bool>() &&
        !snippet["id"].get_ref<const std::string&>().empty() &&
        !snippet["snippet_content"].get_ref<const std::string&>().empty())
      kept.push_back(snippet);
  }
  return kept;
}

SnippetSync::SnippetSync(store::Store& store, const HttpClient& http, std::string origin, KeyReader read_key, Clock now)
    : store_(store),
      http_(http),
      feed_client_(http.headers(), HttpClientOptions{.max_body = kFeedLimit}),
      origin_(std::move(origin)),
      read_key_(std::move(read_key)),
      now_(std::move(now)) {}

// The owner is checked before the cache is read, so a cache left by another account gives an empty
// list rather than an error.
std::expected<OrderedJson, std::string> SnippetSync::cache_of(const std::string& account) {
  const auto owner = stored(store_, "snippetCacheOwner");
  if (!owner) return std::unexpected(owner.error());
  OrderedJson snippets = OrderedJson::array();
  if (!owner->is_string() || owner->get<std::string>() != account) return snippets;
  const auto cache = stored(store_, "snippetCache");
  if (!cache) return std::unexpected(cache.error());
  const auto list = cache->is_object() ? cache->find("snippets") : cache->end();
  if (list == cache->end() || !list->is_array()) return snippets;
  for (const auto& snippet : *list) {
    // Cached entries are validated again one by one and bad ones skipped; the index passed is the
    // count kept so far and only shapes error text.
    if (auto wire = parse_snippet(snippet, snippets.size())) snippets.push_back(std::move(*wire));
  }
  return snippets;
}

OrderedJson SnippetSync::from_cache(const std::optional<std::string>& account_id, bool needs_key,
                                    const std::optional<std::string>& error) {
  OrderedJson snippets = OrderedJson::array();
  std::optional<std::string> failure = error;
  // A missing or malformed account id never touches the store and gives the empty offline answer.
  if (const auto account = account_id ? normalize_zest_id(*account_id) : std::nullopt) {
    auto cached = cache_of(*account);
    if (cached) {
      snippets = std::move(*cached);
    } else if (!failure) {
      // The cache cannot be read: nothing to offer, and the reason unless a better one is there.
      failure = cached.error();
    }
  }
  // The source is offline whenever the list is empty, even when the cache was read.
  const char* source = snippets.empty() ? "offline" : "cache";
  OrderedJson answer = OrderedJson::object();
  answer["ok"] = true;
  answer["snippets"] = std::move(snippets);
  answer["source"] = source;
  answer["needsKey"] = needs_key;
  answer["error"] = failure ? OrderedJson(*failure) : OrderedJson(nullptr);
  return answer;
}

OrderedJson SnippetSync::failed(const std::optional<std::string>& account_id, const std::string& message,
                                bool needs_key) {
  // The message is kept for the status even when the cache cannot be written: the answer says it.
  (void)store_.set("lastSyncError", Json(message));
  return from_cache(account_id, needs_key, message);
}

// Example: with lastSyncMs 1000 and now 1500 the age is 500 ms, compared against
// kSnippetFreshness. A missing, non-integer or negative stamp counts as stale.
bool SnippetSync::fresh() {
  const auto value = store_.get("lastSyncMs");
  const auto last = value ? integer_of(*value) : std::nullopt;
  if (!last || *last < 0) return false;
  // A clock that went backwards counts as fresh: the difference is signed.
  return milliseconds(now_()) - *last <= kSnippetFreshness.count();
}

// Remembers the last key-to-account pair, so repeat syncs with the same key skip the identity
// request. The mutex is not held during the request, and a different key replaces the pair.
std::expected<std::string, ServiceError> SnippetSync::account_of(const std::string& key) {
  {
    const std::lock_guard lock(account_mutex_);
    if (known_account_ && known_account_->first == key) return known_account_->second;
  }
  const ZestRequests requests(origin_, http_,
                              [&key] { return std::expected<std::optional<std::string>, std::string>(key); });
  const auto answer = requests.authenticated("GET", "/identity");
  if (!answer) return std::unexpected(answer.error());
  const auto id = zest_id_of(*answer);
  if (!id) return std::unexpected(ServiceError{"invalid_response", "Invalid Zest cloud identity response", {}});
  const std::lock_guard lock(account_mutex_);
  known_account_ = {key, *id};
  return *id;
}

OrderedJson SnippetSync::fetch(bool force, const std::optional<std::string>& account_id) {
  const auto hold = gate_.take();
  // A fetch that finds the gate held does not wait; it answers from the cache with no error.
  if (!hold) return from_cache(account_id, false, std::nullopt);

  const auto read = read_key_();
  // A key that cannot be read or is not set is reported with needsKey.
  if (!read) return from_cache(account_id, true, read.error());
  const std::string key = read->value_or("");
  if (key.empty()) return from_cache(account_id, true, std::nullopt);
  // Within the freshness window, an unforced fetch serves the cache without contacting the
  // service.
  if (!force && fresh()) return from_cache(account_id, false, std::nullopt);

  auto url = request_url(origin_, kSnippetsRoute);
  if (!url) return failed(account_id, url.error().message);
  const auto response = feed_client_.send(HttpRequest{.url = std::move(*url), .bearer = key});
  if (!response) {
    const auto& error = response.error();
    // libcurl's text is preferred; the generic transport message is used only when that text is
    // empty.
    return failed(account_id, error.text.empty() ? ZestRequests::transport_error(error).message : error.text);
  }

  if (response->status < 200 || response->status > 299) {
    const Json body = Json::parse(response->body, nullptr, false);
    // An update-required code takes precedence over the status checks: the cache is still offered,
    // but ok is false and the code is set.
    if (body.is_object() && body.value("code", "") == "app_update_required") {
      (void)store_.set("lastSyncError", Json(kUpdateRequired));
      auto answer = from_cache(account_id, false, kUpdateRequired);
      answer["ok"] = false;
      answer["code"] = "app_update_required";
      return answer;
    }
    // 401 and 403 mean the key itself was refused, so needsKey is set.
    if (response->status == 401 || response->status == 403) return failed(account_id, kKeyRejected, true);
    return failed(account_id, "Sync server returned " + std::to_string(response->status));
  }

  const Json body = Json::parse(response->body, nullptr, false);
  if (body.is_discarded()) return failed(account_id, "Invalid sync response: the answer is not JSON");
  if (echoes_key(body, key)) return failed(account_id, "The Zest response contained forbidden credential data");
  const auto feed = parse_snippet_feed(body);
  if (!feed) return failed(account_id, "Invalid sync response: " + feed.error());

  // The owner is looked up only after the feed is valid, so a bad feed costs no identity request.
  const auto owner = account_of(key);
  if (!owner) {
    const bool rejected = owner.error().status == 401 || owner.error().status == 403;
    return failed(account_id, rejected ? std::string(kKeyRejected) : owner.error().message, rejected);
  }
  const auto kept = kept_snippets(*feed);
  Json cache_snippets = Json::array();
  // Each snippet is converted from OrderedJson to Json through its text, because the cache is
  // written as Json.
  for (const auto& snippet : kept) cache_snippets.push_back(Json::parse(snippet.dump()));
  const auto written = store_.set_many({
      {"snippetCache", Json{{"updatedAt", feed->synced_at}, {"snippets", std::move(cache_snippets)}}},
      {"snippetCacheOwner", Json(*owner)},
      {"lastSyncMs", Json(milliseconds(now_()))},
      {"lastSyncError", std::nullopt},
  });
  // When the write fails, the answer comes from the store as it stands with the write's error, and
  // lastSyncError is not set.
  if (!written) return from_cache(account_id, false, written.error());

  // A caller who believes another account is current gets that account's cache, not these.
  const auto caller = account_id ? normalize_zest_id(*account_id) : std::nullopt;
  if (caller != *owner) return from_cache(account_id, false, std::nullopt);
  OrderedJson answer = OrderedJson::object();
  answer["ok"] = true;
  // A successful fetch answers with the new snippets under source bookmarked, and its answer has
  // no error member.
  answer["snippets"] = kept;
  answer["source"] = "bookmarked";
  answer["needsKey"] = false;
  return answer;
}

OrderedJson SnippetSync::cached(const std::optional<std::string>& account_id) {
  return from_cache(account_id, false, std::nullopt);
}

// Makes no network request. lastSyncedAt is the feed's syncedAt stored with the cache, not local
// time. When the key cannot be read, ok is false and lastError is left out.
OrderedJson SnippetSync::status() {
  const auto cache = stored(store_, "snippetCache");
  OrderedJson synced_at = nullptr;
  if (cache && cache->is_object()) {
    if (const auto at_time = cache->find("updatedAt"); at_time != cache->end() && at_time->is_string())
      synced_at = at_time->get<std::string>();
  }
  const auto read = read_key_();
  OrderedJson answer = OrderedJson::object();
  answer["ok"] = read.has_value();
  answer["configured"] = read && !read->value_or("").empty();
  answer["serverUrl"] = origin_;
  answer["lastSyncedAt"] = std::move(synced_at);
  if (!read) {
    answer["error"] = read.error();
    return answer;
  }
  const auto last_error = stored(store_, "lastSyncError");
  answer["lastError"] =
      last_error && last_error->is_string() ? OrderedJson(last_error->get<std::string>()) : OrderedJson(nullptr);
  return answer;
}

}  // namespace zest::cloud
