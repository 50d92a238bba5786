/*
 * Speaks a line protocol with a child process: a command goes out as one line and its answer line
 * is read back. Nothing in an answer ties it to a command, so the two are matched by order alone.
 * Actions expect a fixed word, queries expect JSON, and a missing answer becomes a marker text
 * that is neither.
 */
#include "Support/DesktopTestApp.h"

#include "Support/XTestKeyboard.h"
#include "TarvishCore/Support/Base64.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include "Support/BuildTree.h"

namespace tarvish::testing {

namespace {

using namespace std::chrono_literals;

constexpr auto startBound = 20s;
constexpr auto answerBound = 5s;
constexpr int f12 = 96; // in Xvfb's keymap

} // namespace

DesktopTestApp::DesktopTestApp(const std::vector<std::string>& arguments)
    : process_(tarvish::testing::buildTree::testFields, arguments) {
    auto line = process_.readLine(startBound);
    ready_ = line == "ready";
    // EXPECT rather than ASSERT, because googletest's fatal macros cannot be used in a
    // constructor; construction goes on, so callers check isReady().
    EXPECT_TRUE(ready_) << "corvane-test-fields did not come up: " << line.value_or("(nothing)");
}

std::string DesktopTestApp::ask(const std::string& command) {
    process_.write(command + "\n");
    return answer();
}

std::string DesktopTestApp::answer() { return process_.readLine(answerBound).value_or("(no answer)"); }

void DesktopTestApp::focus(const std::string& field) { EXPECT_EQ(ask("focus " + field), "ok"); }

void DesktopTestApp::select(const std::string& field, int start, int length) {
    EXPECT_EQ(ask("select " + field + " " + std::to_string(start) + " " + std::to_string(length)), "ok");
}

std::string DesktopTestApp::value(const std::string& field) {
    auto answer = nlohmann::json::parse(ask("value " + field), nullptr, false);
    return answer.is_string() ? answer.get<std::string>() : "(no value)";
}

std::optional<std::chrono::steady_clock::time_point> DesktopTestApp::changedAt(const std::string& field) {
    // With exceptions off, text that is not JSON becomes a discarded value and fails the type test
    // below instead of throwing.
    const auto answer = nlohmann::json::parse(ask("changed " + field), nullptr, false);
    if (!answer.is_number_integer() || answer.get<std::int64_t>() == 0) return std::nullopt;
    return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(answer.get<std::int64_t>()));
}

} // namespace tarvish::testing

namespace tarvish::testing {

ClipboardItem DesktopTestApp::clipboard(Selection selection) {
    auto formats = nlohmann::json::parse(ask(selection == Selection::primary ? "primary" : "clipboard"), nullptr, false);
    // The marker format keeps a failed query apart from an empty clipboard, which gives an item
    // without formats.
    if (!formats.is_object()) return {{"(no answer)", ""}};
    ClipboardItem item;
    for (const auto& [format, base64] : formats.items())
        item[format] = Base64::decode(base64.get<std::string>()).value_or("(not base64)");
    return item;
}

void DesktopTestApp::copy(const ClipboardItem& formats, Selection selection) {
    nlohmann::json encoded = nlohmann::json::object();
    for (const auto& [format, bytes] : formats) encoded[format] = Base64::encode(bytes);
    // One copy takes two answers: "armed" to the command, then "ok" after the key press. ASSERT
    // returns when arming failed, so no key is tapped.
    ASSERT_EQ(ask((selection == Selection::primary ? "copy-primary " : "copy ") + encoded.dump()), "armed");
    XTestKeyboard().tap(f12);
    EXPECT_EQ(answer(), "ok");
}

} // namespace tarvish::testing
