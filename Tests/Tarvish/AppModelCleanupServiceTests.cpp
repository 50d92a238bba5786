// The cleanup-service page joined to the real application model (in a private home): its writes reach
// the saved settings one by one, a saved key gives the model's rewriter its back-end, and every change
// the model announces reaches the page.
#include "AppModelHarness.h"
#include "Tarvish/Settings/AITabModel.h"
#include "Tarvish/Settings/AppModelCleanupService.h"
#include "Tarvish/Settings/ServicePickerModel.h"
#include "Tarvish/Settings/ThirdPartyProviderFieldsModel.h"

#include <gtest/gtest.h>

namespace tarvish {
namespace {

TEST(AppModelCleanupService, ThePagesWritesAndKeysReachTheModel) {
    testing::AppModelHarness home;
    AppModel& model = home.start();
    home.settle([] { return false; }, std::chrono::milliseconds(200)); // the stored keys are read
    int raised = 0;
    AppModelCleanupService app(model, [&] { ++raised; });
    int announced = 0;
    auto watch = app.observeChanges([&] { ++announced; });

    ServicePicker::choose(app, ServicePicker::Service::of(LLMVendor::openai));
    EXPECT_EQ(model.settings().provider, ProviderKind::openAICompatible);
    EXPECT_EQ(model.settings().llmVendor, LLMVendor::openai);
    EXPECT_EQ(TarvishSettings::load(home.defaults).llmVendor, LLMVendor::openai) << "saved";
    EXPECT_GE(announced, 4) << "each write is announced";

    AITabModel page(app, home.main, [](Task) {});
    EXPECT_FALSE(page.canTest());
    ThirdPartyProviderFieldsModel fields(app, home.main, [&page] { page.test(); });
    fields.setKey("sk-openai-joined\n");
    fields.save();
    ASSERT_TRUE(home.settle([&] { return !fields.keychain().pending(); }));
    ASSERT_TRUE(model.rewriter().backend());
    EXPECT_EQ(app.rewriter().get(), &model.rewriter());
    EXPECT_TRUE(page.testing()) << "saving tests the connection";

    app.activate();
    EXPECT_EQ(raised, 1);
}

} // namespace
} // namespace tarvish
