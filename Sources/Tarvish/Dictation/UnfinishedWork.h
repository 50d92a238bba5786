#pragma once

#include "TarvishCore/Storage/UnfinishedDictations.h"
#include "TarvishCore/Support/Executor.h"

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace tarvish {

// What a quit waits for and what it keeps: the dictations said but not in the history yet, the cancelled
// recordings still being recognised for it, and the history writes not answered. Once the quit has
// begun, each unfinished dictation is kept on disk as it comes, until it reaches the history; the next
// start finishes what is left there, as it finishes a recording kept on disk as it was said. What the
// history's clearing took is kept nowhere. Main thread only.
class UnfinishedWork {
public:
    using Dictation = UnfinishedDictations::Dictation;
    // Whether the user cleared the history after the item was said.
    using ClearedAway = std::function<bool(const HistoryItem&)>;

    // `background` (serial, and the one that writes recordings as they are said) removes copies from disk
    // until the quit begins; from then on they go at once, in turn with the keeps.
    UnfinishedWork(std::shared_ptr<UnfinishedDictations> kept, Executor& background, ClearedAway clearedAway = {});

    bool quitting() const { return quitting_; }
    // Nothing new starts from now, and what is unfinished goes to disk. False when a quit had begun.
    bool beginQuit();
    // `settled` runs once no save and no write is on its way, at once when none is.
    void settleWith(std::function<void()> settled);

    bool clearedAway(const HistoryItem& item) const { return clearedAway_ && clearedAway_(item); }

    // Not in the history yet; kept on disk at once while quitting.
    void track(Dictation dictation);
    // It reached the history, or needs nothing more: its copy on disk goes too.
    void forget(const std::string& id);
    // This run gives up on it; a copy the quit kept stays for the next start.
    void leaveForNextStart(const std::string& id);
    // The disk had no room for it: it waits, in memory and on disk where it fits, for a later write that
    // goes through, or for the next start.
    void waitForRoom(const std::string& id);
    // A write went through: what waited for room is handed back to be written again.
    std::vector<Dictation> takeWaitingForRoom();
    // Unless it was cleared away: then a copy already there goes.
    void keepOnDisk(const Dictation& dictation);
    // Its copy is on disk already (written as it is said, or left by the last quit): a forget removes it.
    void takeOver(const std::string& id) { onDisk_.insert(id); }
    // This run needs its copy on disk no more, unless it is still on its way into the history.
    void letGo(const std::string& id);
    // Where the last quit left its dictations; read off the main thread.
    std::shared_ptr<UnfinishedDictations> folder() const { return kept_; }

    // A cancelled recording is recognised for the history; or that has ended, stored or not.
    void saveBegan() { ++saves_; }
    void saveEnded();
    // An entry is handed to the history; or the history has answered.
    void writeBegan() { ++writes_; }
    void writeEnded();

private:
    void settle();
    void removeFromDisk(const std::string& id);

    std::shared_ptr<UnfinishedDictations> kept_;
    Executor& background_;
    ClearedAway clearedAway_;
    bool quitting_ = false;
    int saves_ = 0;
    int writes_ = 0;
    std::function<void()> settled_;
    std::map<std::string, Dictation> unfinished_; // by entry id
    std::set<std::string> onDisk_;                // ids with a copy in `kept_`
    std::set<std::string> waitingForRoom_;
};

} // namespace tarvish
