/*
 * Builds a scrolling settings page of four sections once and then keeps it in step with two
 * models, one for the privacy settings and one for the storage figures. Controls pass the user's
 * choice to a model and do not update the page themselves. The models' onChange callbacks and
 * several application signals all lead to refresh(), which rewrites values, row visibility and
 * notes from the models. Since refresh() uses the controls of all sections, these must be built
 * before it first runs. Showing the page additionally asks for the history offer and the storage
 * figures.
 */
#include "Tarvish/Settings/PrivacyTab.h"

#include "Tarvish/App/AppModel.h"
#include "Tarvish/DesignSystem/ChoiceBox.h"
#include "Tarvish/DesignSystem/DS.h"
#include "Tarvish/DesignSystem/Fonts.h"
#include "Tarvish/DesignSystem/FormRows.h"
#include "Tarvish/DesignSystem/Help.h"
#include "Tarvish/DesignSystem/Labels.h"
#include "Tarvish/DesignSystem/SettingsForm.h"
#include "Tarvish/DesignSystem/Spinner.h"
#include "TarvishCore/Support/Localization.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

namespace tarvish {

namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }
// Not named tr: inside the pages' members that name would be QObject::tr, which knows no catalogue.
QString localized(const char* text) { return q(L10n::tr(text)); }

using Choices = std::vector<PrivacyTabModel::RetentionChoice>;

// Items are added in the order of the choices, so an item's index is also the index of its value.
// The handler keeps its own copy of the list, which lets callers pass a temporary.
QComboBox* makeRetentionPicker(const Choices& choices, QWidget* parent,
                               std::function<void(std::optional<std::int64_t>)> chosen) {
    auto* picker = new ChoiceBox(parent);
    for (const auto& choice : choices) picker->addItem(q(choice.label));
    // The activated signal is sent only when the user picks an item, so showRetention() can set
    // the index without storing the value again.
    QObject::connect(picker, qOverload<int>(&QComboBox::activated), picker,
                     [choices, chosen = std::move(chosen)](int index) { chosen(choices.at(index).value); });
    return picker;
}

// Selects the choice equal to the value, where no value matches a choice that has none. With
// choices of 7, 30 and none, 30 selects index 1, while 45 matches nothing and leaves the picker
// blank at -1, so no wrong period is shown.
void showRetention(QComboBox& picker, const Choices& choices, const std::optional<std::int64_t>& value) {
    int shown = -1;
    for (std::size_t index = 0; index < choices.size(); ++index)
        if (choices[index].value == value) shown = static_cast<int>(index);
    picker.setCurrentIndex(shown);
}

// A toggle's row whose label is a heading with an explanation.
QWidget* helpToggleRow(const QString& title, const QString& help, QCheckBox*& toggle, QWidget* parent,
                       std::function<void(bool)> changed) {
    // The toggle parameter is a reference to the caller's pointer and is filled in here, so the
    // caller can reach the box inside the returned row.
    auto* row = new QWidget(parent);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->addWidget(new HelpHeader(title, help, row), 1);
    toggle = makeToggle({}, row, std::move(changed));
    // The box shows no text of its own: screen readers name it by the row's title.
    toggle->setAccessibleName(title);
    // Top alignment keeps the box level with the heading when the row grows taller.
    line->addWidget(toggle, 0, Qt::AlignTop);
    return row;
}

QLabel* wrappedNote(ViewColor color, QWidget* parent) {
    QLabel* note = makeNote({}, color, parent);
    note->setWordWrap(true);
    // Lets the user select and copy the text, for instance that of an error.
    note->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return note;
}

// Hides the label when there is no note, so that it takes no space in its layout.
void showNote(QLabel& label, const std::optional<std::string>& note) {
    label.setText(note ? q(*note) : QString());
    label.setVisible(note.has_value());
}

} // namespace

PrivacyTab::PrivacyTab(AppModel& app, PrivacyTabModel::Services services, QWidget* parent)
    : QWidget(parent), app_(app), model_(app, std::move(services)), storage_(app) {
    // The dialogs sit behind replaceable members, and the button handlers see only a path or
    // nothing.
    askForExportFile = [this](const std::string& proposed) -> std::optional<std::filesystem::path> {
        const QString file = QFileDialog::getSaveFileName(this, localized("导出数据…"), QDir::home().filePath(q(proposed)));
        // An empty name means the dialog was cancelled; the handler then does nothing.
        if (file.isEmpty()) return std::nullopt;
        return std::filesystem::path(file.toStdString());
    };
    askForImportFile = [this]() -> std::optional<std::filesystem::path> {
        const QString file = QFileDialog::getOpenFileName(this, localized("导入数据…"), QDir::homePath());
        if (file.isEmpty()) return std::nullopt;
        return std::filesystem::path(file.toStdString());
    };

    QVBoxLayout* page = makeScrollingPage(this);

    addSendingSection(*page);
    addLearningSection(*page);
    addStorageSection(*page);
    addBackupSection(*page);
    // Takes up the spare height, so the sections stay together at the top.
    page->addStretch(1);

    // Set only after the sections are built, because refresh() uses their controls without
    // checking the pointers.
    model_.onChange = [this] { refresh(); };
    storage_.onChange = [this] { refresh(); };
    // The braces need signals of one and the same type; a signal with other arguments needs a
    // connect of its own.
    for (auto signal :
         {&AppModel::settingsChanged, &AppModel::changed, &AppModel::storageChanged, &AppModel::backupChanged})
        connect(&app_, signal, this, &PrivacyTab::refresh);
    connect(&app_, &AppModel::vocabularyTickChanged, this, [this] { model_.readHistoryOffer(); });
    // A dictation stored, an import or a clearing changes the history the figures count.
    connect(&app_, &AppModel::lastResultChanged, this, [this] {
        // A hidden page skips this, as showEvent() asks for the figures again when it next
        // appears.
        if (isVisible()) storage_.appeared();
    });
    refresh();
}

// The models are members and outlive this body, so their callbacks are cut first; a late notice
// would otherwise call refresh() on a page being torn down.
PrivacyTab::~PrivacyTab() {
    model_.onChange = nullptr;
    storage_.onChange = nullptr;
}

// Runs on each showing and not just the first, so changes made while the page was hidden are
// picked up.
void PrivacyTab::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    model_.readHistoryOffer();
    storage_.appeared();
}

void PrivacyTab::addSendingSection(QVBoxLayout& page) {
    auto section = SectionRows::add(
        page, localized("发送给整理服务的内容"),
        localized("只发光标前后约 1,500 字和 App 名，专有名词更准。密钥、密码、卡号先在本机隐去；密码框不读取。录音不上传。"));
    sendContext_ = makeToggle(localized("附带光标前后的文字"), section.section, [this](bool on) { model_.setSendContext(on); });
    section.form->addRow(sendContext_);

    add_ = new QToolButton(section.section);
    add_->setText(localized("添加…"));
    // A click opens the menu at once; the button has no action of its own.
    add_->setPopupMode(QToolButton::InstantPopup);
    add_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    auto* menu = new QMenu(add_);
    // The running applications are read each time the menu opens.
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        // Clearing also deletes the actions of the previous opening, so entries do not pile up.
        menu->clear();
        // A bare ampersand in a menu text marks a shortcut letter and would disappear from the
        // name, hence the conversion. The identifier is copied into the handler because the list
        // does not last until the click.
        for (const auto& application : model_.runningApps())
            menu->addAction(withLiteralAmpersands(q(application.name)), this,
                            [this, id = application.identifier] { model_.exclude(id); });
    });
    add_->setMenu(menu);
    auto* addRow = new QWidget(section.section);
    QBoxLayout* line = makeRow(addRow);
    line->addWidget(add_);
    line->addStretch(1);
    section.form->addRow(makeFormLabel(localized("不读取这些 App")), addRow);

    // The excluded applications get a holder with its own layout, so refreshExcluded() can empty
    // and refill it without touching the form's rows.
    auto* holder = new QWidget(section.section);
    excluded_ = new QVBoxLayout(holder);
    excluded_->setContentsMargins(0, 0, 0, 0);
    excluded_->setSpacing(6);
    section.form->addRow(holder);
}

void PrivacyTab::addLearningSection(QVBoxLayout& page) {
    auto section = SectionRows::add(page, {});
    // Kept because refresh() hides and shows single rows, which only the form can do together with
    // their spacing.
    learnForm_ = section.form;
    learnForm_->addRow(helpToggleRow(
        localized("从我的使用中学习"),
        localized("越用越准：你改过的词，和你常说的人名、产品名、术语，会自动记进词典（在「词典 › 最近学到」里随时删）。为此会把改动的那一小段、以及听写结果（每攒几条一起）再发给整理服务找出这些词；听写结果整理时本来就发过一次，录音不发送。"),
        learn_, section.section, [this](bool on) { model_.setLearnFromEdits(on); }));
    screenRow_ = helpToggleRow(
        localized("在微信这类读不到输入框的 App 里也学"),
        localized("微信不让辅助功能读输入框。打开后，往这类 App 里听写完的两分钟内，Corvane截取那个窗口的下半部分，在本机识别文字，看你发出去前改了什么。截图不保存、不上传，只有改动的那一小段会发给整理服务。需要「屏幕录制」权限。"),
        readScreen_, section.section, [this](bool on) { model_.setLearnByReadingScreen(on); });
    learnForm_->addRow(screenRow_);

    // The offer's title and detail stay empty here. refresh() fills them and shows the row only
    // while learning is on and there is something to offer.
    offerRow_ = new QWidget(section.section);
    auto* offer = new QVBoxLayout(offerRow_);
    offer->setContentsMargins(0, 0, 0, 0);
    offer->setSpacing(4);
    offerTitle_ = new PlainLabel(offerRow_);
    offerTitle_->setWordWrap(true);
    offerDetail_ = wrappedNote(Foreground::secondary(), offerRow_);
    offer->addWidget(offerTitle_);
    offer->addWidget(offerDetail_);
    auto* buttons = new QWidget(offerRow_);
    QBoxLayout* buttonLine = makeRow(buttons, 8);
    // Both buttons are made without a parent; adding them to the line's layout gives them to the
    // widget that holds it.
    QAbstractButton* decline = FormRows::button(localized("不用"));
    QAbstractButton* accept = FormRows::button(localized("发送并学习"), true);
    connect(decline, &QAbstractButton::clicked, this, [this] { model_.answerHistoryOffer(false); });
    connect(accept, &QAbstractButton::clicked, this, [this] { model_.answerHistoryOffer(true); });
    buttonLine->addWidget(decline);
    buttonLine->addWidget(accept);
    buttonLine->addStretch(1);
    offer->addWidget(buttons);
    learnForm_->addRow(offerRow_);
}

void PrivacyTab::addStorageSection(QVBoxLayout& page) {
    auto section = SectionRows::add(page, localized("本地保存"), localized("只存在这台电脑。录音超过期限或上限时先删最旧的，文字历史不受影响。"));
    storageForm_ = section.form;
    // The three pickers of this section share one helper and differ in their list of choices and
    // their setter. The same lists are passed to showRetention() in refresh(), and a picker given
    // another list there would show the wrong item.
    historyDays_ = makeRetentionPicker(PrivacyTabModel::historyChoices(), section.section,
                                       [this](auto days) { model_.setHistoryDays(days); });
    storageForm_->addRow(makeFormLabel(localized("历史保留")), historyDays_);
    foreverWarning_ = FormRows::problem(localized("历史会一直增长；录音仍按下面的期限清理。"));
    storageForm_->addRow(foreverWarning_);
    keepAudio_ = makeToggle(localized("同时保存录音（用于回听）"), section.section, [this](bool on) { model_.setKeepAudio(on); });
    storageForm_->addRow(keepAudio_);
    // The retention and size pickers for recordings stay usable whether or not recordings are
    // kept, since refresh() never disables them.
    audioDays_ = makeRetentionPicker(PrivacyTabModel::audioDayChoices(), section.section,
                                     [this](auto days) { model_.setAudioDays(days); });
    storageForm_->addRow(makeFormLabel(localized("录音保留")), audioDays_);
    audioCap_ = makeRetentionPicker(PrivacyTabModel::audioCapChoices(), section.section,
                                    [this](auto megabytes) { model_.setAudioCapMB(megabytes); });
    storageForm_->addRow(makeFormLabel(localized("录音最多占用")), audioCap_);

    auto* figures = new QWidget(section.section);
    auto* column = new QVBoxLayout(figures);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    // The spinner sits beside the list of figures and not inside it, so clearing the list in
    // refresh() leaves the spinner alone.
    figuresPending_ = new Spinner(figures);
    column->addWidget(figuresPending_, 0, Qt::AlignRight);
    figures_ = new QVBoxLayout;
    figures_->setSpacing(3);
    column->addLayout(figures_);
    storageForm_->addRow(makeFormLabel(localized("占用空间")), figures);

    auto* cleanRow = new QWidget(section.section);
    QBoxLayout* cleanLine = makeRow(cleanRow, 10);
    // The title comes from storage_ in refresh(), which also disables the button while a cleaning
    // runs.
    clean_ = new QPushButton(cleanRow);
    clean_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(clean_, &QPushButton::clicked, this, [this] { storage_.cleanNow(); });
    cleanNote_ = wrappedNote(Foreground::secondary(), cleanRow);
    cleanLine->addWidget(clean_);
    cleanLine->addWidget(cleanNote_, 1);
    storageForm_->addRow(cleanRow);

    auto* clearAll = static_cast<QPushButton*>(FormRows::button(localized("立即清空全部历史和录音"), false, true));
    // The casts here and below rely on FormRows::button() creating a QPushButton behind its more
    // general return type.
    connect(clearAll, &QAbstractButton::clicked, this, [this] { model_.clearAllHistory(); });
    clearHabits_ = static_cast<QPushButton*>(FormRows::button({}, false, true));
    connect(clearHabits_, &QAbstractButton::clicked, this, [this] { model_.clearHabits(); });
    // Each button gets a row of its own with a stretch after it, which keeps it at its natural
    // width on the left.
    for (QPushButton* button : {clearAll, clearHabits_}) {
        auto* row = new QWidget(section.section);
        QBoxLayout* line = makeRow(row);
        line->addWidget(button);
        line->addStretch(1);
        storageForm_->addRow(row);
    }
}

void PrivacyTab::addBackupSection(QVBoxLayout& page) {
    auto section = SectionRows::add(page, localized("搬到另一台电脑"),
                                    localized("历史、词典、习惯和设置打包成一个文件，在另一台电脑导入。API key 不打包。"));
    auto* buttons = new QWidget(section.section);
    QBoxLayout* line = makeRow(buttons, 8);
    export_ = static_cast<QPushButton*>(FormRows::button(localized("导出数据…")));
    import_ = static_cast<QPushButton*>(FormRows::button(localized("导入数据…")));
    connect(export_, &QAbstractButton::clicked, this, [this] {
        // The proposed name is made at the click, so it reflects the time of the export and not
        // that of opening the page.
        if (auto file = askForExportFile(PrivacyTabModel::backupFileName(std::chrono::system_clock::now())))
            model_.exportTo(*file);
    });
    connect(import_, &QAbstractButton::clicked, this, [this] {
        if (auto file = askForImportFile()) model_.importFrom(*file);
    });
    line->addWidget(export_);
    line->addWidget(import_);
    line->addStretch(1);
    section.form->addRow(buttons);
    // Shared by export and import: it shows the progress of either and afterwards the result.
    backupNote_ = wrappedNote(Foreground::secondary(), section.section);
    section.form->addRow(backupNote_);
}

// Rewrites everything from the models on each notice, whatever changed. It must not start work
// that itself reports a change, or it would be called again without end.
void PrivacyTab::refresh() {
    sendContext_->setChecked(model_.sendContext());
    refreshExcluded();

    learn_->setChecked(model_.learnFromEdits());
    readScreen_->setChecked(model_.learnByReadingScreen());
    // Reading the screen is a refinement of learning, so its row is hidden while learning is off;
    // the box keeps showing the stored setting.
    learnForm_->setRowVisible(screenRow_, model_.learnFromEdits());
    const auto offer = model_.historyOfferLines();
    learnForm_->setRowVisible(offerRow_, model_.learnFromEdits() && !offer.empty());
    // A non-empty offer must hold at least two lines, the title and the detail, as both are read
    // without a further check.
    if (!offer.empty()) {
        offerTitle_->setText(q(offer[0]));
        offerDetail_->setText(q(offer[1]));
    }

    showRetention(*historyDays_, PrivacyTabModel::historyChoices(), model_.historyDays());
    storageForm_->setRowVisible(foreverWarning_, model_.showsForeverWarning());
    keepAudio_->setChecked(model_.keepAudio());
    showRetention(*audioDays_, PrivacyTabModel::audioDayChoices(), model_.audioDays());
    showRetention(*audioCap_, PrivacyTabModel::audioCapChoices(), model_.audioCapMB());

    const auto figures = storage_.figures();
    // Missing figures mean they are not known yet, which shows the spinner. An empty list counts
    // as known and shows neither spinner nor lines.
    figuresPending_->setVisible(!figures);
    FormRows::clear(*figures_);
    for (const std::string& line : figures.value_or(std::vector<std::string>{})) {
        // figures_ is a nested layout without a widget of its own, so the new label takes the
        // spinner's parent, the widget that contains both.
        auto* label = new FigureLabel(calloutFont(), figuresPending_->parentWidget());
        label->setText(q(line));
        label->setColor(Foreground::secondary());
        figures_->addWidget(label, 0, Qt::AlignRight);
    }
    clean_->setText(q(storage_.cleanTitle()));
    clean_->setEnabled(!storage_.cleaning());
    showNote(*cleanNote_, storage_.note());
    clearHabits_->setText(q(model_.clearHabitsTitle()));

    // Export and import are locked together, so neither can be started while the other is running.
    export_->setEnabled(!model_.busy());
    import_->setEnabled(!model_.busy());
    // The text of a running operation goes before the result of an earlier one; with neither, the
    // note is hidden.
    showNote(*backupNote_, model_.busy() ? model_.busy() : model_.migrationNote());
}

// Rebuilds the list from scratch, which avoids matching old rows to new entries. An empty list
// leaves the holder without rows.
void PrivacyTab::refreshExcluded() {
    FormRows::clear(*excluded_);
    for (const auto& application : model_.excluded()) {
        auto* row = new QWidget(excluded_->parentWidget());
        QBoxLayout* line = makeRow(row);
        line->addWidget(new PlainLabel(q(application.name), row));
        line->addStretch(1);
        auto* remove = new QPushButton(localized("移除"), row);
        remove->setFlat(true);
        remove->setCursor(Qt::PointingHandCursor);
        // Captures the identifier by value, so the handler does not depend on the loop variable.
        // Including the application again changes the model, whose notice brings the list up to
        // date.
        connect(remove, &QPushButton::clicked, this, [this, id = application.identifier] { model_.include(id); });
        line->addWidget(remove);
        excluded_->addWidget(row);
    }
}

} // namespace tarvish
