// A keyed request of the pad's cloud client against the reference service on loopback, and its
// baseline: a bare libcurl request to the same route with the same key, made the same way (a
// fresh handle per request, as the client makes one), in the same run.
//
//   bench_cloud_request [runs]      (ZEST_CLOUD_SERVICE_DIR names cloud-service/)
//
// Prints the medians in milliseconds and their ratio.
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "cloud/zest_requests.hpp"
#include "reference_service.hpp"

namespace {

using zest::cloud::HttpClient;
using zest::cloud::ZestRequests;

// The two kinds take turns, so a change in the machine's speed during the run hits both alike.
std::pair<double, double> medians_ms(int runs, const std::function<bool()>& pad, const std::function<bool()>& bare) {
  for (int i = 0; i < 5; ++i) pad() && bare();  // warm the service's and the clients' first paths
  std::vector<double> pad_times;
  std::vector<double> bare_times;
  const auto time = [](const std::function<bool()>& request, std::vector<double>& times) {
    const auto start = std::chrono::steady_clock::now();
    if (!request()) {
      std::fprintf(stderr, "bench_cloud_request: a request failed\n");
      std::exit(1);
    }
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  };
  for (int i = 0; i < runs; ++i) {
    time(pad, pad_times);
    time(bare, bare_times);
  }
  const auto median = [](std::vector<double>& times) {
    std::ranges::sort(times);
    return times[times.size() / 2];
  };
  return {median(pad_times), median(bare_times)};
}

std::size_t discard(char*, std::size_t size, std::size_t count, void*) {
  return size * count;
}

bool bare_request(const std::string& url, const std::string& key) {
  CURL* handle = curl_easy_init();
  curl_slist* headers = curl_slist_append(nullptr, ("Authorization: Bearer " + key).c_str());
  headers = curl_slist_append(headers, "Accept: application/json");
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, discard);
  long status = 0;
  const bool sent = curl_easy_perform(handle) == CURLE_OK;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(handle);
  return sent && status == 200;
}

}  // namespace

int main(int argc, char** argv) try {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
  curl_global_init(CURL_GLOBAL_DEFAULT);
  const zest::cloud::test::ReferenceService service;
  const auto alice = service.create_account("bench");
  const HttpClient http;
  const ZestRequests requests(service.origin(), http, [&alice] {
    return std::expected<std::optional<std::string>, std::string>(alice.api_key);
  });
  const std::string url = service.origin() + "/api/v1/zest/identity";

  const auto [pad, bare] = medians_ms(
      runs, [&] { return requests.authenticated("GET", "/identity").has_value(); },
      [&] { return bare_request(url, alice.api_key); });
  std::printf("keyed identity request (median of %d): pad %.2f ms, baseline %.2f ms, ratio %.2f\n", runs, pad, bare,
              pad / bare);
  curl_global_cleanup();
  return 0;
} catch (const std::exception& error) {
  // The service could not start or make the account: say why instead of aborting.
  std::fprintf(stderr, "bench_cloud_request: %s\n", error.what());
  return 1;
}
