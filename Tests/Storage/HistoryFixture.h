#pragma once

#include "Support/TemporaryFolder.h"
#include "TarvishCore/Storage/HistoryStore.h"
#include "TarvishCore/Support/UnixTime.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace tarvish::testing {

// A history store on a real database in a fresh "History" folder.
class HistoryTest : public ::testing::Test {
protected:
    HistoryTest() { reopen(); }

    void reopen() { store = std::make_unique<HistoryStore>(folder / "History"); }

    static std::chrono::system_clock::time_point at(double secondsSince1970) {
        return UnixTime::date(secondsSince1970);
    }

    static HistoryItem entry(const std::string& id, double created, const std::string& text = "text",
                             const std::string& rawText = "raw") {
        return {.id = id, .createdAt = at(created), .text = text, .rawText = rawText, .outcome = "raw"};
    }

    // The item with a recording of `samples` samples saved by `owner`.
    HistoryItem withAudio(HistoryItem item, HistoryStore& owner, size_t samples = 1600) {
        item.audioFile = owner.saveAudio(std::vector<float>(samples, 0.25f), item.id);
        EXPECT_TRUE(item.audioFile);
        return item;
    }
    HistoryItem withAudio(HistoryItem item, size_t samples = 1600) {
        return withAudio(std::move(item), *store, samples);
    }

    std::filesystem::path audio(const std::string& id) const { return folder / "History" / "audio" / (id + ".wav"); }

    TemporaryFolder folder;
    std::unique_ptr<HistoryStore> store;
};

} // namespace tarvish::testing
