/*
 * Each public call turns its arguments into normalized values, sends one authenticated request
 * through the shared `requests_`, and hands the answer to one reader from readers.hpp. read_with
 * joins the request and the reader, and change_directory does the same for the three routes whose
 * answer is a directory. An argument that fails normalization returns its error before any request
 * is sent. The avatar call is the one exception: fetch_avatar sends the request and checks the
 * answer itself.
 */
#include "live_send/client.hpp"

#include <string>

#include "live_send/avatar.hpp"
#include "live_send/readers.hpp"

namespace zest::live_send {

using cloud::Json;
using cloud::OrderedJson;
using cloud::ServiceError;

namespace {

// The answer read by `read`, or the request's error.
std::expected<OrderedJson, ServiceError> read_with(const std::expected<Json, ServiceError>& answer,
                                                   std::expected<OrderedJson, ServiceError> (*read)(const Json&)) {
  // A request error passes through unchanged, so the reader only ever sees an answer that arrived.
  if (!answer) return std::unexpected(answer.error());
  return read(*answer);
}

}  // namespace

std::expected<OrderedJson, ServiceError> Client::profile() const {
  return read_with(requests_.authenticated("GET", "/profile"), read_profile);
}

std::expected<OrderedJson, ServiceError> Client::directory() const {
  return read_with(requests_.authenticated("GET", "/directory"), read_directory);
}

std::expected<OrderedJson, ServiceError> Client::request_contact(const Json& zest_id) const {
  const auto id = zest_id_argument(zest_id);
  if (!id) return std::unexpected(id.error());
  return read_with(requests_.authenticated("POST", "/requests", Json{{"zestId", *id}}), read_contact_request);
}

template <typename Route>
std::expected<OrderedJson, ServiceError> Client::change_directory(const char* method, const Json& zest_id,
                                                                  Route route_of) const {
  const auto id = zest_id_argument(zest_id);
  if (!id) return std::unexpected(id.error());
  // The answer is read as a directory whatever the route, which is why accept, decline and remove
  // share this helper.
  return read_with(requests_.authenticated(method, route_of(*id)), read_directory);
}

std::expected<OrderedJson, ServiceError> Client::accept_request(const Json& zest_id) const {
  return change_directory("POST", zest_id, [](const std::string& id) { return "/requests/" + id + "/accept"; });
}

std::expected<OrderedJson, ServiceError> Client::decline_request(const Json& zest_id) const {
  return change_directory("DELETE", zest_id, [](const std::string& id) { return "/requests/" + id; });
}

std::expected<OrderedJson, ServiceError> Client::cancel_request(const Json& zest_id) const {
  // Sends exactly what decline_request sends: DELETE on the same route.
  return decline_request(zest_id);
}

std::expected<OrderedJson, ServiceError> Client::remove_contact(const Json& zest_id) const {
  return change_directory("DELETE", zest_id, [](const std::string& id) { return "/contacts/" + id; });
}

std::expected<OrderedJson, ServiceError> Client::realtime_ticket() const {
  return read_with(requests_.authenticated("POST", "/realtime/ticket"), read_ticket);
}

std::expected<OrderedJson, ServiceError> Client::avatar(const Json& zest_id, const Json& version, bool animated) const {
  auto id = zest_id_argument(zest_id);
  if (!id) return std::unexpected(id.error());
  // Only a JSON integer passes here; a string of digits is refused, though the service's own
  // metadata may write versions that way.
  auto number = avatar_version_argument(version);
  if (!number) return std::unexpected(number.error());
  // Not passed through read_with: the avatar answer is raw bytes, not JSON.
  return fetch_avatar(requests_, *id, *number, animated);
}

}  // namespace zest::live_send
