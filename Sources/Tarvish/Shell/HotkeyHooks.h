#pragma once

#include <functional>

namespace tarvish {

class AppModel;
class ShellDictation;

// Points the application model's dictation-key hooks at the dictation, where the application is put
// together: the key recorders of the wizard and of the settings pause the global monitor while they
// listen, and a newly recorded key dictates at once. `dictation` is asked at each call (the shell makes
// the controller on first use).
void connectHotkeyHooks(AppModel& app, std::function<ShellDictation&()> dictation);

} // namespace tarvish
