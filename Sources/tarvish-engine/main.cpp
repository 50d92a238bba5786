// corvane-engine: the helper process that Corvane starts to run the speech and voice-isolation models.

#include "tarvish-engine/EngineHelper.h"

int main() { tarvish::EngineHelper::serve(tarvish::EngineHost::defaultLoaders()); }
