/*
 * Tests for the path a page command takes. parse_call reads a text message and parse_frame a
 * framed one into a Call of name and argument object; Args checks each argument and names the bad
 * one; invoke turns a thrown exception into a rejection; encode_answer wraps the result in an
 * ok/value or ok/error envelope. The Dispatcher tests join these with a CommandTable, a two-thread
 * WorkerPool and a fake main loop that the test drains by hand. Later cases bound argument nesting
 * depth and the length of bad values quoted in refusals.
 */
#include <gtest/gtest.h>

#include <thread>

#include "app/dispatcher.hpp"
#include "bridge/command_frame.hpp"
#include "bridge/command_message.hpp"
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
    std::string command;
    Json args;
  };
  // A missing or null args member reads as an empty object.
  const std::vector<Case> cases = {
      {R"({"cmd":"get_notes"})", "get_notes", Json::object()},
      {R"({"cmd":"get_notes","args":null})", "get_notes", Json::object()},
      {R"({"cmd":"copy_text","args":{"text":"hi"}})", "copy_text", Json{{"text", "hi"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const auto call = parse_call(c.message);
    ASSERT_TRUE(call.has_value()) << call.error();
    EXPECT_EQ(call->command, c.command);
    EXPECT_EQ(call->args, c.args);
  }
}

TEST(ParseCall, RefusesWhatIsNotACallAndSaysWhy) {
  struct Case {
    const char* message;
    const char* refusal;
  };
  // The refused names show a command name must be non-empty and free of spaces and capitals, and
  // the refusal quotes it; input that is not JSON, or JSON that is not an object, gets the bare
  // malformed-message refusal.
  const std::vector<Case> cases = {
      {R"({"cmd":"copy_text","args":[1]})", R"(arguments of command "copy_text" must be an object)"},
      {R"({"args":{}})", "malformed command message: no command name"},
      {R"({"cmd":5})", "malformed command message: no command name"},
      {R"(not json)", "malformed command message"},
      {R"("get_notes")", "malformed command message"},
      {R"({"cmd":""})", R"(malformed command message: "" is not a command name)"},
      {R"({"cmd":"get notes"})", R"(malformed command message: "get notes" is not a command name)"},
      {R"({"cmd":"Get_Notes"})", R"(malformed command message: "Get_Notes" is not a command name)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const auto call = parse_call(c.message);
    ASSERT_FALSE(call.has_value());
    EXPECT_EQ(call.error(), Json(c.refusal));
  }
}

// A frame as the page sends it: one line of header, then the texts.
std::string frame(std::string_view header, std::initializer_list<std::string_view> texts = {}) {
  // The JSON header ends at the first line feed; the texts follow back to back with no separators,
  // their lengths given only by the header's texts list.
  std::string bytes(header);
  bytes.push_back('\n');
  for (std::string_view text : texts) bytes.append(text);
  return bytes;
}

// How the page counts a text: in UTF-16 code units.
std::size_t utf16_length(std::string_view utf8) {
  // Counts each byte that is not a continuation byte (10xxxxxx) as one unit, and a four-byte lead
  // (0xF0 and up) as two, since such a code point needs a surrogate pair: "h\xC3\xA9" gives 2
  // units in 3 bytes, and \xF0\x9F\x98\x80 gives 2.
  std::size_t units = 0;
  for (const char c : utf8) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte & 0xC0) != 0x80) units += byte >= 0xF0 ? 2 : 1;
  }
  return units;
}

std::string one_text_frame(std::string_view text, std::size_t units, std::string_view pointer = "/t",
                           std::string_view args = R"({"t":""})") {
  // The header's args default to {"t":""} and its single texts entry is [pointer, units]; units is
  // passed apart from the text so a case can give a wrong count.
  return frame(std::string(R"({"cmd":"c","args":)") + std::string(args) + R"(,"texts":[[")" + std::string(pointer) +
                   R"(",)" + std::to_string(units) + "]]}",
               {text});
}

TEST(ParseFrame, PutsEachTextWhereItsPointerSays) {
  // The text mixes one- to four-byte sequences and ends with a line feed, so its UTF-16 length
  // differs from its byte count, and a line feed inside a text ends nothing, since only the first
  // one closes the header.
  const std::string unicode = "h\xC3\xA9llo \xE2\x9C\x93 \xF0\x9F\x98\x80 " + std::string(20, 'x') + "\xE2\x80\xA8\n";
  // Pointers use JSON Pointer escapes, ~1 for / and ~0 for ~, so /odd/a~1b names member a/b; each
  // text replaces the empty string at its pointer, taken in the order of the texts list.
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
  // With no texts member and nothing after the line feed, the frame reads as its header alone.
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
    // Each text goes in with its true UTF-16 length, so any refusal here could only come from the
    // UTF-8 check.
    const auto call = parse_frame(one_text_frame(text, utf16_length(text)));
    ASSERT_TRUE(call.has_value()) << call.error();
    EXPECT_EQ(call->args.at("t"), text);
  }
}

TEST(ParseFrame, RefusesMalformedFramesAndSaysWhy) {
  const std::string entry = "malformed command frame: a text entry is not [pointer, length]";
  const std::string unreadable = "malformed command frame: a text runs past the end or is not valid UTF-8";
  const std::string no_string = R"(malformed command frame: text pointer "/t" names no string argument)";
  struct Case {
    const char* what;
    std::string bytes;
    std::string refusal;
  };
  // Counts are UTF-16 units, not bytes: "h\xC3\xA9llo" is 5 units in 6 bytes, so a count of 6 runs
  // past the end, and a count of 1 for a four-byte character stops inside its surrogate pair.
  // "abc" with a count of 2 leaves one byte over. Overlong forms, surrogates, code points above
  // U+10FFFF, bad lead bytes and bad or missing continuations are all refused as invalid UTF-8.
  const std::vector<Case> cases = {
      {"no line feed after the header", R"({"cmd":"c"})", "malformed command frame: no line feed after the header"},
      {"header not JSON", frame("{nope"), "malformed command frame: header is not a JSON object"},
      {"header not an object", frame("[1]"), "malformed command frame: header is not a JSON object"},
      // The header is read as a message is, and refused in the same words.
      {"header without a command", frame(R"({"args":{}})"), "malformed command message: no command name"},
      {"arguments not an object", frame(R"({"cmd":"c","args":[]})"), R"(arguments of command "c" must be an object)"},
      {"texts not a list", frame(R"({"cmd":"c","args":{"t":""},"texts":{}})"),
       "malformed command frame: texts is not a list"},
      {"entry not a pair", frame(R"({"cmd":"c","args":{"t":""},"texts":[["/t"]]})"), entry},
      {"length not a count", frame(R"({"cmd":"c","args":{"t":""},"texts":[["/t",-1]]})"), entry},
      {"fractional length", frame(R"({"cmd":"c","args":{"t":""},"texts":[["/t",1.5]]})", {"x"}), entry},
      {"text past the end", one_text_frame("abc", 4), unreadable},
      {"text counted in bytes, not units", one_text_frame("h\xC3\xA9llo", 6), unreadable},
      {"count ends inside a surrogate pair", one_text_frame("\xF0\x9F\x98\x80", 1), unreadable},
      {"bytes after the last text", one_text_frame("abc", 2), "malformed command frame: bytes after the last text"},
      {"pointer without a slash", one_text_frame("abc", 3, "t"), R"(malformed command frame: bad text pointer "t")"},
      {"pointer to a missing member", one_text_frame("abc", 3, "/u"),
       R"(malformed command frame: text pointer "/u" names no string argument)"},
      {"pointer to a number", one_text_frame("abc", 3, "/t", R"({"t":1})"), no_string},
      {"pointer to an object", one_text_frame("abc", 3, "/t", R"({"t":{}})"), no_string},
      {"pointer to the arguments", one_text_frame("abc", 3, ""),
       R"(malformed command frame: text pointer "" names no string argument)"},
      {"overlong form", one_text_frame("\xC0\x80", 1), unreadable},
      {"overlong three bytes", one_text_frame("\xE0\x9F\xBF", 1), unreadable},
      {"surrogate", one_text_frame("\xED\xA0\x80", 1), unreadable},
      {"above U+10FFFF", one_text_frame("\xF4\x90\x80\x80", 2), unreadable},
      {"invalid lead byte", one_text_frame("\xF5\x80\x80\x80", 2), unreadable},
      {"lone continuation", one_text_frame("abcdefgh\x80", 9), unreadable},
      {"cut short", one_text_frame("\xE2\x82", 1), unreadable},
      {"bad continuation", one_text_frame("\xE2\x28\xA1", 1), unreadable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto call = parse_frame(c.bytes);
    ASSERT_FALSE(call.has_value());
    EXPECT_EQ(call.error(), Json(c.refusal));
  }
}

TEST(Args, MismatchesNameTheArgumentAndTheCommand) {
  // The object holds a number, a string and a null, so each accessor can meet a value of the wrong
  // type or one that counts as missing.
  Json object = {{"text", 7}, {"flag", "yes"}, {"nothing", nullptr}};
  const Args args("copy_text", object);
  const auto refusal = [](const auto& result) -> Json {
    if (result.has_value()) return "accepted";
    return result.error();
  };
  struct Case {
    const char* what;
    Json answer;
    const char* refusal;
  };
  // Every refusal reads invalid argument "name" for command "name": then either missing or
  // expected X, got the JSON type; a null counts as missing for string and value, while
  // optional_string reads null and absence alike as nullopt.
  const std::vector<Case> cases = {
      {"a number for a string", refusal(args.string("text")),
       R"(invalid argument "text" for command "copy_text": expected a string, got number)"},
      {"a missing string", refusal(args.string("missing")),
       R"(invalid argument "missing" for command "copy_text": missing)"},
      {"a null string", refusal(args.string("nothing")),
       R"(invalid argument "nothing" for command "copy_text": missing)"},
      {"a number for an optional string", refusal(args.optional_string("text")),
       R"(invalid argument "text" for command "copy_text": expected a string, got number)"},
      {"a string for a boolean", refusal(args.optional_bool("flag")),
       R"(invalid argument "flag" for command "copy_text": expected a boolean, got string)"},
      {"a number for an object", refusal(args.object("text")),
       R"(invalid argument "text" for command "copy_text": expected an object, got number)"},
      {"a missing value", refusal(args.value("missing")),
       R"(invalid argument "missing" for command "copy_text": missing)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.answer, Json(c.refusal));
  }
  EXPECT_EQ(args.optional_string("nothing").value(), std::nullopt);
  EXPECT_EQ(args.optional_string("absent").value(), std::nullopt);
  EXPECT_EQ(args.value("nothing").value(), nullptr);  // null is a value; only absence fails
}

TEST(Args, TakeMovesAValueOutOfTheCallsArguments) {
  // take moves the value out and leaves null in the caller's object, which is why that object is
  // not const; a missing name is refused as the other accessors refuse it.
  Json object = {{"workspace", {{"document", std::string(1000, 'x')}}}};
  Args args("set_workspace", object);
  EXPECT_EQ(args.take("workspace").value(), (Json{{"document", std::string(1000, 'x')}}));
  EXPECT_TRUE(object["workspace"].is_null());
  const auto missing = args.take("absent");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), Json(R"(invalid argument "absent" for command "set_workspace": missing)"));
}

TEST(EncodeAnswer, WrapsValuesAndRejectionsAndEscapesEverythingOutsideAscii) {
  // A value lands under value with ok true; a rejection's payload lands under error with ok false.
  EXPECT_EQ(Json::parse(encode_answer(Answer(Json{{"ok", true}}))), Json::parse(R"({"ok":true,"value":{"ok":true}})"));
  EXPECT_EQ(Json::parse(encode_answer(Answer(std::unexpected(Json("nope"))))),
            Json::parse(R"({"ok":false,"error":"nope"})"));
  const std::string text = encode_answer(Answer(Json("é\u2028</script>")));
  EXPECT_NE(text.find(R"("value":"\u00e9\u2028</script>")"), std::string::npos) << text;
  // Invalid UTF-8 never stops an answer from reaching the page.
  EXPECT_NO_THROW(encode_answer(Answer(Json(std::string("\xff")))));
}

TEST(Invoke, AnExceptionBecomesARejection) {
  // invoke catches the runtime_error and rejects with the Call's command name and the exception's
  // message; the name in the Command itself plays no part.
  const Command throwing{RunOn::worker, [](const Args&) -> Answer { throw std::runtime_error("boom"); }};
  const auto answer = invoke(throwing, Call{"explode", Json::object()});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), Json("command \"explode\" failed: boom"));
}

class DispatcherTest : public ::testing::Test {
 protected:
  DispatcherTest() {
    // Reports its thread by comparing with the test thread's id, which the fixture records before
    // this constructor body runs.
    table.add("where", RunOn::worker, [this](const Args&) -> Answer {
      return Json(std::this_thread::get_id() == test_thread ? "main" : "worker");
    });
    // Records its thread so the test can check it ran where drain was called, the test's own
    // thread.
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
      // drain runs whatever the dispatcher posted to the fake main loop, on the test thread; a
      // main-thread command waits there until it does.
      main.drain();
      if (!envelope) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(envelope.has_value());
    return envelope ? Json::parse(*envelope) : Json();
  }

  CommandTable table;
  // Two worker threads, so worker commands run away from the test thread.
  app::WorkerPool workers{2};
  platform::fake::FakeMainThread main;
  // Declared after the table, pool and main loop it refers to, so it is built after them and
  // destroyed before them.
  app::Dispatcher dispatcher{table, workers, main};
  std::optional<std::thread::id> ran_on;
  const std::thread::id test_thread = std::this_thread::get_id();
};

TEST_F(DispatcherTest, RefusesUnknownCommandsAndMalformedMessages) {
  EXPECT_EQ(call(R"({"cmd":"reset_everything"})"),
            Json::parse(R"({"ok":false,"error":"unknown command \"reset_everything\""})"));
  // A text that is not JSON gets the bare refusal with no further detail.
  EXPECT_EQ(call("{"), Json::parse(R"({"ok":false,"error":"malformed command message"})"));
}

TEST_F(DispatcherTest, ReadsFramesAsFramesAndTextAsText) {
  table.add("c", RunOn::worker, [](const Args& args) -> Answer { return args.string("text").value(); });
  // One text of 5 units fills the empty string at /text.
  const std::string framed = one_text_frame("large", 5, "/text", R"({"text":""})");
  EXPECT_EQ(call(framed, platform::MessageForm::frame), Json::parse(R"({"ok":true,"value":"large"})"));
  // The same bytes taken for text are not JSON.
  EXPECT_EQ(call(framed), Json::parse(R"({"ok":false,"error":"malformed command message"})"));
}

TEST_F(DispatcherTest, RunsEachCommandOnTheThreadItAsksFor) {
  EXPECT_EQ(call(R"({"cmd":"on_main"})"), Json::parse(R"({"ok":true,"value":null})"));
  EXPECT_EQ(ran_on, std::this_thread::get_id());
  // The test thread drained the loop, so the main-thread command reports the test's id, while the
  // worker command reports worker.
  EXPECT_EQ(call(R"({"cmd":"where"})").at("value"), "worker");
}

TEST_F(DispatcherTest, ManyCallsInFlightEachGetTheirOwnAnswer) {
  table.add("square", RunOn::worker, [](const Args& args) -> Answer {
    const int n = args.value("n").value().get<int>();
    return n * n;
  });
  std::map<int, std::string> answers;
  // All 50 calls go out before any answer is awaited; each callback captures its own n, so an
  // answer delivered to the wrong call fails the square check below.
  for (int n = 0; n < 50; ++n)
    dispatcher.dispatch(R"({"cmd":"square","args":{"n":)" + std::to_string(n) + "}}", platform::MessageForm::text,
                        [&answers, n](std::string text) { answers[n] = std::move(text); });
  // Up to 500 rounds of at least 2 ms, so about a second or more, for all 50 answers.
  for (int i = 0; i < 500 && answers.size() < 50; ++i) {
    main.drain();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_EQ(answers.size(), 50u);
  for (const auto& [n, text] : answers) EXPECT_EQ(Json::parse(text).at("value"), n * n);
}

// `depth` arrays, one inside the other.
std::string nested(std::size_t depth) {
  // nested(3) gives [[[]]].
  return std::string(depth, '[') + std::string(depth, ']');
}

// Writing a value out recurses once per level, so a note whose highlights nested 80,000 levels
// overflowed a worker's stack when the store wrote it, and a million levels must not overflow
// anything while the message is read.
TEST_F(DispatcherTest, RefusesAnArgumentNestedTooDeeplyInEitherFormAndNamesIt) {
  store::test::TempDir dir;
  auto store = store::test::open_store(dir.db());
  ASSERT_NE(store, nullptr);
  // Registers the app's workspace commands over a temporary store, so set_notes and get_notes here
  // are the ones the app serves.
  add_workspace_commands(table, *store);
  const Json refusal = Json::parse(
      R"({"ok":false,"error":"invalid argument \"notes\" for command \"set_notes\": nested deeper than 256 levels"})");
  // Each depth is sent three ways, as text with cmd first, as text with cmd last, and as a frame,
  // and each must get the same refusal.
  for (const std::size_t depth :
       {std::size_t{1'000}, std::size_t{10'000}, std::size_t{80'000}, std::size_t{1'000'000}}) {
    SCOPED_TRACE(depth);
    const std::string args = R"({"notes":[{"id":"n","title":"t","document":"","highlights":)" + nested(depth) + "}]}";
    EXPECT_EQ(call(R"({"cmd":"set_notes","args":)" + args + "}"), refusal);
    // The member order is the sender's: the name of the command may come last.
    EXPECT_EQ(call(R"({"args":)" + args + R"(,"cmd":"set_notes"})"), refusal);
    EXPECT_EQ(call(frame(R"({"cmd":"set_notes","args":)" + args + "}"), platform::MessageForm::frame), refusal);
  }
  // No notes are stored, so none of the refused calls reached the store.
  EXPECT_EQ(call(R"({"cmd":"get_notes"})"), Json::parse(R"({"ok":true,"value":{"ok":true,"notes":[]}})"));
}

TEST_F(DispatcherTest, TheDepthBoundCountsTheArgumentsOwnLevels) {
  table.add("echo", RunOn::worker, [](const Args& args) -> Answer { return args.value("v").value(); });
  // Only the argument's own value is counted: v holding exactly kMaxArgumentDepth arrays is
  // accepted even though the args object and the message add levels above it.
  const std::string within = nested(kMaxArgumentDepth);
  const std::string beyond = nested(kMaxArgumentDepth + 1);
  const std::string too_deep = "nested deeper than " + std::to_string(kMaxArgumentDepth) + " levels";
  struct Case {
    const char* name;
    std::string message;
    platform::MessageForm form;
    std::optional<std::string> refusal;  // nullopt: answered
  };
  // The one-past case puts w first, so the refusal must name the member that is too deep, v. Depth
  // outside args is refused as a malformed message or frame header rather than as an argument, and
  // a deep value followed by bad JSON gets the plain malformed-message refusal rather than the
  // depth one.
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
      // An accepted echo returns v unchanged, kMaxArgumentDepth levels deep.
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
  // A value of 1,048,576 bytes; each refusal may quote only its first 40 characters, then ... and
  // the full byte count in parentheses.
  const std::string big(1024 * 1024, 'x');
  const std::string size = "(" + std::to_string(big.size()) + " bytes)";
  const std::string prefix = "\"" + big.substr(0, 40) + "...\" " + size;
  // Builds a set_workspace call whose one highlight has a string for from instead of an integer,
  // so the refusal must give the path inside the argument down to tabs[0].highlights[0].from.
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
  // In the pointer case the quoted 40 characters are the slash plus 39 x's, and the count is
  // 1,048,577 bytes, the pointer with its slash; the last case quotes a huge member name at the
  // head of a depth refusal.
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
    // Checking for an error first makes a non-refusal fail cleanly, and the printed text is cut to
    // 200 or 300 characters so a failure does not flood the log.
    ASSERT_TRUE(answer.contains("error")) << answer.dump().substr(0, 200);
    const auto& error = answer.at("error").get_ref<const std::string&>();
    EXPECT_EQ(error, c.error) << error.substr(0, 300);
  }

  // The chord parser quotes what it refuses too.
  std::string chord;
  // 200,000 steps of KeyA+ make a chord of 1,000,000 characters.
  for (int i = 0; i < 200'000; ++i) chord += "KeyA+";
  for (const std::string& bad : {chord + "Ctrl", "Ctrl+" + big, big + "+KeyA"}) {
    // Each chord is refused, whether its length comes from a long run of keys or a 1 MiB key name
    // at either end, and each refusal must stay under 200 characters.
    const auto refused = hotkeys::canonicalize_native_chord(bad);
    ASSERT_FALSE(refused);
    EXPECT_LT(refused.error().size(), 200u) << refused.error().substr(0, 300);
  }
}

}  // namespace
}  // namespace zest::bridge
