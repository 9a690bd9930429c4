#include <gtest/gtest.h>

#include <thread>

#include "app/dispatcher.hpp"
#include "bridge/command_table.hpp"
#include "bridge/commands.hpp"
#include "hotkeys/chord.hpp"
#include "platform/fake/fake_host.hpp"
#include "test_support_store.hpp"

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
      {R"({"cmd":""})", std::nullopt, {}},
      {R"({"cmd":"get notes"})", std::nullopt, {}},
      {R"({"cmd":"Get_Notes"})", std::nullopt, {}},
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

// A frame as the page sends it: one line of header, then the texts.
std::string frame(std::string_view header, std::initializer_list<std::string_view> texts = {}) {
  std::string bytes(header);
  bytes.push_back('\n');
  for (std::string_view text : texts) bytes.append(text);
  return bytes;
}

// How the page counts a text: in UTF-16 code units.
std::size_t utf16_length(std::string_view utf8) {
  std::size_t units = 0;
  for (const char c : utf8) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte & 0xC0) != 0x80) units += byte >= 0xF0 ? 2 : 1;
  }
  return units;
}

std::string one_text_frame(std::string_view text, std::size_t units, std::string_view pointer = "/t",
                           std::string_view args = R"({"t":""})") {
  return frame(std::string(R"({"cmd":"c","args":)") + std::string(args) + R"(,"texts":[[")" + std::string(pointer) +
                   R"(",)" + std::to_string(units) + "]]}",
               {text});
}

TEST(ParseFrame, PutsEachTextWhereItsPointerSays) {
  const std::string unicode = "h\xC3\xA9llo \xE2\x9C\x93 \xF0\x9F\x98\x80 " + std::string(20, 'x') + "\xE2\x80\xA8\n";
  const auto call = parse_frame(frame(
      R"({"cmd":"set_workspace","args":{"workspace":{"tabs":[{"id":"a","document":""},{"id":"b","document":""}]},)"
      R"("odd":{"a/b":"","m~n":""}},"texts":[["/workspace/tabs/0/document",)" +
          std::to_string(utf16_length(unicode)) +
          R"(],["/workspace/tabs/1/document",0],["/odd/a~1b",3],["/odd/m~0n",2]]})",
      {unicode, "", "one", "tw"}));
  ASSERT_TRUE(call.has_value()) << call.error();
  EXPECT_EQ(call->command, "set_workspace");
  EXPECT_EQ(call->args,
            (Json{{"workspace", {{"tabs", {{{"id", "a"}, {"document", unicode}}, {{"id", "b"}, {"document", ""}}}}}},
                  {"odd", {{"a/b", "one"}, {"m~n", "tw"}}}}));
}

TEST(ParseFrame, WithoutTextsReadsLikeATextMessage) {
  const auto call = parse_frame(frame(R"({"cmd":"get_notes"})"));
  ASSERT_TRUE(call.has_value()) << call.error();
  EXPECT_EQ(call->command, "get_notes");
  EXPECT_EQ(call->args, Json::object());
}

TEST(ParseFrame, AcceptsEveryKindOfValidUtf8) {
  // The widest and narrowest code points of each length, around the surrogates, and multi-byte
  // characters across the eight-byte steps of the ASCII scan.
  for (const std::string text :
       {"\xC2\x80", "\xDF\xBF", "\xE0\xA0\x80", "\xED\x9F\xBF", "\xEE\x80\x80", "\xEF\xBF\xBF", "\xF0\x90\x80\x80",
        "\xF4\x8F\xBF\xBF", "1234567\xC3\xA9", "123456\xE2\x9C\x93xyzabcdefgh", "abcdefg\xF0\x9F\x98\x80"}) {
    SCOPED_TRACE(testing::PrintToString(text));
    const auto call = parse_frame(one_text_frame(text, utf16_length(text)));
    ASSERT_TRUE(call.has_value()) << call.error();
    EXPECT_EQ(call->args.at("t"), text);
  }
}

TEST(ParseFrame, RefusesMalformedFrames) {
  struct Case {
    const char* what;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {"no line feed after the header", R"({"cmd":"c"})"},
      {"header not JSON", frame("{nope")},
      {"header not an object", frame("[1]")},
      {"header without a command", frame(R"({"args":{}})")},
      {"arguments not an object", frame(R"({"cmd":"c","args":[]})")},
      {"texts not a list", frame(R"({"cmd":"c","args":{"t":""},"texts":{}})")},
      {"entry not a pair", frame(R"({"cmd":"c","args":{"t":""},"texts":[["/t"]]})")},
      {"length not a count", frame(R"({"cmd":"c","args":{"t":""},"texts":[["/t",-1]]})")},
      {"fractional length", frame(R"({"cmd":"c","args":{"t":""},"texts":[["/t",1.5]]})", {"x"})},
      {"text past the end", one_text_frame("abc", 4)},
      {"text counted in bytes, not units", one_text_frame("h\xC3\xA9llo", 6)},
      {"count ends inside a surrogate pair", one_text_frame("\xF0\x9F\x98\x80", 1)},
      {"bytes after the last text", one_text_frame("abc", 2)},
      {"pointer without a slash", one_text_frame("abc", 3, "t")},
      {"pointer to a missing member", one_text_frame("abc", 3, "/u")},
      {"pointer to a number", one_text_frame("abc", 3, "/t", R"({"t":1})")},
      {"pointer to an object", one_text_frame("abc", 3, "/t", R"({"t":{}})")},
      {"pointer to the arguments", one_text_frame("abc", 3, "")},
      {"overlong form", one_text_frame("\xC0\x80", 1)},
      {"overlong three bytes", one_text_frame("\xE0\x9F\xBF", 1)},
      {"surrogate", one_text_frame("\xED\xA0\x80", 1)},
      {"above U+10FFFF", one_text_frame("\xF4\x90\x80\x80", 2)},
      {"invalid lead byte", one_text_frame("\xF5\x80\x80\x80", 2)},
      {"lone continuation", one_text_frame("abcdefgh\x80", 9)},
      {"cut short", one_text_frame("\xE2\x82", 1)},
      {"bad continuation", one_text_frame("\xE2\x28\xA1", 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto call = parse_frame(c.bytes);
    ASSERT_FALSE(call.has_value());
    EXPECT_TRUE(call.error().is_string());
  }
}

TEST(Args, MismatchesNameTheArgumentAndTheCommand) {
  Json object = {{"text", 7}, {"flag", "yes"}, {"nothing", nullptr}};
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

TEST(Args, TakeMovesAValueOutOfTheCallsArguments) {
  Json object = {{"workspace", {{"document", std::string(1000, 'x')}}}};
  Args args("set_workspace", object);
  EXPECT_EQ(args.take("workspace").value(), (Json{{"document", std::string(1000, 'x')}}));
  EXPECT_TRUE(object["workspace"].is_null());
  const auto missing = args.take("absent");
  ASSERT_FALSE(missing.has_value());
  EXPECT_NE(missing.error().get<std::string>().find("\"absent\""), std::string::npos);
}

TEST(EncodeAnswer, WrapsValuesAndRejectionsAndEscapesEverythingOutsideAscii) {
  EXPECT_EQ(Json::parse(encode_answer(Answer(Json{{"ok", true}}))), Json::parse(R"({"ok":true,"value":{"ok":true}})"));
  EXPECT_EQ(Json::parse(encode_answer(Answer(std::unexpected(Json("nope"))))),
            Json::parse(R"({"ok":false,"error":"nope"})"));
  const std::string text = encode_answer(Answer(Json("é\u2028</script>")));
  EXPECT_NE(text.find(R"("value":"\u00e9\u2028</script>")"), std::string::npos) << text;
  // Invalid UTF-8 never stops an answer from reaching the page.
  EXPECT_NO_THROW(encode_answer(Answer(Json(std::string("\xff")))));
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
  Json call(const std::string& message, platform::MessageForm form = platform::MessageForm::text) {
    std::optional<std::string> envelope;
    dispatcher.dispatch(message, form, [&](std::string text) { envelope = std::move(text); });
    // A guard against a hang, not a speed bound: a loaded machine may take seconds.
    for (int i = 0; i < 30'000 && !envelope; ++i) {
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

TEST_F(DispatcherTest, ReadsFramesAsFramesAndTextAsText) {
  table.add("c", RunOn::worker, [](const Args& args) -> Answer { return args.string("text").value(); });
  const std::string framed = one_text_frame("large", 5, "/text", R"({"text":""})");
  EXPECT_EQ(call(framed, platform::MessageForm::frame), Json::parse(R"({"ok":true,"value":"large"})"));
  // The same bytes taken for text are not JSON.
  EXPECT_EQ(call(framed).at("ok"), false);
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
    dispatcher.dispatch(R"({"cmd":"square","args":{"n":)" + std::to_string(n) + "}}", platform::MessageForm::text,
                        [&answers, n](std::string text) { answers[n] = std::move(text); });
  for (int i = 0; i < 500 && answers.size() < 50; ++i) {
    main.drain();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_EQ(answers.size(), 50u);
  for (const auto& [n, text] : answers) EXPECT_EQ(Json::parse(text).at("value"), n * n);
}

// `depth` arrays, one inside the other.
std::string nested(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

// Writing a value out recurses once per level, so a note whose highlights nested 80,000 levels
// overflowed a worker's stack when the store wrote it, and a million levels must not overflow
// anything while the message is read.
TEST_F(DispatcherTest, RefusesAnArgumentNestedTooDeeplyInEitherFormAndNamesIt) {
  store::test::TempDir dir;
  auto store = store::test::open_store(dir.db());
  ASSERT_NE(store, nullptr);
  add_workspace_commands(table, *store);
  const Json refusal = Json::parse(
      R"({"ok":false,"error":"invalid argument \"notes\" for command \"set_notes\": nested deeper than 256 levels"})");
  for (const std::size_t depth : {1'000, 10'000, 80'000, 1'000'000}) {
    SCOPED_TRACE(depth);
    const std::string args = R"({"notes":[{"id":"n","title":"t","document":"","highlights":)" + nested(depth) + "}]}";
    EXPECT_EQ(call(R"({"cmd":"set_notes","args":)" + args + "}"), refusal);
    // The member order is the sender's: the name of the command may come last.
    EXPECT_EQ(call(R"({"args":)" + args + R"(,"cmd":"set_notes"})"), refusal);
    EXPECT_EQ(call(frame(R"({"cmd":"set_notes","args":)" + args + "}"), platform::MessageForm::frame), refusal);
  }
  EXPECT_EQ(call(R"({"cmd":"get_notes"})"), Json::parse(R"({"ok":true,"value":{"ok":true,"notes":[]}})"));
}

TEST_F(DispatcherTest, TheDepthBoundCountsTheArgumentsOwnLevels) {
  table.add("echo", RunOn::worker, [](const Args& args) -> Answer { return args.value("v").value(); });
  const std::string within = nested(kMaxArgumentDepth);
  const std::string beyond = nested(kMaxArgumentDepth + 1);
  const std::string too_deep = "nested deeper than " + std::to_string(kMaxArgumentDepth) + " levels";
  struct Case {
    const char* name;
    std::string message;
    platform::MessageForm form;
    std::optional<std::string> refusal;  // nullopt: answered
  };
  const std::vector<Case> cases = {
      {"at the bound", R"({"cmd":"echo","args":{"v":)" + within + "}}", platform::MessageForm::text, std::nullopt},
      {"a frame at the bound",
       frame(R"({"cmd":"echo","args":{"v":)" + within + R"(,"t":""},"texts":[["/t",1]]})", {"x"}),
       platform::MessageForm::frame, std::nullopt},
      {"one past", R"({"cmd":"echo","args":{"w":1,"v":)" + beyond + "}}", platform::MessageForm::text,
       "invalid argument \"v\" for command \"echo\": " + too_deep},
      {"a frame one past", frame(R"({"cmd":"echo","args":{"v":)" + beyond + R"(,"t":""},"texts":[["/t",1]]})", {"x"}),
       platform::MessageForm::frame, "invalid argument \"v\" for command \"echo\": " + too_deep},
      {"outside the arguments", R"({"cmd":"echo","args":{"v":1},"extra":)" + nested(100'000) + "}",
       platform::MessageForm::text, "malformed command message: " + too_deep},
      {"in a frame's text list", frame(R"({"cmd":"echo","args":{"v":1},"texts":)" + nested(100'000) + "}"),
       platform::MessageForm::frame, "malformed command frame header: " + too_deep},
      {"deep and then not JSON", R"({"cmd":"echo","args":{"v":)" + nested(100'000) + ",}}", platform::MessageForm::text,
       "malformed command message"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Json answer = call(c.message, c.form);
    if (c.refusal) {
      EXPECT_EQ(answer, (Json{{"ok", false}, {"error", *c.refusal}}));
    } else {
      EXPECT_EQ(answer, (Json{{"ok", true}, {"value", Json::parse(within)}}));
    }
  }
}

// A refusal names the bad value by a short prefix: echoing a value of megabytes whole made the
// answer megabytes too.
TEST_F(DispatcherTest, RefusalsQuoteAShortPrefixOfTheBadValue) {
  store::test::TempDir dir;
  auto store = store::test::open_store(dir.db());
  ASSERT_NE(store, nullptr);
  add_workspace_commands(table, *store);
  table.add("echo", RunOn::worker, [](const Args& args) -> Answer { return args.value("v").value(); });
  const std::string big(1024 * 1024, 'x');
  const std::string size = "(" + std::to_string(big.size()) + " bytes)";
  const std::string prefix = "\"" + big.substr(0, 40) + "...\" " + size;
  const auto workspace_with_from = [](const std::string& from) {
    return R"({"cmd":"set_workspace","args":{"workspace":{"tabs":[{"id":"a","title":"","document":"x","highlights":)"
           R"([{"from":")" +
           from + R"(","to":1,"className":"c"}]}],"activeTabId":"a"}}})";
  };
  struct Case {
    const char* name;
    std::string message;
    platform::MessageForm form;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"command name", R"({"cmd":")" + big + R"("})", platform::MessageForm::text,
       "malformed command message: " + prefix + " is not a command name"},
      {"a mistyped member", workspace_with_from(big), platform::MessageForm::text,
       "invalid argument \"workspace\" for command \"set_workspace\": tabs[0].highlights[0].from: expected an "
       "integer from 0 to 4294967295, got " +
           prefix},
      {"a text pointer", frame(R"({"cmd":"echo","args":{"v":""},"texts":[["/)" + big + R"(",0]]})"),
       platform::MessageForm::frame,
       "malformed command frame: text pointer \"/" + big.substr(0, 39) + "...\" (" + std::to_string(big.size() + 1) +
           " bytes) names no string argument"},
      {"the name of a deep argument", R"({"cmd":"echo","args":{")" + big + R"(":)" + nested(300) + "}}",
       platform::MessageForm::text,
       "invalid argument " + prefix + " for command \"echo\": nested deeper than 256 levels"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Json answer = call(c.message, c.form);
    ASSERT_TRUE(answer.contains("error")) << answer.dump().substr(0, 200);
    const auto& error = answer.at("error").get_ref<const std::string&>();
    EXPECT_EQ(error, c.error) << error.substr(0, 300);
  }

  // The chord parser quotes what it refuses too.
  std::string chord;
  for (int i = 0; i < 200'000; ++i) chord += "KeyA+";
  for (const std::string& bad : {chord + "Ctrl", "Ctrl+" + big, big + "+KeyA"}) {
    const auto refused = hotkeys::canonicalize_native_chord(bad);
    ASSERT_FALSE(refused);
    EXPECT_LT(refused.error().size(), 200u) << refused.error().substr(0, 300);
  }
}

}  // namespace
}  // namespace zest::bridge
