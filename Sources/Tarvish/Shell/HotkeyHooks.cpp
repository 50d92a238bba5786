/*
 * Fills three hooks of the application model; each lambda keeps its own copy of the accessor and
 * calls it when the hook fires, not here.
 */
#include "Tarvish/Shell/HotkeyHooks.h"

#include "Tarvish/App/AppModel.h"
#include "Tarvish/Shell/ShellDictation.h"

namespace tarvish {

void connectHotkeyHooks(AppModel& app, std::function<ShellDictation&()> dictation) {
    app.setHotkeySuspended = [dictation](bool suspended) { dictation().setHotkeySuspended(suspended); };
    app.onHotkeyChanged = [dictation] { dictation().applySettings(); };
    app.setHotkeyTesting = [dictation](bool testing) { dictation().setHotkeyTesting(testing); };
}

} // namespace tarvish
