#pragma once
// The Live Send routes of Zest Cloud as the commands call them: each Zest ID argument is
// normalized before anything is sent (a bad one never reaches the service), and each answer is
// read strictly before it is passed on. Every call blocks on the network: run it on a worker.
#include <expected>

#include "cloud/zest_api.hpp"
#include "cloud/zest_requests.hpp"

namespace zest::live_send {

class Client {
 public:
  explicit Client(const cloud::ZestRequests& requests) : requests_(requests) {}

  // The caller's own identity.
  std::expected<cloud::OrderedJson, cloud::ServiceError> profile() const;
  std::expected<cloud::OrderedJson, cloud::ServiceError> directory() const;
  // {request, directory}.
  std::expected<cloud::OrderedJson, cloud::ServiceError> request_contact(const cloud::Json& zest_id) const;
  // These four answer the directory after the change. Decline and cancel are one route: the
  // service tells them apart by which side of the request the caller is.
  std::expected<cloud::OrderedJson, cloud::ServiceError> accept_request(const cloud::Json& zest_id) const;
  std::expected<cloud::OrderedJson, cloud::ServiceError> decline_request(const cloud::Json& zest_id) const;
  std::expected<cloud::OrderedJson, cloud::ServiceError> cancel_request(const cloud::Json& zest_id) const;
  std::expected<cloud::OrderedJson, cloud::ServiceError> remove_contact(const cloud::Json& zest_id) const;
  std::expected<cloud::OrderedJson, cloud::ServiceError> realtime_ticket() const;
  std::expected<cloud::OrderedJson, cloud::ServiceError> avatar(const cloud::Json& zest_id, const cloud::Json& version,
                                                                bool animated) const;

 private:
  // `route_of` turns the normalized Zest ID into the route below "/api/v1/zest".
  template <typename Route>
  std::expected<cloud::OrderedJson, cloud::ServiceError> change_directory(const char* method,
                                                                          const cloud::Json& zest_id,
                                                                          Route route_of) const;

  const cloud::ZestRequests& requests_;
};

}  // namespace zest::live_send
