/*
 * A request reaches answer() through the callback given to the loopback server, takes the next
 * number, goes to the script if one is set, and falls back to file(), which looks its path up
 * among the served contents. One mutex guards the contents, the script and the counter, since a
 * test may change them while requests arrive. StoreFixture ties a ModelManager to such a server
 * and replaces its waiting and its disk-space check with hooks. The sources go into the manager
 * when the fixture is built, so digests have to be set before that.
 */
#pragma once

// A loopback HTTPS model host for the store's tests: serves files by path with or without byte ranges,
// lets a test script the answers of single requests, and builds a store that downloads from it.
#include "Support/LoopbackHTTPSServer.h"
#include "Support/NoProxy.h"
#include "Support/TemporaryFolder.h"
#include "TarvishCore/Models/ModelManager.h"
#include "TarvishCore/Support/SHA256.h"

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace tarvish::testing {

// The generator's sequence is fixed by the C++ standard, so the same seed gives the same bytes,
// and the same digest, on each run.
inline std::string randomBytes(std::size_t count, unsigned seed = 7) {
    std::mt19937 generator(seed);
    std::string bytes(count, '\0');
    for (char& byte : bytes) byte = static_cast<char>(generator() & 0xff);
    return bytes;
}

inline std::string sha256Of(const std::string& bytes) {
    SHA256Hasher hasher;
    hasher.update(bytes);
    return hasher.hexDigest();
}

class ModelServer {
public:
    // Answers one request by its number (0 for the first); nothing means "serve the file".
    using Script = std::function<std::optional<StandInReply>(const StandInRequest&, int number)>;

    explicit ModelServer(std::vector<std::string> hostNames = {"mirror.test"})
        : server_([this](const StandInRequest& request) { return answer(request); }, std::move(hostNames)) {
        clearProxySettings();
    }

    void serve(const std::string& path, std::string content) {
        std::lock_guard lock(mutex_);
        files_[path] = std::move(content);
    }
    void script(Script script) {
        std::lock_guard lock(mutex_);
        script_ = std::move(script);
    }
    // When false, a range request gets status 200 and the whole content, as from a host that
    // cannot resume.
    bool ranges = true;

    std::string url(const std::string& path = "") const { return server_.url(path); }
    std::vector<StandInRequest> requests() const { return server_.requests(); }
    LoopbackHTTPSServer& server() { return server_; }

    // The file itself, or the part a "Range: bytes=N-" asks for.
    StandInReply file(const StandInRequest& request) const {
        std::lock_guard lock(mutex_);
        auto found = files_.find(request.path);
        if (found == files_.end()) return reply(404, "missing");
        const std::string& content = found->second;
        const std::string range = request.header("range");
        if (!ranges || range.rfind("bytes=", 0) != 0) return reply(200, content);
        // The number ends at the dash: "bytes=4-" gives 4. An end after the dash is not looked at;
        // the reply runs to the end of the file.
        const std::size_t from = std::stoul(range.substr(6));
        if (from >= content.size()) return reply(416, "");
        StandInReply partial = reply(206, content.substr(from));
        // The last position is inclusive: 10 bytes read from 4 give "bytes 4-9/10".
        partial.headers.emplace_back("Content-Range", "bytes " + std::to_string(from) + "-" +
                                                          std::to_string(content.size() - 1) + "/" +
                                                          std::to_string(content.size()));
        return partial;
    }

    static StandInReply reply(int status, std::string body) {
        StandInReply answer;
        answer.status = status;
        answer.body = std::move(body);
        answer.contentType = "application/octet-stream";
        return answer;
    }

    // Every host of the sources is this server.
    ModelSources sources() const {
        // The rest stays standard, digests included, so a test that serves its own bytes has to
        // set the digests to match.
        ModelSources sources = ModelSources::standard();
        sources.codeHost = sources.modelHub = sources.downloadService = url();
        return sources;
    }

private:
    StandInReply answer(const StandInRequest& request) {
        Script current;
        int number = 0;
        {
            // The script is copied under the lock and called after its release. A script may call
            // file(), which takes the same mutex, and one thread cannot lock a std::mutex twice.
            std::lock_guard lock(mutex_);
            current = script_;
            // Counts over the whole life of the server; setting a new script does not start again
            // at 0.
            number = served_++;
        }
        if (current)
            if (auto scripted = current(request, number)) return *scripted;
        return file(request);
    }

    mutable std::mutex mutex_;
    std::map<std::string, std::string> files_;
    Script script_;
    int served_ = 0;
    // Declared last, so it is built after the state its callback reads and destroyed before it.
    LoopbackHTTPSServer server_;
};

// A store over a temporary folder that downloads from `server` and records its back-off waits.
struct StoreFixture {
    explicit StoreFixture(ModelServer& server, ModelSources sources) {
        std::filesystem::create_directories(temporary);
        ModelManager::Environment environment;
        environment.sources = std::move(sources);
        environment.temporaryFolder = temporary;
        // Notes the delay and returns at once, so a test of retries sees the back-off without
        // spending the time.
        environment.sleep = [this](std::chrono::duration<double> delay, std::stop_token) {
            std::lock_guard lock(mutex);
            waits.push_back(delay.count());
        };
        environment.availableCapacity = [this](const std::filesystem::path&) { return capacity; };
        models.emplace(root, server.server().trustingConfiguration(), std::move(environment));
    }
    explicit StoreFixture(ModelServer& server) : StoreFixture(server, server.sources()) {}

    std::vector<std::filesystem::path> temporaryFiles() const {
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::directory_iterator(temporary)) files.push_back(entry.path());
        return files;
    }

    TemporaryFolder folder;
    std::filesystem::path root = folder / "Models";
    std::filesystem::path temporary = folder / "tmp";
    std::mutex mutex;
    std::vector<double> waits;
    std::optional<std::int64_t> capacity;
    // Its hooks point at this object. Declared last, it is destroyed while the mutex and the waits
    // they use still exist.
    std::optional<ModelManager> models;
};

} // namespace tarvish::testing
