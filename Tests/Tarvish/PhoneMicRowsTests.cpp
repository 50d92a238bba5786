// The phone rows' states and the standby countdown, from the service's published state.
#include "Tarvish/Phone/PhoneMicRows.h"

#include <gtest/gtest.h>

namespace tarvish {
namespace {

using namespace std::chrono_literals;
using PhoneMicRows::Action;
using PhoneMicRows::Row;
using PhoneMicRows::State;

// A fixed instant handed to the code as the current time, so the countdown lines do not depend on
// when the test runs.
const Clock::TimePoint now = Clock::TimePoint{} + 1'800'000'000s;
const PairedPhone anna{"aaaaaaaaaaaaaaaa", "Anna"};
const PairedPhone ben{"bbbbbbbbbbbbbbbb", "Ben"};

std::vector<Row::Kind> kinds(const std::vector<Row>& rows) {
    std::vector<Row::Kind> found;
    for (const Row& row : rows) found.push_back(row.kind);
    return found;
}

TEST(PhoneMicRows, TheFirstStateThatAppliesIsShown) {
    State state;
    EXPECT_EQ(kinds(PhoneMicRows::rows(state, now)), std::vector{Row::Kind::empty});
    state.phones = {anna, ben};
    EXPECT_EQ(kinds(PhoneMicRows::rows(state, now)), (std::vector{Row::Kind::phone, Row::Kind::phone, Row::Kind::pairAnother}));
    // Each step adds to the state and clears nothing: the two phones are still set while the
    // pairing row shows, and the pairing is still on while the question shows. That is how the
    // precedence is tested.
    state.pairing = true;
    EXPECT_EQ(kinds(PhoneMicRows::rows(state, now)), std::vector{Row::Kind::pairing});
    state.asking = "Pixel";
    state.problem = "配对失败次数过多，已停止。请重新开始配对。";
    const auto question = PhoneMicRows::rows(state, now);
    ASSERT_EQ(kinds(question), std::vector{Row::Kind::question});
    EXPECT_EQ(question[0].title, "「Pixel」想用作这台电脑的麦克风");
    EXPECT_EQ(question[0].subtitle, "只有你自己的 iPhone 才点允许。");
    EXPECT_EQ(question[0].buttons, (std::vector<PhoneMicRows::Button>{{"拒绝", Action::deny}, {"允许", Action::allow, true}}));
    state.askingReplaces = true;
    EXPECT_NE(PhoneMicRows::rows(state, now)[0].subtitle.find("替换"), std::string::npos)
        << "allowing a phone named like a paired one says that it replaces it";
}

TEST(PhoneMicRows, OnlyTheConnectedPhonesRowCountsDownItsStandby) {
    const std::string off = "未待命 · 这时用这台电脑的麦克风（在手机「Mac」页点开始待命）";
    struct Case {
        std::optional<std::chrono::seconds> left;
        std::string line;
    };
    // The cases sit on the rounding edges: 89 s is 1.48 minutes and shows 1, 90 s is 1.5 minutes
    // and shows 2. Zero, a time already past and no time at all give the off line.
    const Case cases[] = {
        {30s, "待命中 · 还剩 1 分钟"}, {89s, "待命中 · 还剩 1 分钟"}, {90s, "待命中 · 还剩 2 分钟"},
        {600s, "待命中 · 还剩 10 分钟"}, {0s, off}, {-5s, off}, {std::nullopt, off},
    };
    for (const Case& c : cases) {
        State state{{anna, ben}, ben.id, {}, false, {}, false, {}};
        if (c.left) state.standbyUntil = now + *c.left;
        const auto rows = PhoneMicRows::rows(state, now);
        // The value after the text only labels a failure; -1 stands for a case without a standby
        // time.
        EXPECT_EQ(rows[1].subtitle, c.line) << (c.left ? c.left->count() : -1);
        EXPECT_EQ(rows[0].subtitle, off) << "another paired phone never shows the connected phone's standby";
    }
    // The standby time lies 600 s ahead, but no phone is connected, so Anna's line must still be
    // the off line.
    State nobody{{anna}, {}, now + 600s, false, {}, false, {}};
    EXPECT_EQ(PhoneMicRows::status(nobody, anna, now), off);
}

} // namespace
} // namespace tarvish
