// The dictionary page joined to the real application model (in a private home): typed terms reach the
// saved dictionary with their origin, learned terms show and a delete makes the vocabulary forget them,
// and the model's changes reach the page.
#include "AppModelHarness.h"
#include "Tarvish/Dictionary/AppModelDictionary.h"
#include "Tarvish/Dictionary/DictionaryTabModel.h"

#include <gtest/gtest.h>

namespace tarvish {
namespace {

TEST(AppModelDictionary, ThePagesAdditionsAndDeletionsReachTheModel) {
    testing::AppModelHarness home;
    AppModel& model = home.start();
    AppModelDictionary app(model);
    int announced = 0;
    auto watch = app.observeChanges([&] { ++announced; });
    DictionaryTabModel page(app, home.main, {}, [](Task) {});

    page.newTerm = "Kubernetes, GitHub";
    page.add();
    EXPECT_EQ(model.settings().dictionary, (std::vector<std::string>{"Kubernetes", "GitHub"}));
    EXPECT_EQ(TarvishSettings::load(home.defaults).dictionary, model.settings().dictionary) << "saved";
    ASSERT_TRUE(app.origin("kubernetes"));
    EXPECT_EQ(app.origin("kubernetes")->source, TermOrigin::Source::manual);
    EXPECT_GE(announced, 1);

    model.vocabulary().record("GitHub", TermOrigin::Source::edit, {"改成 GitHub"}, std::chrono::system_clock::now());
    const auto learned = page.recentlyLearned().learned();
    ASSERT_EQ(learned.size(), 1u);
    EXPECT_EQ(learned[0].term, "GitHub");

    page.recentlyLearned().remove("GitHub");
    EXPECT_EQ(model.settings().dictionary, (std::vector<std::string>{"Kubernetes"}));
    EXPECT_FALSE(app.origin("GitHub")) << "the vocabulary forgets a removed term";
    EXPECT_TRUE(page.recentlyLearned().learned().empty());
}

} // namespace
} // namespace tarvish
