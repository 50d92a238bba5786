/*
 * Answers the page's questions from the live settings record and turns each of its choices into an
 * edit of that record. Edits are announced by the application model's own signals, while `changed`
 * announces only what is held here: devices, login status and notes. `refresh` starts on the main
 * thread, reads the devices in the background and posts the result back, where a lifetime token
 * decides whether there is still a page to update.
 */
#include "Tarvish/Settings/GeneralTabModel.h"

#include "Tarvish/App/AppModel.h"
#include "Tarvish/Shell/DesktopSession.h"
#include "TarvishCore/Support/Localization.h"

namespace tarvish {

namespace {

// The last list and default device any General page read, so that a page made again shows them at once.
std::vector<AudioDevices::Device>& lastMics() {
    // Used without a lock: the constructor reads it and the posted half of `refresh` writes it,
    // both on the main thread.
    static std::vector<AudioDevices::Device> mics;
    return mics;
}
std::optional<AudioDevices::Device>& lastDefault() {
    static std::optional<AudioDevices::Device> device;
    return device;
}

} // namespace

GeneralTabModel::GeneralTabModel(AppModel& app, Services services)
    : app_(app), services_(std::move(services)), mics_(lastMics()), defaultMic_(lastDefault()) {}

// Ended first, so that a result arriving later finds its token expired and leaves the members
// alone.
GeneralTabModel::~GeneralTabModel() { lifetime_.end(); }

const TarvishSettings& GeneralTabModel::settings() const { return app_.settings(); }

// Works on a copy of the whole record and hands it back in one call, so the fields that `change`
// does not touch keep their current values and the application model sees a single change.
void GeneralTabModel::edit(const std::function<void(TarvishSettings&)>& change) {
    TarvishSettings next = app_.settings();
    change(next);
    app_.setSettings(next);
}

void GeneralTabModel::changed() const {
    if (onChange) onChange();
}

void GeneralTabModel::refresh() {
    app_.refreshPermissions();
    AudioHardware& audio = services_.audio;
    MainThreadExecutor& main = services_.main;
    // One look at the autostart file; the model it goes through belongs to the main thread.
    const bool loginOn = app_.launchAtLogin();
    // The task uses local references and not `services_`, because this object may be gone while
    // the devices are read. The captured `this` is used only behind the token check. The audio
    // hardware and the executor must therefore outlive the task, not just the page.
    services_.background([page = lifetime_.token(), this, &audio, &main, loginOn] {
        auto mics = AudioDevices::inputs(audio);
        auto defaultMic = AudioDevices::resolve(audio, std::nullopt);
        main.post([page, this, mics = std::move(mics), defaultMic = std::move(defaultMic), loginOn] {
            // Stored before the token check, so a read that outlives its page still serves the
            // next one.
            lastMics() = mics;
            lastDefault() = defaultMic;
            if (!page) return;
            mics_ = mics;
            defaultMic_ = defaultMic;
            loginOn_ = loginOn;
            changed();
        });
    });
}

std::vector<GeneralTabModel::Choice<bool>> GeneralTabModel::keyModes() {
    return {{true, L10n::tr("按一下开始，再按一下结束")}, {false, L10n::tr("按住说话，松开结束")}};
}

bool GeneralTabModel::tapToToggle() const { return settings().tapToToggle; }

void GeneralTabModel::setTapToToggle(bool tap) {
    // Choosing the current mode again neither saves the record nor disturbs the hotkey monitor.
    if (tap == tapToToggle()) return;
    edit([tap](TarvishSettings& s) { s.tapToToggle = tap; });
    // Called after the edit, so that a listener reading the settings finds the new value.
    if (services_.onTriggerChanged) services_.onTriggerChanged();
}

// With tap-to-toggle a second tap already means stop, so the option is offered only in hold mode.
bool GeneralTabModel::showsDoubleTap() const { return !tapToToggle(); }

bool GeneralTabModel::doubleTapHandsFree() const { return settings().doubleTapHandsFree; }

void GeneralTabModel::setDoubleTapHandsFree(bool on) {
    if (on == doubleTapHandsFree()) return;
    edit([on](TarvishSettings& s) { s.doubleTapHandsFree = on; });
    if (services_.onTriggerChanged) services_.onTriggerChanged();
}

bool GeneralTabModel::showsFnWarning() const { return settings().hotkey() == Hotkey::fn && !app_.permissions().fnKeyFree; }

std::vector<MicrophonePicker::Row> GeneralTabModel::microphoneRows() const {
    return MicrophonePicker::rows(mics_, defaultMic_);
}

// The result is a position in `microphoneRows()`, so it fits a list only if that was filled from
// the same devices.
std::optional<std::size_t> GeneralTabModel::selectedMicrophone() const {
    return MicrophonePicker::selected(microphoneRows(), settings().microphoneUID);
}

void GeneralTabModel::chooseMicrophone(const std::optional<std::string>& uid) {
    edit([&uid](TarvishSettings& s) { s.microphoneUID = uid; });
}

bool GeneralTabModel::showsPhoneRows() const {
    // An unset microphone compares unequal to the phone's identifier, so the rows stay hidden
    // without a separate check.
    return settings().microphoneUID == std::string(TarvishSettings::phoneMicrophoneUID);
}

bool GeneralTabModel::playSounds() const { return settings().playSounds; }
void GeneralTabModel::setPlaySounds(bool on) {
    edit([on](TarvishSettings& s) { s.playSounds = on; });
}
bool GeneralTabModel::muteWhileDictating() const { return settings().muteWhileDictating; }
void GeneralTabModel::setMuteWhileDictating(bool on) {
    edit([on](TarvishSettings& s) { s.muteWhileDictating = on; });
}

InterfaceLanguage GeneralTabModel::interfaceLanguage() const {
    return InterfaceLanguages::current(services_.languageDefaults);
}

void GeneralTabModel::chooseInterfaceLanguage(InterfaceLanguage language) {
    // The new result replaces the old note, so a successful choice also clears an earlier
    // complaint.
    languageNote_ = InterfaceLanguages::set(language, services_.languageDefaults, services_.restart);
    // The language lies outside the settings record, so no settings signal would tell the page.
    changed();
}

std::vector<GeneralTabModel::Choice<ScriptPreference>> GeneralTabModel::scripts() {
    std::vector<Choice<ScriptPreference>> list;
    for (ScriptPreference preference : allScriptPreferences()) list.push_back({preference, title(preference)});
    return list;
}
ScriptPreference GeneralTabModel::scriptPreference() const { return settings().scriptPreference; }
void GeneralTabModel::setScriptPreference(ScriptPreference preference) {
    edit([preference](TarvishSettings& s) { s.scriptPreference = preference; });
}

std::vector<GeneralTabModel::Choice<AppearanceMode>> GeneralTabModel::themes() {
    std::vector<Choice<AppearanceMode>> list;
    for (AppearanceMode mode : allAppearanceModes()) list.push_back({mode, title(mode)});
    return list;
}
AppearanceMode GeneralTabModel::appearance() const { return settings().appearance; }
void GeneralTabModel::setAppearance(AppearanceMode mode) {
    edit([mode](TarvishSettings& s) { s.appearance = mode; });
}

void GeneralTabModel::setLaunchAtLogin(bool on) {
    app_.setLaunchAtLogin(on);
    // The state is read back and not assumed. If on was asked for and off is read, the switch
    // returns to off and the note says why; a later success removes the note.
    loginOn_ = app_.launchAtLogin();
    if (*loginOn_ != on)
        loginNote_ = on ? L10n::tr("没能设置登录时自动启动，详情见日志") : L10n::tr("没能取消登录时自动启动，详情见日志");
    else
        loginNote_.reset();
    changed();
}

std::vector<GeneralTabModel::PermissionRow> GeneralTabModel::permissionRows() const {
    const Permissions& permissions = app_.permissions();
    std::vector<PermissionRow> rows = {
        {PermissionRow::Kind::microphone, L10n::tr("麦克风"),
         permissions.microphone == Permissions::Microphone::authorized,
         L10n::tr("桌面不单独管理麦克风权限：声音服务器里有输入设备，就能录音。")},
        {PermissionRow::Kind::accessibility, L10n::tr("辅助功能"), permissions.accessibility,
         L10n::tr("读取输入框、插入文字要用桌面的辅助功能总线（AT-SPI）。去授权会打开它；有的应用要重新启动后才会接入。")},
    };
    // `back()` is the accessibility row, so a row added after it would receive the Wayland notice
    // instead.
    if (permissions.waylandSession) rows.back().help += "\n" + DesktopSession::waylandNotice();
    return rows;
}

void GeneralTabModel::grant(PermissionRow::Kind kind) {
    // Only the accessibility row has a switch to turn on; for the microphone row the request below
    // is the whole action.
    if (kind == PermissionRow::Kind::accessibility && services_.enableAccessibility) services_.enableAccessibility();
    app_.requestMicrophone(); // refreshes every permission
}

// The text is made at each call from the failure currently held, so the message disappears once
// the application model no longer reports one.
std::optional<std::string> GeneralTabModel::saveProblem() const {
    if (!app_.settingsSaveFailure()) return std::nullopt;
    return L10n::tr("设置没能保存，重新启动后会丢失这次的改动：%@", *app_.settingsSaveFailure());
}

} // namespace tarvish
