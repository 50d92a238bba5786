// corvane-engine built with the test isolator (Tests/Support/FakeVoiceIsolator.h) in place of the
// voice-isolation models, for tests of the voice requests through the real helper process.

#include "Support/FakeVoiceIsolator.h"
#include "tarvish-engine/EngineHelper.h"

int main() {
    auto loaders = tarvish::EngineHost::defaultLoaders();
    loaders.isolator = [](const tarvish::ModelManager& models) {
        return tarvish::testing::FakeVoiceIsolator::open(models.isolationDir());
    };
    tarvish::EngineHelper::serve(std::move(loaders));
}
