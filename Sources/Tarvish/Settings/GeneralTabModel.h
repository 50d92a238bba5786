#pragma once

#include "Tarvish/Settings/InterfaceLanguage.h"
#include "Tarvish/Settings/MicrophonePicker.h"
#include "TarvishCore/Audio/AudioDevices.h"
#include "TarvishCore/Storage/SettingsEnums.h"
#include "TarvishCore/Storage/TarvishSettings.h"
#include "TarvishCore/Support/Executor.h"
#include "TarvishCore/Support/Lifetime.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarvish {

class AppModel;
class AudioHardware;
class UserDefaults;

// The General settings page without its view: the dictation key's mode, the microphone, sounds, the
// interface language and the output script, the theme, launch at login, and the permission
// rows. Every control writes one settings field through the application model at once. The
// page itself keeps only the device list, the default device and the login status it read when shown,
// and the notes of its own actions. Main thread only.
class GeneralTabModel {
public:
    template <typename Value>
    struct Choice {
        Value value;
        std::string label;
    };
    struct PermissionRow {
        enum class Kind { microphone, accessibility };
        Kind kind;
        std::string title;
        bool granted = false;
        std::string help; // what the permission means on this desktop
    };
    struct Services {
        AudioHardware& audio;
        MainThreadExecutor& main;
        // Runs the blocking reads of a refresh away from the main thread.
        std::function<void(Task)> background;
        // The application's own defaults domain, which holds the interface language.
        UserDefaults& languageDefaults;
        InterfaceLanguages::Restart restart;
        // Turns the desktop's accessibility bus on.
        std::function<void()> enableAccessibility;
        // Run after a change of the dictation key's settings, so that the hotkey monitor follows.
        std::function<void()> onTriggerChanged;
    };

    GeneralTabModel(AppModel& app, Services services);
    ~GeneralTabModel();

    // When the page comes into view: the permissions now, then the devices and the login status, read
    // away from the main thread.
    void refresh();

    // 快捷键
    static std::vector<Choice<bool>> keyModes();
    bool tapToToggle() const;
    void setTapToToggle(bool tap);
    bool showsDoubleTap() const;
    bool doubleTapHandsFree() const;
    void setDoubleTapHandsFree(bool on);
    bool showsFnWarning() const;

    // 麦克风
    std::vector<MicrophonePicker::Row> microphoneRows() const;
    std::optional<std::size_t> selectedMicrophone() const;
    void chooseMicrophone(const std::optional<std::string>& uid);
    bool showsPhoneRows() const;
    bool playSounds() const;
    void setPlaySounds(bool on);
    bool muteWhileDictating() const;
    void setMuteWhileDictating(bool on);

    // 语言
    InterfaceLanguage interfaceLanguage() const;
    void chooseInterfaceLanguage(InterfaceLanguage language);
    // Why the last language choice did not restart the application.
    const std::optional<std::string>& languageNote() const { return languageNote_; }
    static std::vector<Choice<ScriptPreference>> scripts();
    ScriptPreference scriptPreference() const;
    void setScriptPreference(ScriptPreference preference);

    // 外观
    static std::vector<Choice<AppearanceMode>> themes();
    AppearanceMode appearance() const;
    void setAppearance(AppearanceMode mode);

    // 启动
    // Absent until the first refresh read it; the switch is off and disabled meanwhile.
    std::optional<bool> loginOn() const { return loginOn_; }
    // After the change the switch shows what the desktop really has, and a note when that is not the
    // asked-for state.
    void setLaunchAtLogin(bool on);
    const std::optional<std::string>& loginNote() const { return loginNote_; }

    // 权限
    std::vector<PermissionRow> permissionRows() const;
    void grant(PermissionRow::Kind kind);

    // The last settings change could not be saved.
    std::optional<std::string> saveProblem() const;

    // Told when what the page holds itself changed: the devices, the login status, a note.
    std::function<void()> onChange;

private:
    const TarvishSettings& settings() const;
    void edit(const std::function<void(TarvishSettings&)>& change);
    void changed() const;

    AppModel& app_;
    Services services_;
    std::vector<AudioDevices::Device> mics_;
    std::optional<AudioDevices::Device> defaultMic_;
    std::optional<bool> loginOn_;
    std::optional<std::string> loginNote_;
    std::optional<std::string> languageNote_;
    // Reads that end after the page has gone find it gone.
    Lifetime lifetime_;
};

} // namespace tarvish
