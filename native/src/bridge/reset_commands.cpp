/*
 * Registers one main-thread command that resets local app data and answers with the reset's own
 * JSON once it reports back.
 */
#include "bridge/commands.hpp"
#include "reset/local_reset.hpp"

namespace zest::bridge {

void add_reset_commands(CommandTable& table, const reset::LocalData& data) {
  table.add_async("reset_local_app_data", RunOn::main_thread, [data](const Args&, Responder respond) {
    reset::reset_local_app_data(
        data, [respond = std::move(respond)](OrderedJson answer) { respond(OrderedAnswer(std::move(answer))); });
  });
}

}  // namespace zest::bridge
