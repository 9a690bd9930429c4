#pragma once
// Who the key belongs to, whether this release may still use the service, and which update
// pages the pad may open.
#include <expected>
#include <string>
#include <string_view>

#include "cloud/http_client.hpp"
#include "cloud/zest_api.hpp"
#include "cloud/zest_requests.hpp"

namespace zest::cloud {

// {"zestId": "<normalized>"} for the stored key.
std::expected<OrderedJson, ServiceError> get_identity(const ZestRequests& requests);

// The service's answer on this release, sent without a key; 200 and 403 both carry one.
std::expected<Json, ServiceError> get_app_compatibility(const HttpClient& http, const std::string& origin);

// An https URL on `domain` or one of its subdomains ("a.example.com", not "badexample.com").
std::expected<void, std::string> check_update_url(std::string_view url, std::string_view domain);

}  // namespace zest::cloud
