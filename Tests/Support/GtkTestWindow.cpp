#include "Support/GtkTestWindow.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include "Support/BuildTree.h"

namespace tarvish::testing {

namespace {

using namespace std::chrono_literals;

constexpr auto startBound = 20s;
constexpr auto answerBound = 5s;

} // namespace

GtkTestWindow::GtkTestWindow(int gtkVersion, const std::string& title)
    : process_("/usr/bin/python3", {tarvish::testing::buildTree::gtkTestFields, "--gtk", std::to_string(gtkVersion), "--title", title}) {
    auto line = process_.readLine(startBound);
    ready_ = line == "ready";
    EXPECT_TRUE(ready_) << "the GTK " << gtkVersion << " window did not come up: " << line.value_or("(nothing)");
}

std::string GtkTestWindow::ask(const std::string& command) {
    process_.write(command + "\n");
    return process_.readLine(answerBound).value_or("(no answer)");
}

void GtkTestWindow::focus(const std::string& field) { EXPECT_EQ(ask("focus " + field), "ok"); }

std::string GtkTestWindow::value(const std::string& field) {
    auto answer = nlohmann::json::parse(ask("value " + field), nullptr, false);
    return answer.is_string() ? answer.get<std::string>() : "(no value)";
}

} // namespace tarvish::testing
