#include "Support/DesktopTestApp.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tarvish::testing {

namespace {

using namespace std::chrono_literals;

constexpr auto startBound = 20s;
constexpr auto answerBound = 5s;

} // namespace

DesktopTestApp::DesktopTestApp(const std::vector<std::string>& arguments)
    : process_(CORVANE_TEST_FIELDS, arguments) {
    auto line = process_.readLine(startBound);
    ready_ = line == "ready";
    EXPECT_TRUE(ready_) << "corvane-test-fields did not come up: " << line.value_or("(nothing)");
}

std::string DesktopTestApp::ask(const std::string& command) {
    process_.writeLine(command);
    return process_.readLine(answerBound).value_or("(no answer)");
}

void DesktopTestApp::focus(const std::string& field) { EXPECT_EQ(ask("focus " + field), "ok"); }

void DesktopTestApp::select(const std::string& field, int start, int length) {
    EXPECT_EQ(ask("select " + field + " " + std::to_string(start) + " " + std::to_string(length)), "ok");
}

std::string DesktopTestApp::value(const std::string& field) {
    auto answer = nlohmann::json::parse(ask("value " + field), nullptr, false);
    return answer.is_string() ? answer.get<std::string>() : "(no value)";
}

} // namespace tarvish::testing
