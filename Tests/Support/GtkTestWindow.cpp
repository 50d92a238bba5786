/*
 * Runs the GTK field script as a Python child process and talks to it in lines of text. The
 * constructor waits for the line "ready"; after that each request is one line out and one line
 * back, so answers match requests only while they are strictly alternated. Time limits turn a hung
 * window into a placeholder answer that the callers' checks then see.
 */
#include "Support/GtkTestWindow.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include "Support/BuildTree.h"

namespace tarvish::testing {

namespace {

using namespace std::chrono_literals;

constexpr auto startBound = 20s;
constexpr auto answerBound = 5s;

std::vector<std::string> arguments(int gtkVersion, const std::string& title, const std::vector<std::string>& options) {
    std::vector<std::string> all = {buildTree::gtkTestFields, "--gtk", std::to_string(gtkVersion), "--title", title};
    all.insert(all.end(), options.begin(), options.end());
    return all;
}

} // namespace

GtkTestWindow::GtkTestWindow(int gtkVersion, const std::string& title, const std::vector<std::string>& options,
                             const std::map<std::string, std::string>& environment)
    : process_("/usr/bin/python3", arguments(gtkVersion, title, options), environment) {
    auto line = process_.readLine(startBound);
    ready_ = line == "ready";
    // A timeout leaves `line` empty, which differs from "ready" just as an unexpected line does;
    // the message shows which of the two it was.
    EXPECT_TRUE(ready_) << "the GTK " << gtkVersion << " window did not come up: " << line.value_or("(nothing)");
}

std::string GtkTestWindow::ask(const std::string& command) {
    process_.write(command + "\n");
    return process_.readLine(answerBound).value_or("(no answer)");
}

void GtkTestWindow::focus(const std::string& field) { EXPECT_EQ(ask("focus " + field), "ok"); }

std::string GtkTestWindow::value(const std::string& field) {
    // With exceptions off, text that is not JSON, such as "(no answer)", parses to a discarded
    // value; that is not a string, so it ends as "(no value)".
    auto answer = nlohmann::json::parse(ask("value " + field), nullptr, false);
    return answer.is_string() ? answer.get<std::string>() : "(no value)";
}

} // namespace tarvish::testing
