#pragma once

#include "Tarvish/Dictation/DictationDesk.h"
#include "Tarvish/Shell/ShellDictation.h"

#include <chrono>

namespace tarvish {

// The dictation controller and its desktop pieces as the shell uses them.
class DeskDictation final : public ShellDictation {
public:
    // How long quitting waits for a recording to reach the history: enough to recognise a long
    // recording, or to deliver one in processing (the controller's own, shorter wait), short enough for
    // a logout.
    static constexpr std::chrono::seconds quitSaveWait{5};

    explicit DeskDictation(DictationDesk::Setup setup);

    DictationActivity activity() const override;
    void begin(bool handsFree) override { desk_.controller().begin(handsFree); }
    void finish() override { desk_.controller().finish(); }
    void recoverLast() override { desk_.controller().recoverLast(); }
    std::optional<std::size_t> recoverableSamples() const override;
    void applySettings() override { desk_.controller().applySettings(); }
    void cancelForQuit() override;
    bool startHotkey() override { return desk_.hotkey().start(); }
    void setHotkeySuspended(bool suspended) override { desk_.hotkey().setSuspended(suspended); }
    void setHotkeyTesting(bool testing) override { desk_.hotkey().setTesting(testing); }

    // The application in front and another application's selection, from the controller's own view
    // of the desktop.
    std::optional<RunningApplication> frontmostApplication() { return desk_.workspace().frontmostApplication(); }
    std::optional<std::string> selectedText(pid_t application) { return desk_.focus().selectedText(application); }

private:
    DictationDesk desk_;
    DictationController& controller_;
};

} // namespace tarvish
