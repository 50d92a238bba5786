/*
 * Builds the settings column once in the constructor and from then on only copies state into the
 * finished widgets. A user's choice goes to a setter of the model or, for updates, straight to the
 * updater; their change announcements then lead back to `refresh` or `refreshUpdates`, which read
 * everything anew. No widget is the source of a value, so a control whose change did not take
 * effect falls back to the real state at the next refresh. Choices travel as list positions, so
 * the labels and the handlers must use the same tables in the same order.
 */
#include "Tarvish/Settings/GeneralTab.h"

#include "Tarvish/Dictation/HotkeyRecorder.h"
#include "Tarvish/Dictation/HotkeyRecorderView.h"

#include "Tarvish/App/AppModel.h"
#include "Tarvish/DesignSystem/ButtonStyles.h"
#include "Tarvish/DesignSystem/ChoiceBox.h"
#include "Tarvish/DesignSystem/DS.h"
#include "Tarvish/DesignSystem/Fonts.h"
#include "Tarvish/DesignSystem/FormRows.h"
#include "Tarvish/DesignSystem/Labels.h"
#include "Tarvish/DesignSystem/SettingsForm.h"
#include "Tarvish/DesignSystem/SymbolView.h"
#include "Tarvish/Settings/UpdatesSection.h"
#include "Tarvish/Shell/AppUpdater.h"
#include "Tarvish/Shell/BundleInfo.h"
#include "TarvishCore/Support/Localization.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>

#include <algorithm>

namespace tarvish {

namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }
// Not named tr: inside the pages' members that name would be QObject::tr, which knows no catalogue.
QString localized(const char* text) { return q(L10n::tr(text)); }

// Keeps the order of the choices, because the handlers look up the chosen value by the position of
// its label.
template <typename Choices>
QStringList labels(const Choices& choices) {
    QStringList list;
    for (const auto& choice : choices) list << q(choice.label);
    return list;
}

// The reverse of a handler's lookup: it turns a stored value into the position to select. With the
// key modes listed as true, false, a stored false gives 1. A value missing from the list gives -1,
// which a combo box shows as no selection.
template <typename Choices, typename Value>
int indexOf(const Choices& choices, const Value& value) {
    for (std::size_t index = 0; index < choices.size(); ++index)
        if (choices[index].value == value) return static_cast<int>(index);
    return -1;
}

// A status mark, the title with its explanation below, and the grant button while not granted.
QWidget* permissionRow(const GeneralTabModel::PermissionRow& row, std::function<void()> grant, QWidget* parent) {
    auto* widget = new QWidget(parent);
    auto* line = new QHBoxLayout(widget);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    auto* mark = new SymbolView(row.granted ? Symbol::checkmarkCircleFill : Symbol::xmarkOctagonFill,
                                row.granted ? DS::ok() : DS::rec(), 15, widget);
    line->addWidget(mark, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(new PlainLabel(q(row.title), widget));
    auto* help = makeNote(q(row.help), Foreground::secondary(), widget);
    help->setWordWrap(true);
    texts->addWidget(help);
    // The stretch of 1 gives the texts all the spare width, so wrapped help has room and the
    // button keeps its natural size at the right.
    line->addLayout(texts, 1);
    if (!row.granted) {
        QAbstractButton* button = FormRows::button(localized("去授权"));
        // The row itself is the context object, so the connection ends when the row is deleted on
        // a rebuild. `grant` is moved into it, which is fine because a row has at most one button.
        QObject::connect(button, &QAbstractButton::clicked, widget, std::move(grant));
        line->addWidget(button, 0, Qt::AlignTop);
    }
    return widget;
}

} // namespace

// The order of the steps matters: the recorder must exist before the key section uses it, and
// every section must have created its widgets before the first `refresh` writes to them. That
// first refresh shows what the model already holds; the new device read waits until the page is
// shown.
GeneralTab::GeneralTab(AppModel& app, Setup setup, QWidget* parent)
    : QWidget(parent), app_(app), updater_(setup.updater), model_(app, setup.services) {
    QVBoxLayout* page = makeScrollingPage(this);
    // The layout's parent widget is the scrolled content, which becomes the parent of widgets
    // placed directly in the column.
    QWidget* content = page->parentWidget();

    saveProblem_ = makeNote({}, DS::warn(), content);
    saveProblem_->setWordWrap(true);
    page->addWidget(saveProblem_);

    // The hooks capture the application model and not the page, and read the settings afresh at
    // each call, so the recorder works on the current record and not on a copy from construction
    // time.
    recorder_ = std::make_unique<HotkeyRecorder>(HotkeyRecorder::Hooks{
        .settings = [&app]() -> const TarvishSettings& { return app.settings(); },
        .setSettings = [&app](const TarvishSettings& settings) { app.setSettings(settings); },
        .setHotkeySuspended =
            [&app](bool suspended) {
                // The hook may be unset, and calling an empty std::function would throw.
                if (app.setHotkeySuspended) app.setHotkeySuspended(suspended);
            },
        .onChanged = setup.services.onTriggerChanged,
    });
    addKeySection(*page);
    addMicrophoneSection(*page, setup.phoneRows);
    // Without a maker the whole section is left out, frame included, so no empty box remains
    // between the microphone and the language.
    if (setup.voicePrintSection) {
        auto* voice = new FormSection(content);
        auto* rows = new QVBoxLayout(voice);
        rows->setContentsMargins(18, 14, 18, 16);
        rows->addWidget(setup.voicePrintSection(voice));
        page->addWidget(voice);
    }
    addLanguageSection(*page);
    addAppearanceAndStartSections(*page);
    addUpdatesSection(*page);
    addPermissionSection(*page);
    // Takes up the leftover height, so that a tall window does not spread the sections apart.
    page->addStretch(1);

    model_.onChange = [this] { refresh(); };
    // One loop can connect these signals only because their member pointers have the same type; a
    // signal with other parameters needs its own connect. Several of them may fire for one change,
    // which costs a repeated `refresh` but gives the same result.
    for (auto signal : {&AppModel::settingsChanged, &AppModel::changed, &AppModel::settingsSaveFailureChanged})
        connect(&app_, signal, this, &GeneralTab::refresh);
    connect(&app_, &AppModel::permissionsChanged, this, &GeneralTab::refresh);
    connect(&updater_, &AppUpdater::changed, this, &GeneralTab::refreshUpdates);
    refresh();
    refreshUpdates();
}

// The callback captures this page, so it is dropped before the members are destroyed; nothing the
// model does while it is torn down can then reach a half-destroyed page.
GeneralTab::~GeneralTab() { model_.onChange = nullptr; }

// Runs at each showing and not just the first, so a device plugged in or a permission changed
// while the page was hidden is picked up.
void GeneralTab::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    model_.refresh();
}

void GeneralTab::addKeySection(QVBoxLayout& page) {
    auto section = SectionRows::add(page, localized("快捷键"));
    keyForm_ = section.form;
    auto* recorderView = new HotkeyRecorderView(*recorder_, section.section);
    keyForm_->addRow(makeFormLabel(localized("听写键")), recorderView);
    keyMode_ = new ChoiceBox(section.section);
    keyMode_->addItems(labels(GeneralTabModel::keyModes()));
    // `activated` is emitted for a user's choice but not for `setCurrentIndex`, so `refresh` can
    // set the selection without writing the setting back. With `currentIndexChanged` each refresh
    // could start another edit.
    connect(keyMode_, qOverload<int>(&QComboBox::activated), this,
            [this](int index) { model_.setTapToToggle(GeneralTabModel::keyModes().at(index).value); });
    keyForm_->addRow(makeFormLabel(localized("按键方式")), keyMode_);
    doubleTap_ = makeToggle(localized("双击进入免提模式（再按一次结束）"), section.section,
                            [this](bool on) { model_.setDoubleTapHandsFree(on); });
    keyForm_->addRow(doubleTap_);

    // Both this row and the double-tap row are made once and stay in the form; `refresh` hides or
    // shows the whole row, so no gap is left.
    fnWarning_ = FormRows::problem(localized("fn 键被系统占用：按下会同时打开表情或系统听写。"));
    keyForm_->addRow(fnWarning_);
    // `refresh` does not touch the recorder's view, so the view needs its own connection to follow
    // the settings.
    connect(&app_, &AppModel::settingsChanged, recorderView, &HotkeyRecorderView::refresh);
}

void GeneralTab::addMicrophoneSection(QVBoxLayout& page, const SectionMaker& phoneRows) {
    auto section = SectionRows::add(page, localized("麦克风"));
    micForm_ = section.form;
    microphone_ = new ChoiceBox(section.section);
    connect(microphone_, qOverload<int>(&QComboBox::activated), this, [this](int index) {
        // The rows are computed again at the moment of the choice, while the index comes from the
        // list filled at the last refresh. The bounds check drops an index that no longer fits,
        // such as 3 when three rows are left.
        const auto rows = model_.microphoneRows();
        if (index >= 0 && index < static_cast<int>(rows.size())) model_.chooseMicrophone(rows[index].value);
    });
    micForm_->addRow(makeFormLabel(localized("输入设备")), microphone_);
    // Without a maker an empty widget takes the place, so `phoneRows_` is a real form row in
    // either case and `refresh` can set its visibility without a null check.
    phoneRows_ = phoneRows ? phoneRows(section.section) : new QWidget(section.section);
    micForm_->addRow(phoneRows_);
    playSounds_ = makeToggle(localized("开始和结束时播放提示音"), section.section, [this](bool on) { model_.setPlaySounds(on); });
    micForm_->addRow(playSounds_);
    mute_ = makeToggle(localized("录音时静音其他声音（音乐、视频）"), section.section,
                       [this](bool on) { model_.setMuteWhileDictating(on); });
    micForm_->addRow(mute_);
}

void GeneralTab::addLanguageSection(QVBoxLayout& page) {
    auto section = SectionRows::add(page, localized("语言"));
    language_ = new ChoiceBox(section.section);
    // Filled in the order of `all()`, which the handler below and the search in `refresh` both
    // rely on.
    for (InterfaceLanguage language : InterfaceLanguages::all()) language_->addItem(q(InterfaceLanguages::title(language)));
    connect(language_, qOverload<int>(&QComboBox::activated), this,
            [this](int index) { model_.chooseInterfaceLanguage(InterfaceLanguages::all().at(index)); });
    section.form->addRow(makeFormLabel(localized("界面语言")), language_);
    languageNote_ = makeNote({}, DS::warn(), section.section);
    languageNote_->setWordWrap(true);
    section.form->addRow(languageNote_);
    script_ = new SegmentedPicker(labels(GeneralTabModel::scripts()), section.section);
    script_->onChosen = [this](int index) { model_.setScriptPreference(GeneralTabModel::scripts().at(index).value); };
    section.form->addRow(makeFormLabel(localized("中文输出")), script_);
}

// Adds two sections. The login switch is filled by `refresh`, and stays disabled until the model
// has read the desktop's state.
void GeneralTab::addAppearanceAndStartSections(QVBoxLayout& page) {
    auto appearance = SectionRows::add(page, localized("外观"));
    theme_ = new SegmentedPicker(labels(GeneralTabModel::themes()), appearance.section);
    theme_->onChosen = [this](int index) { model_.setAppearance(GeneralTabModel::themes().at(index).value); };
    appearance.form->addRow(makeFormLabel(localized("主题")), theme_);

    auto start = SectionRows::add(page, localized("启动"));
    login_ = makeToggle(localized("登录时自动启动"), start.section, [this](bool on) { model_.setLaunchAtLogin(on); });
    start.form->addRow(login_);
    loginNote_ = makeNote({}, DS::warn(), start.section);
    start.form->addRow(loginNote_);
    // A Linux desktop has no dock icon to show or hide, so the stored choice has no row.
}

// These switches bypass the model and the settings record: they write to the updater, and its
// `changed` signal brings the new state back through `refreshUpdates`.
void GeneralTab::addUpdatesSection(QVBoxLayout& page) {
    auto section = SectionRows::add(page, localized("更新"));
    autoCheck_ = makeToggle(localized("自动检查更新"), section.section, [this](bool on) { updater_.setAutomaticallyChecks(on); });
    section.form->addRow(autoCheck_);
    autoInstall_ = makeToggle(localized("自动下载并安装更新"), section.section,
                              [this](bool on) { updater_.setAutomaticallyDownloads(on); });
    section.form->addRow(autoInstall_);

    auto* versionRow = new QWidget(section.section);
    auto* line = new QHBoxLayout(versionRow);
    line->setContentsMargins(0, 0, 0, 0);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(new PlainLabel(q(UpdatesSection::versionLine(BundleInfo::main())), versionRow));
    versionNote_ = makeNote({}, Foreground::secondary(), versionRow);
    texts->addWidget(versionNote_);
    updateProgress_ = makeNote({}, Foreground::secondary(), versionRow);
    texts->addWidget(updateProgress_);
    line->addLayout(texts, 1);
    check_ = new QPushButton(localized("检查更新…"), versionRow);
    GhostButtonStyle::apply(*check_);
    connect(check_, &QPushButton::clicked, this, [this] {
        // The button's enabled state dates from the last `refreshUpdates`, so the updater is asked
        // again at the click.
        if (!updater_.canCheck()) return;
        if (QWidget* top = window()) top->activateWindow();
        updater_.checkForUpdates();
    });
    line->addWidget(check_, 0, Qt::AlignVCenter);
    section.form->addRow(versionRow);
}

void GeneralTab::addPermissionSection(QVBoxLayout& page) {
    auto section = SectionRows::add(page, localized("权限"));
    // The permission rows get a holder with a layout of their own, so they can be cleared and
    // rebuilt without disturbing the form around them.
    auto* holder = new QWidget(section.section);
    permissions_ = new QVBoxLayout(holder);
    permissions_->setContentsMargins(0, 0, 0, 0);
    permissions_->setSpacing(10);
    section.form->addRow(holder);
}

// Copies the model's whole state into the widgets, whatever signal led here. It can run at any
// time after construction and as often as needed, since it keeps nothing from an earlier run.
void GeneralTab::refresh() {
    const auto problem = model_.saveProblem();
    saveProblem_->setText(problem ? q(*problem) : QString());
    saveProblem_->setVisible(problem.has_value());

    keyMode_->setCurrentIndex(indexOf(GeneralTabModel::keyModes(), model_.tapToToggle()));
    doubleTap_->setChecked(model_.doubleTapHandsFree());
    keyForm_->setRowVisible(doubleTap_, model_.showsDoubleTap());
    keyForm_->setRowVisible(fnWarning_, model_.showsFnWarning());

    // The list is emptied and refilled because devices come and go. Clearing also loses the
    // selection, so it has to be set after the items are in; no matching row gives -1 and an empty
    // box.
    const auto rows = model_.microphoneRows();
    microphone_->clear();
    for (const auto& row : rows) microphone_->addItem(q(row.text));
    const auto selected = model_.selectedMicrophone();
    microphone_->setCurrentIndex(selected ? static_cast<int>(*selected) : -1);
    micForm_->setRowVisible(phoneRows_, model_.showsPhoneRows());
    playSounds_->setChecked(model_.playSounds());
    mute_->setChecked(model_.muteWhileDictating());

    const auto& languages = InterfaceLanguages::all();
    // The distance from the start of the list is the position: the second language gives 1.
    language_->setCurrentIndex(static_cast<int>(
        std::find(languages.begin(), languages.end(), model_.interfaceLanguage()) - languages.begin()));
    languageNote_->setText(model_.languageNote() ? q(*model_.languageNote()) : QString());
    languageNote_->setVisible(model_.languageNote().has_value());
    script_->select(indexOf(GeneralTabModel::scripts(), model_.scriptPreference()));
    theme_->select(indexOf(GeneralTabModel::themes(), model_.appearance()));

    // Off and disabled together mean "not read yet"; off but enabled means the desktop really
    // reports no automatic start.
    login_->setChecked(model_.loginOn().value_or(false));
    login_->setEnabled(model_.loginOn().has_value());
    loginNote_->setText(model_.loginNote() ? q(*model_.loginNote()) : QString());
    loginNote_->setVisible(model_.loginNote().has_value());

    refreshPermissions();
}

// Rows are rebuilt and not updated, because the mark and the presence of the button both depend on
// whether the permission is granted.
void GeneralTab::refreshPermissions() {
    FormRows::clear(*permissions_);
    // `kind` is copied into the callback because `row` belongs to a temporary list that ends with
    // this loop, long before a click.
    for (const auto& row : model_.permissionRows())
        permissions_->addWidget(permissionRow(row, [this, kind = row.kind] { model_.grant(kind); },
                                              permissions_->parentWidget()));
}

// Reads the updater's flags once and derives the rest from that one reading, so the switches,
// notes and button agree with each other. Checked comes from the flags and enabled from the
// derived state, so a switch can be on and still be locked.
void GeneralTab::refreshUpdates() {
    const auto flags = UpdatesSection::Flags::of(updater_);
    const auto state = UpdatesSection::state(flags);
    autoCheck_->setChecked(flags.automaticallyChecks);
    autoCheck_->setEnabled(state.checksEnabled);
    autoInstall_->setChecked(flags.automaticallyDownloads);
    autoInstall_->setEnabled(state.downloadsEnabled);
    versionNote_->setText(q(state.note.value_or("")));
    versionNote_->setVisible(state.note.has_value());
    updateProgress_->setText(q(state.progress.value_or("")));
    updateProgress_->setVisible(state.progress.has_value());
    check_->setEnabled(state.checkEnabled);
}

} // namespace tarvish
