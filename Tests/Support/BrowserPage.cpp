// <httplib.h> pulls in <resolv.h>, whose macros clash with other system headers: it stays alone in this
// translation unit.
#include "Support/BrowserPage.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <csignal>
#include <unistd.h>

namespace tarvish::testing {

namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;
using nlohmann::json;

// The page reports every change with a number of its own, so that a report that overtook a later one
// on another connection is not taken for the newer; it asks for commands by a request that the server
// holds until there is one, or for a second.
constexpr const char* pageHTML = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>Corvane test page</title></head>
<body>
<p><label>Notes <textarea id="area" rows="4" cols="50"></textarea></label></p>
<p><label>Subject <input id="line" type="text" size="50"></label></p>
<script>
const fields = {area: document.getElementById("area"), line: document.getElementById("line")};
let sent = 0, done = 0;
function report() {
  const state = {n: ++sent, done: done, area: fields.area.value, line: fields.line.value};
  fetch("/state", {method: "POST", body: JSON.stringify(state)}).catch(() => {});
}
for (const field of Object.values(fields)) field.addEventListener("input", report);
function run(command) {
  const field = fields[command.field];
  if (command.verb === "prepare") {
    field.focus();
    field.value = command.text;
    field.setSelectionRange(command.text.length, command.text.length);
  }
  // Done once the browser has drawn the page as the command left it: keys that come earlier may find
  // the browser not yet knowing where the page's caret is. A page that is covered is not drawn, and is
  // done after a moment instead.
  let finished = false;
  const finish = () => {
    if (finished) return;
    finished = true;
    done = command.seq;
    report();
  };
  requestAnimationFrame(() => requestAnimationFrame(finish));
  setTimeout(finish, 250);
}
async function listen() {
  for (;;) {
    try {
      const answer = await fetch("/command");
      const text = await answer.text();
      if (text) run(JSON.parse(text));
    } catch (error) {
      await new Promise(resume => setTimeout(resume, 100));
    }
  }
}
fields.area.focus();
report();
listen();
</script>
</body></html>
)";

constexpr auto commandHold = 1s;
constexpr auto quitBound = 5s;

// The browser with its standard error in its profile's folder: browsers report much there that is no
// concern of the test's.
std::unique_ptr<ChildProcess> startLogged(const std::string& program, std::vector<std::string> arguments,
                                          const std::string& profile) {
    arguments.insert(arguments.begin(), {"-c", "exec \"$0\" \"$@\" 2>>\"$CORVANE_BROWSER_LOG\"", program});
    return std::make_unique<ChildProcess>("/bin/sh", arguments,
                                          std::map<std::string, std::string>{{"CORVANE_BROWSER_LOG", profile + "/browser.log"}});
}

// A process that has ended but was not yet reaped is a zombie.
bool ended(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string pidField, name, state;
    return !(stat >> pidField >> name >> state) || state == "Z";
}

} // namespace

struct BrowserPage::Server {
    httplib::Server http;
    int port = 0;
    std::thread listener;

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    bool stopping = false;
    std::int64_t lastReport = 0;
    std::int64_t done = 0;
    std::int64_t issued = 0;
    std::map<std::string, std::string> values;
    std::map<std::string, Steady::time_point> changes;
    std::deque<std::string> commands;

    Server() {
        http.Get("/", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(pageHTML, "text/html; charset=utf-8");
        });
        http.Post("/state", [this](const httplib::Request& request, httplib::Response& response) {
            take(json::parse(request.body, nullptr, false));
            response.status = 204;
        });
        http.Get("/command", [this](const httplib::Request&, httplib::Response& response) {
            std::unique_lock lock(mutex);
            changed.wait_for(lock, commandHold, [this] { return stopping || !commands.empty(); });
            if (commands.empty()) return;
            response.set_content(commands.front(), "application/json");
            commands.pop_front();
        });
        // Favicons and the like.
        http.set_error_handler([](const httplib::Request&, httplib::Response& response) { response.status = 404; });
        port = http.bind_to_any_port("127.0.0.1");
        if (port <= 0) throw std::runtime_error("the test page's server could not listen");
        listener = std::thread([this] { http.listen_after_bind(); });
    }

    ~Server() {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        changed.notify_all();
        http.stop();
        listener.join();
    }

    void take(const json& state) {
        if (!state.is_object() || !state.contains("n")) return;
        std::lock_guard lock(mutex);
        if (state["n"].get<std::int64_t>() <= lastReport) return;
        lastReport = state["n"].get<std::int64_t>();
        done = state.value("done", std::int64_t{0});
        for (const char* field : {"area", "line"}) {
            const std::string text = state.value(field, std::string());
            if (values[field] != text) changes[field] = Steady::now();
            values[field] = text;
        }
        changed.notify_all();
    }

    template <typename Condition>
    bool waitFor(Condition condition, std::chrono::milliseconds bound) const {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, bound, condition);
    }
};

BrowserPage::BrowserPage() : server_(std::make_unique<Server>()) {}

BrowserPage::~BrowserPage() = default;

std::string BrowserPage::url() const { return "http://127.0.0.1:" + std::to_string(server_->port) + "/"; }

bool BrowserPage::loaded(std::chrono::milliseconds bound) const {
    return server_->waitFor([this] { return server_->lastReport > 0; }, bound);
}

std::string BrowserPage::value(const std::string& field) const {
    std::lock_guard lock(server_->mutex);
    const auto found = server_->values.find(field);
    return found == server_->values.end() ? std::string() : found->second;
}

std::optional<Steady::time_point> BrowserPage::changedAt(const std::string& field) const {
    std::lock_guard lock(server_->mutex);
    const auto found = server_->changes.find(field);
    if (found == server_->changes.end()) return std::nullopt;
    return found->second;
}

bool BrowserPage::prepare(const std::string& field, const std::string& text) {
    std::int64_t seq = 0;
    {
        std::lock_guard lock(server_->mutex);
        seq = ++server_->issued;
        server_->commands.push_back(json{{"seq", seq}, {"verb", "prepare"}, {"field", field}, {"text", text}}.dump());
    }
    server_->changed.notify_all();
    return server_->waitFor([&] { return server_->done >= seq && server_->values[field] == text; }, 5s);
}

TestBrowser::TestBrowser(Accessibility accessibility, const std::string& url) {
    char folder[] = "/tmp/corvane-browser-XXXXXX";
    if (!::mkdtemp(folder)) throw std::runtime_error("no folder for the browser's profile");
    profile_ = folder;
    // Without the networking switches the browser reaches out to its vendor's services at start, which
    // the test machine's closed network refuses; without a basic password store it asks the desktop's
    // keyring for one, which shows a prompt.
    std::vector<std::string> arguments = {"--no-first-run", "--disable-background-networking",
                                          "--disable-component-update", "--disable-sync", "--password-store=basic",
                                          "--disable-gpu", "--user-data-dir=" + profile_};
    // Chromium's sandbox cannot start as root; users never run it so.
    if (::geteuid() == 0) arguments.push_back("--no-sandbox");
    if (accessibility == Accessibility::forcedOn) arguments.push_back("--force-renderer-accessibility");
    arguments.push_back(url);
    process_ = startLogged("/usr/bin/chromium", arguments, profile_);
}

TestBrowser::~TestBrowser() {
    // Asked to quit, the browser ends its helper processes with it.
    process_->signal(SIGTERM);
    const auto deadline = Steady::now() + quitBound;
    while (!ended(process_->pid()) && Steady::now() < deadline) std::this_thread::sleep_for(50ms);
    process_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(profile_, ignored);
}

} // namespace tarvish::testing
