#include "Tarvish/Dictation/UnfinishedWork.h"

#include <utility>

namespace tarvish {

UnfinishedWork::UnfinishedWork(std::shared_ptr<UnfinishedDictations> kept, Executor& background, ClearedAway clearedAway)
    : kept_(std::move(kept)), background_(background), clearedAway_(std::move(clearedAway)) {}

bool UnfinishedWork::beginQuit() {
    if (std::exchange(quitting_, true)) return false;
    // To disk before the wait, on this thread: whatever holds up the quit, the process may end before
    // any of it reaches the history.
    for (const auto& [id, dictation] : unfinished_) keepOnDisk(dictation);
    return true;
}

void UnfinishedWork::settleWith(std::function<void()> settled) {
    settled_ = std::move(settled);
    settle();
}

void UnfinishedWork::track(Dictation dictation) {
    if (quitting_) keepOnDisk(dictation);
    const std::string id = dictation.item.id;
    unfinished_.insert_or_assign(id, std::move(dictation));
}

void UnfinishedWork::forget(const std::string& id) {
    unfinished_.erase(id);
    waitingForRoom_.erase(id);
    removeFromDisk(id);
}

void UnfinishedWork::leaveForNextStart(const std::string& id) {
    unfinished_.erase(id);
    waitingForRoom_.erase(id);
}

void UnfinishedWork::waitForRoom(const std::string& id) {
    const auto found = unfinished_.find(id);
    if (found == unfinished_.end()) return;
    waitingForRoom_.insert(id);
    if (quitting_) return keepOnDisk(found->second);
    // Off this thread, in turn with the removals; a keep the disk refuses leaves nothing to remove.
    onDisk_.insert(id);
    background_.post([kept = kept_, dictation = found->second] { kept->keep(dictation); });
}

std::vector<UnfinishedWork::Dictation> UnfinishedWork::takeWaitingForRoom() {
    std::vector<Dictation> waiting;
    for (const std::string& id : std::exchange(waitingForRoom_, {}))
        if (const auto found = unfinished_.find(id); found != unfinished_.end()) waiting.push_back(found->second);
    return waiting;
}

void UnfinishedWork::letGo(const std::string& id) {
    if (!unfinished_.contains(id)) removeFromDisk(id);
}

void UnfinishedWork::removeFromDisk(const std::string& id) {
    if (!onDisk_.erase(id)) return;
    // While quitting in turn with the keeps on this thread; otherwise off it.
    if (quitting_) return kept_->remove(id);
    background_.post([kept = kept_, id] { kept->remove(id); });
}

void UnfinishedWork::keepOnDisk(const Dictation& dictation) {
    // The next start would bring it back into the history the user emptied.
    if (clearedAway(dictation.item)) return removeFromDisk(dictation.item.id);
    if (kept_->keep(dictation)) onDisk_.insert(dictation.item.id);
}

void UnfinishedWork::saveEnded() {
    if (saves_ > 0) --saves_;
    settle();
}

void UnfinishedWork::writeEnded() {
    if (writes_ > 0) --writes_;
    settle();
}

void UnfinishedWork::settle() {
    if (saves_ > 0 || writes_ > 0 || !settled_) return;
    std::exchange(settled_, nullptr)();
}

} // namespace tarvish
