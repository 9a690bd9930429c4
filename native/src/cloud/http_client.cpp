/*
 * Each call to send makes one HTTP exchange on a new libcurl easy handle. The fixed platform
 * headers, an optional bearer key and an optional JSON body go into one header list. Two callbacks
 * share a Transfer record: one collects the body under the size cap, the other polls the
 * cancellation token. The outcome is sorted into cancelled, too large, timeout, failed, or a
 * response with status, content type and body. libcurl's global setup runs once per process, and
 * unique_ptrs free the handle, header list and libcurl strings on every return path.
 */
#include "cloud/http_client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <mutex>

namespace zest::cloud {
namespace {

struct CurlFree {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct HeaderListFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// What the callbacks share with the transfer.
struct Transfer {
  std::string body;
  // Zero until send copies the client's cap in; with zero, any non-empty chunk would end the
  // transfer.
  std::size_t max_body = 0;
  bool too_large = false;
  // Borrowed from the request, whose shared_ptr keeps the token alive until send returns.
  CancellationToken* cancellation = nullptr;
};

// Appends each chunk unless it would take the body past max_body. Example: with a 2 MiB cap, 2 MiB
// already held and a 1-byte chunk, too_large is set and 0 is returned; libcurl reports that as a
// write error, and send turns it into too_large.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t bytes = size * count;
  if (transfer.body.size() + bytes > transfer.max_body) {
    transfer.too_large = true;
    return 0;  // anything but `bytes` ends the transfer
  }
  transfer.body.append(data, bytes);
  return bytes;
}

// Called about once a second and whenever data moves; a non-zero answer aborts the transfer.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto& transfer = *static_cast<Transfer*>(user);
  return transfer.cancellation != nullptr && transfer.cancellation->cancelled() ? 1 : 0;
}

// call_once keeps curl_global_init from running more than once, even when clients are built on
// several threads at the same time.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

// The architecture is fixed at compile time: aarch64 builds report arm64, every other target
// reports x64.
PlatformHeaders this_build() {
#if defined(__aarch64__)
  constexpr const char* kArch = "arm64";
#else
  constexpr const char* kArch = "x64";
#endif
  return PlatformHeaders{ZEST_VERSION, "linux", "linux", kArch};
}

HttpClient::HttpClient(PlatformHeaders headers, HttpClientOptions options)
    : headers_(std::move(headers)), options_(std::move(options)) {
  global_init();
}

std::expected<HttpResponse, TransportError> HttpClient::send(const HttpRequest& request) const {
  const auto failed = [](std::string text) {
    return std::unexpected(TransportError{TransportError::Kind::failed, std::move(text)});
  };
  // An already-triggered token returns before any handle or connection is made.
  if (request.cancellation && request.cancellation->cancelled())
    return std::unexpected(TransportError{TransportError::Kind::cancelled, "cancelled"});

  const std::unique_ptr<CURL, CurlFree> curl(curl_easy_init());
  if (!curl) return failed("could not start a transfer");

  std::vector<std::string> lines = {"x-zest-version: " + headers_.version, "x-zest-platform: " + headers_.platform,
                                    "x-zest-os: " + headers_.os, "x-zest-arch: " + headers_.arch,
                                    "Accept: application/json"};
  if (request.bearer) lines.push_back("Authorization: Bearer " + *request.bearer);
  // Kept at function scope because CURLOPT_POSTFIELDS does not copy the buffer, so it must live
  // until curl_easy_perform returns.
  std::string payload;
  if (request.json) {
    payload = request.json->dump();
    lines.emplace_back("Content-Type: application/json");
  }
  // libcurl adds "Expect: 100-continue" to larger bodies and waits for it; the service never asks.
  lines.emplace_back("Expect:");
  curl_slist* raw_list = nullptr;
  for (const auto& line : lines) {
    curl_slist* next = curl_slist_append(raw_list, line.c_str());
    // A failed append leaves the list built so far unowned, so it is freed by hand here.
    if (next == nullptr) {
      curl_slist_free_all(raw_list);
      return failed("could not build the request headers");
    }
    raw_list = next;
  }
  const std::unique_ptr<curl_slist, HeaderListFree> header_list(raw_list);

  Transfer transfer;
  transfer.max_body = options_.max_body;
  transfer.cancellation = request.cancellation.get();

  CURL* h = curl.get();
  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  // Only http and https may be used; with redirects off, a 3xx comes back as an ordinary response.
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  if (options_.ca_file) curl_easy_setopt(h, CURLOPT_CAINFO, options_.ca_file->c_str());
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(options_.limit.count()));
  // Worker threads: no signals for name resolution time-outs.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, header_list.get());
  // CUSTOMREQUEST sets the verb text; HEAD also needs NOBODY so libcurl does not wait for a body
  // that never comes.
  curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  if (request.method == "HEAD") curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  if (request.json) {
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, payload.c_str());
    // The explicit size keeps libcurl from measuring the body with strlen.
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(payload.size()));
  }
  // A declared length over the cap stops the transfer before any of it is read.
  curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options_.max_body));
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
  // Progress callbacks are off by default; turning them on is what lets on_progress poll the token
  // during the transfer.
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);

  const CURLcode result = curl_easy_perform(h);
  // Cancellation wins a tie with anything else that ended the transfer.
  if (request.cancellation && request.cancellation->cancelled())
    return std::unexpected(TransportError{TransportError::Kind::cancelled, "cancelled"});
  // Read before the error checks because an over-cap answer may already have its status; it stays
  // 0 when no response arrived.
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  // Both caps end up here: the write callback's own check and libcurl's check of the declared
  // length.
  if (transfer.too_large || result == CURLE_FILESIZE_EXCEEDED) {
    TransportError error{TransportError::Kind::too_large, "the answer is larger than allowed"};
    if (status > 0) error.status = static_cast<std::uint16_t>(std::clamp(status, 0L, 999L));
    return std::unexpected(std::move(error));
  }
  if (result == CURLE_OPERATION_TIMEDOUT)
    return std::unexpected(TransportError{TransportError::Kind::timeout, curl_easy_strerror(result)});
  if (result != CURLE_OK) return failed(curl_easy_strerror(result));

  const char* type = nullptr;
  curl_easy_getinfo(h, CURLINFO_CONTENT_TYPE, &type);
  HttpResponse response;
  // Clamped to 0..999 so the cast to uint16_t cannot wrap.
  response.status = static_cast<std::uint16_t>(std::clamp(status, 0L, 999L));
  response.content_type = type ? type : "";
  response.body = std::move(transfer.body);
  return response;
}

}  // namespace zest::cloud
