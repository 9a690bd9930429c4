#include <gtest/gtest.h>

#include <thread>

#include "app/dispatcher.hpp"
#include "bridge/command_table.hpp"
#include "platform/fake/fake_host.hpp"

namespace zest::bridge {
namespace {

TEST(ParseCall, ReadsTheCommandAndItsArguments) {
  struct Case {
    const char* message;
    std::optional<std::string> command;  // nullopt: the message is refused
    Json args;
  };
  const std::vector<Case> cases = {
      {R"({"cmd":"get_notes"})", "get_notes", Json::object()},
      {R"({"cmd":"get_notes","args":null})", "get_notes", Json::object()},
      {R"({"cmd":"copy_text","args":{"text":"hi"}})", "copy_text", Json{{"text", "hi"}}},
      {R"({"cmd":"copy_text","args":[1]})", std::nullopt, {}},
      {R"({"args":{}})", std::nullopt, {}},
      {R"({"cmd":5})", std::nullopt, {}},
      {R"(not json)", std::nullopt, {}},
      {R"("get_notes")", std::nullopt, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const auto call = parse_call(c.message);
    ASSERT_EQ(call.has_value(), c.command.has_value());
    if (call) {
      EXPECT_EQ(call->command, *c.command);
      EXPECT_EQ(call->args, c.args);
    } else {
      EXPECT_TRUE(call.error().is_string());
    }
  }
}

TEST(Args, MismatchesNameTheArgumentAndTheCommand) {
  const Json object = {{"text", 7}, {"flag", "yes"}, {"nothing", nullptr}};
  const Args args("copy_text", object);
  const auto expect_error = [](const auto& result, const std::string& fragment) {
    ASSERT_FALSE(result.has_value());
    const std::string message = result.error().template get<std::string>();
    EXPECT_NE(message.find("\"copy_text\""), std::string::npos) << message;
    EXPECT_NE(message.find(fragment), std::string::npos) << message;
  };
  expect_error(args.string("text"), "\"text\"");
  expect_error(args.string("missing"), "\"missing\"");
  expect_error(args.optional_bool("flag"), "\"flag\"");
  expect_error(args.object("text"), "\"text\"");
  expect_error(args.value("missing"), "\"missing\"");
  EXPECT_EQ(args.optional_string("nothing").value(), std::nullopt);
  EXPECT_EQ(args.optional_string("absent").value(), std::nullopt);
  EXPECT_EQ(args.value("nothing").value(), nullptr);  // null is a value; only absence fails
}

TEST(EncodeAnswer, WrapsValuesAndRejectionsAndEscapesEverythingOutsideAscii) {
  EXPECT_EQ(Json::parse(encode_answer(Json{{"ok", true}})), Json::parse(R"({"ok":true,"value":{"ok":true}})"));
  EXPECT_EQ(Json::parse(encode_answer(std::unexpected(Json("nope")))), Json::parse(R"({"ok":false,"error":"nope"})"));
  const std::string text = encode_answer(Json("é\u2028</script>"));
  EXPECT_NE(text.find(R"("value":"\u00e9\u2028</script>")"), std::string::npos) << text;
  // Invalid UTF-8 never stops an answer from reaching the page.
  EXPECT_NO_THROW(encode_answer(Json(std::string("\xff"))));
}

TEST(Invoke, AnExceptionBecomesARejection) {
  const Command throwing{RunOn::worker, [](const Args&) -> Answer { throw std::runtime_error("boom"); }};
  const auto answer = invoke(throwing, Call{"explode", Json::object()});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), Json("command \"explode\" failed: boom"));
}

class DispatcherTest : public ::testing::Test {
 protected:
  DispatcherTest() {
    table.add("where", RunOn::worker, [this](const Args&) -> Answer {
      return Json(std::this_thread::get_id() == test_thread ? "main" : "worker");
    });
    table.add("on_main", RunOn::main_thread, [this](const Args&) -> Answer {
      ran_on = std::this_thread::get_id();
      return nullptr;
    });
  }

  // Sends one message and waits for its answer, draining the fake main loop as the host would.
  Json call(const std::string& message) {
    std::optional<std::string> envelope;
    dispatcher.dispatch(message, [&](std::string text) { envelope = std::move(text); });
    for (int i = 0; i < 500 && !envelope; ++i) {
      main.drain();
      if (!envelope) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(envelope.has_value());
    return envelope ? Json::parse(*envelope) : Json();
  }

  CommandTable table;
  app::WorkerPool workers{2};
  platform::fake::FakeMainThread main;
  app::Dispatcher dispatcher{table, workers, main};
  std::optional<std::thread::id> ran_on;
  const std::thread::id test_thread = std::this_thread::get_id();
};

TEST_F(DispatcherTest, RefusesUnknownCommandsAndMalformedMessages) {
  EXPECT_EQ(call(R"({"cmd":"reset_everything"})"),
            Json::parse(R"({"ok":false,"error":"unknown command \"reset_everything\""})"));
  EXPECT_EQ(call("{").at("ok"), false);
}

TEST_F(DispatcherTest, RunsEachCommandOnTheThreadItAsksFor) {
  EXPECT_EQ(call(R"({"cmd":"on_main"})"), Json::parse(R"({"ok":true,"value":null})"));
  EXPECT_EQ(ran_on, std::this_thread::get_id());
  EXPECT_EQ(call(R"({"cmd":"where"})").at("value"), "worker");
}

TEST_F(DispatcherTest, ManyCallsInFlightEachGetTheirOwnAnswer) {
  table.add("square", RunOn::worker, [](const Args& args) -> Answer {
    const int n = args.value("n").value().get<int>();
    return n * n;
  });
  std::map<int, std::string> answers;
  for (int n = 0; n < 50; ++n)
    dispatcher.dispatch(R"({"cmd":"square","args":{"n":)" + std::to_string(n) + "}}",
                        [&answers, n](std::string text) { answers[n] = std::move(text); });
  for (int i = 0; i < 500 && answers.size() < 50; ++i) {
    main.drain();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_EQ(answers.size(), 50u);
  for (const auto& [n, text] : answers) EXPECT_EQ(Json::parse(text).at("value"), n * n);
}

}  // namespace
}  // namespace zest::bridge
