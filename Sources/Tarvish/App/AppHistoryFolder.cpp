// Where the history lives: "History" in the support folder, or for one run a private temporary folder
// when "History" cannot be opened. A temporary folder taken for lack of space is marked as such; the run
// tries "History" again after its writes, and the next start carries what such a folder holds into it.

#include "Tarvish/App/AppModel.h"

#include "TarvishCore/Support/Files.h"
#include "TarvishCore/Support/Log.h"

#include <fmt/format.h>

#include <cerrno>
#include <system_error>
#include <unistd.h>

namespace tarvish {

namespace fs = std::filesystem;

namespace {

constexpr const char* temporaryPrefix = "corvane-history-";
// In a temporary folder taken because the disk was full, not because "History" was damaged.
constexpr const char* waitingForRoomMark = "waiting-for-room";
// Below this, a history that cannot be opened is taken to lack room rather than to be damaged.
constexpr std::uintmax_t fullDiskBytes = 1 << 20;

bool diskFull(const fs::path& folder) {
    std::error_code failed;
    const fs::space_info space = fs::space(folder, failed);
    return !failed && space.available < fullDiskBytes;
}

// The entries and recordings of the temporary folder go into `history` (kept ones stay as they are
// there); the folder goes once they are in. Off the GUI thread.
void carryInto(HistoryStore& history, const fs::path& temporary) {
    std::error_code ignored;
    int recordings = 0;
    for (const auto& file : fs::directory_iterator(temporary / "audio", ignored)) {
        const fs::path target = history.directory() / "audio" / file.path().filename();
        if (!file.is_regular_file() || fs::exists(target)) continue;
        if (fs::copy_file(file.path(), target, ignored)) ++recordings;
    }
    const int added = history.importDatabase(temporary / "history.sqlite");
    fs::remove_all(temporary, ignored);
    Log::info(fmt::format("history: {} entries and {} recordings carried from {} into {}", added, recordings,
                          temporary.string(), history.directory().string()));
}

} // namespace

void AppModel::openHistory() {
    const fs::path folder = supportDir_ / "History";
    try {
        history_ = std::make_shared<HistoryStore>(folder);
        return;
    } catch (const std::exception& error) {
        historyWaitsForRoom_ = diskFull(folder);
        Log::info(std::string("history: cannot open the history folder (") + error.what() + ")" +
                  (historyWaitsForRoom_ ? ", the disk is full" : "") + ", using a private temporary folder");
    }
    // A folder only this user can reach, made fresh, so that no other account can plant or read it.
    fs::path pattern = environment_.privateTemporaryRoot / (std::string(temporaryPrefix) + "XXXXXX");
    std::string name = pattern.string();
    try {
        if (::mkdtemp(name.data()) == nullptr) throw std::system_error(errno, std::generic_category(), "mkdtemp");
        history_ = std::make_shared<HistoryStore>(name);
        historyFallback_ = fs::path(name);
        if (historyWaitsForRoom_) Files::writeAtomically(*historyFallback_ / waitingForRoomMark, "");
        Log::info("history: kept in " + name + (historyWaitsForRoom_ ? " until there is room" : " until the next start"));
    } catch (const std::exception& error) {
        Log::info(std::string("history: no history folder can be opened (") + error.what() + "); quitting");
        environment_.fatal(error.what());
    }
}

void AppModel::tryHistoryFolderAgain() {
    if (!historyWaitsForRoom_ || historyFolderTried_) return;
    historyFolderTried_ = true;
    offMain([this, folder = supportDir_ / "History"]() -> Done {
        std::shared_ptr<HistoryStore> store;
        try {
            store = std::make_shared<HistoryStore>(folder);
        } catch (const std::exception&) {
            // Still no room: the next write tries again.
        }
        return [this, store] {
            historyFolderTried_ = false;
            if (store) moveHistoryTo(store);
        };
    });
}

void AppModel::moveHistoryTo(std::shared_ptr<HistoryStore> store) {
    const fs::path temporary = *historyFallback_;
    {
        std::lock_guard lock(historyLock_);
        historyLeft_ = std::exchange(history_, store);
    }
    historyWaitsForRoom_ = false;
    historyFallback_.reset();
    watchHistoryWrites();
    Log::info("history: the history folder has room again");
    emit historyFallbackChanged();
    // Behind every write the temporary store was given, so that all of them go along.
    offMain([this, left = historyLeft_, store, temporary]() -> Done {
        left->recent(1);
        try {
            carryInto(*store, temporary);
        } catch (const std::exception& error) {
            Log::info(std::string("history: the temporary folder stays for the next start (") + error.what() + ")");
        }
        return [this] { refreshLastResult(); };
    });
}

void AppModel::carryTemporaryHistories() {
    if (historyFallback_) return;
    offMain([this, history = history_, root = environment_.privateTemporaryRoot]() -> Done {
        std::error_code ignored;
        bool carried = false;
        for (const auto& entry : fs::directory_iterator(root, ignored)) {
            const fs::path folder = entry.path();
            if (!folder.filename().string().starts_with(temporaryPrefix) || !fs::exists(folder / waitingForRoomMark))
                continue;
            try {
                carryInto(*history, folder);
                carried = true;
            } catch (const std::exception& error) {
                Log::info("history: could not carry " + folder.string() + " (" + error.what() + ")");
            }
        }
        if (!carried) return nullptr;
        return [this] { refreshLastResult(); };
    });
}

} // namespace tarvish
