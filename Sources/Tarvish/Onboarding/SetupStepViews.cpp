// The steps that set dictation up: the permissions, the clean-up service and speech models, the key.

// First: the hotkey recorder's view pulls in the hotkey monitor, whose member is named like a Qt macro.
#include "Tarvish/Dictation/HotkeyRecorderView.h"

#include "Tarvish/DesignSystem/DS.h"
#include "Tarvish/DesignSystem/Fonts.h"
#include "Tarvish/DesignSystem/FormRows.h"
#include "Tarvish/DesignSystem/MessageBox.h"
#include "Tarvish/DesignSystem/Spinner.h"
#include "Tarvish/DesignSystem/SymbolView.h"
#include "Tarvish/Onboarding/KeyTexts.h"
#include "Tarvish/Onboarding/OnboardingCards.h"
#include "Tarvish/Onboarding/OnboardingStepViews.h"
#include "Tarvish/Onboarding/StepViewParts.h"
#include "Tarvish/Settings/ServiceBadge.h"
#include "Tarvish/Settings/SignInAddress.h"
#include "Tarvish/Settings/StatusLine.h"
#include "TarvishCore/Support/Localization.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarvish {

namespace {

using StepViewParts::column;
using StepViewParts::localized;
using StepViewParts::qt;

// A step's column, its heading first.
QVBoxLayout* stepColumn(QWidget* step, const QString& title, const QString& subtitle) {
    auto* layout = column(step, 12);
    layout->addWidget(OnboardingBlocks::stepTitle(title, subtitle));
    return layout;
}

// Builds its cards once and lets refresh show or hide them, so a permission granted outside the
// wizard appears at the next refresh without rebuilding. The buttons only ask the model; a tick
// comes from the permissions read back, not from the click.
class PermissionsStep final : public StepView {
public:
    explicit PermissionsStep(OnboardingModel& model) : model_(model) {
        auto* layout = stepColumn(this, localized("先开两个权限"), localized("Corvane需要听到你说话，并把文字放进其他 App。授权成功会自动打勾。"));
        const Permissions now = model_.app().permissions();
        // Only `authorized` counts as granted; every other microphone state leaves the card
        // unticked. The value passed here is just a starting one, since the refresh at the end of
        // the constructor sets it again.
        microphone_ = new PermissionCard(Symbol::micFill, localized("麦克风"), localized("只在你按下快捷键后录音，录音在本机识别，不上传。"),
                                         now.microphone == Permissions::Microphone::authorized,
                                         [this] { model_.requestMicrophone(); });
        layout->addWidget(microphone_);
        microphoneHelp_ = new ToneLabel(localized("没有找到可以录音的输入设备。接上麦克风，或在系统的声音设置里打开输入设备；接好后这里会自动打勾。"),
                                        DS::warn(), systemFont(12));
        layout->addWidget(microphoneHelp_);
        accessibility_ = new PermissionCard(
            Symbol::accessibility, localized("辅助功能"),
            localized("用来监听快捷键、知道光标在哪、把文字插进去。点「开启」打开桌面的辅助功能接口，然后回到这里。"),
            now.accessibility, [this] { model_.requestAccessibility(); });
        layout->addWidget(accessibility_);
        accessibilityHelp_ = new ToneLabel(
            localized("已请求打开桌面的辅助功能接口。已经打开的程序要重新启动才会接入；如果这里一直没有打勾，请在桌面设置的「辅助功能」里打开辅助技术，然后重新登录。"),
            DS::warn(), systemFont(12));
        layout->addWidget(accessibilityHelp_);
        sessionNotice_ = new ToneLabel(QString(), DS::warn(), systemFont(12));
        layout->addWidget(sessionNotice_);

        auto* tipTexts = new QWidget;
        auto* tipColumn = new QVBoxLayout(tipTexts);
        tipColumn->setContentsMargins(0, 0, 0, 0);
        tipColumn->setSpacing(6);
        tipColumn->addWidget(new ToneLabel(localized("建议：把「按下 🌐 键时」改成「无操作」"), Foreground::primary(),
                                           systemFont(13, FontWeight::medium)));
        tipColumn->addWidget(new ToneLabel(localized("否则按 fn 会同时弹出表情或系统听写。"), Foreground::secondary(), systemFont(12)));
        tipColumn->addWidget(new ToneLabel(localized("在桌面的键盘设置里取消 fn 键的其他功能。"), Foreground::secondary(), systemFont(12)));
        auto* tipRow = new QWidget;
        auto* tip = new QHBoxLayout(tipRow);
        tip->setContentsMargins(0, 0, 0, 0);
        tip->setSpacing(10);
        tip->addWidget(new SymbolView(Symbol::globe, DS::warn(), 16), 0, Qt::AlignTop);
        tip->addWidget(tipTexts, 1);
        fnTip_ = OnboardingBlocks::card(tipRow);
        layout->addWidget(fnTip_);
        layout->addStretch(1);
        refresh();
    }

    void refresh() override {
        const Permissions now = model_.app().permissions();
        microphone_->setGranted(now.microphone == Permissions::Microphone::authorized);
        accessibility_->setGranted(now.accessibility);
        microphoneHelp_->setVisible(model_.showsMicrophoneHelp());
        accessibilityHelp_->setVisible(model_.showsAccessibilityHelp());
        const auto notice = model_.sessionNotice();
        // An absent notice becomes an empty string, so no old warning stays behind in the hidden
        // label.
        sessionNotice_->setText(QString::fromStdString(notice.value_or("")));
        sessionNotice_->setVisible(notice.has_value());
        // The tip is shown only while fnKeyFree is false, and the whole card goes with it, frame
        // included.
        fnTip_->setVisible(!now.fnKeyFree);
    }

private:
    OnboardingModel& model_;
    PermissionCard* microphone_;
    PermissionCard* accessibility_;
    ToneLabel* microphoneHelp_;
    ToneLabel* accessibilityHelp_;
    ToneLabel* sessionNotice_;
    QWidget* fnTip_;
};

// The routing service's mark, in the colour of the text beside it.
class ServiceMark final : public QWidget {
public:
    ServiceMark() {
        setFixedSize(22, 22);
        // The colour is resolved in each paintEvent and not stored, so a repaint is all that a
        // change of appearance needs.
        redrawOnAppearanceChange(*this);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // A scale at which ServiceBadge::size comes out as the widget's width in device pixels: 22
        // × 2 = 44 on a screen with a ratio of 2, and 33 at 1.5.
        const qreal ratio = devicePixelRatioF() * 22.0 / ServiceBadge::size;
        painter.drawPixmap(rect(), ServiceBadge::icon("openrouter", true, Foreground::primary().resolved(), ratio));
    }
};

// The decisions about sign-in and failures sit in PrepareStep; this view turns its answers into
// shown, hidden and filled widgets. A click calls signIn, cancel, retry or setEnglishEnhancement
// on the step, and those handlers touch no widget themselves: the change is seen when refresh next
// runs. The step is reached by reference through the model, so a sign-in does not end with the
// view.
class PrepareStepView final : public StepView {
public:
    explicit PrepareStepView(OnboardingModel& model) : model_(model), step_(model.prepare()) {
        auto* layout = stepColumn(this, localized("整理服务和语音模型"), localized("语音识别在本机完成；整理（去口头禅、加标点、排版）交给大模型。"));

        // The sign-in card.
        auto* signIn = new QWidget;
        auto* signInColumn = new QVBoxLayout(signIn);
        signInColumn->setContentsMargins(0, 0, 0, 0);
        signInColumn->setSpacing(10);
        auto* head = new QHBoxLayout;
        head->setSpacing(10);
        head->addWidget(new ServiceMark, 0, Qt::AlignVCenter);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(new ToneLabel(localized("用 OpenRouter 免费整理"), Foreground::primary(), systemFont(13, FontWeight::semibold)));
        offer_ = new ToneLabel(
            localized("登录即可用免费模型，每天 50 次。想要更多次数或更好的模型（如 Claude Sonnet），之后在 OpenRouter 网站自己充值。"),
            Foreground::secondary(), systemFont(12));
        texts->addWidget(offer_);
        head->addLayout(texts, 1);
        // The spinner, the cancel button, the connected notice and the sign-in button share the
        // end of this row, and refresh shows what fits step_.control(). A waiting sign-in is the
        // one case with two of them: the spinner and the cancel button.
        spinner_ = new Spinner(nullptr, 14);
        head->addWidget(spinner_, 0, Qt::AlignVCenter);
        cancel_ = new QPushButton(localized("取消"));
        connect(cancel_, &QPushButton::clicked, this, [this] { step_.cancel(); });
        head->addWidget(cancel_, 0, Qt::AlignVCenter);
        connected_ = OnboardingBlocks::notice(Symbol::checkmarkCircleFill, DS::ok(), localized("已连接"), 12);
        head->addWidget(connected_, 0, Qt::AlignVCenter);
        signInButton_ = FormRows::button(localized("登录"), true);
        connect(signInButton_, &QAbstractButton::clicked, this, [this] { step_.signIn(); });
        head->addWidget(signInButton_, 0, Qt::AlignVCenter);
        signInColumn->addLayout(head);
        // The label inside the notice comes back through the last argument. refresh needs both:
        // the outer widget to hide and the label to fill.
        failure_ = OnboardingBlocks::notice(Symbol::exclamationTriangleFill, DS::warn(), QString(), 12, &failureText_);
        signInColumn->addWidget(failure_);
        address_ = new SignInAddress;
        signInColumn->addWidget(address_);
        noteDivider_ = cardDivider();
        signInColumn->addWidget(noteDivider_);
        note_ = new ToneLabel(QString(), Foreground::secondary(), systemFont(12));
        signInColumn->addWidget(note_);
        layout->addWidget(OnboardingBlocks::card(signIn));

        // The speech-model card.
        auto* models = new QWidget;
        auto* modelColumn = new QVBoxLayout(models);
        modelColumn->setContentsMargins(0, 0, 0, 0);
        modelColumn->setSpacing(8);
        engineLine_ = new StatusLine(localized("中文 / 英文语音模型"), step_.engineLine());
        modelColumn->addWidget(engineLine_);
        // The failure and its retry side by side, so that what to do next fits under them.
        auto* failureRow = new QHBoxLayout;
        failureRow->setSpacing(10);
        engineFailure_ = OnboardingBlocks::notice(Symbol::exclamationTriangleFill, DS::warn(), QString(), 12,
                                                  &engineFailureText_);
        failureRow->addWidget(engineFailure_, 1);
        modelColumn->addLayout(failureRow);
        english_ = new QCheckBox(localized("英文增强（推荐，英文专有名词更准）"));
        english_->setFont(systemFont(13));
        connect(english_, &QCheckBox::toggled, this, [this](bool on) {
            // toggled fires for changes made by code as well as for clicks. Comparing with the
            // stored setting keeps a change that only mirrors it from being written back.
            if (on != model_.app().settings().useSecondEngine) step_.setEnglishEnhancement(on);
        });
        modelColumn->addWidget(english_);
        whisperLine_ = new StatusLine(localized("英文增强模型"), step_.whisperLine());
        modelColumn->addWidget(whisperLine_);
        auto* whisperFailureRow = new QHBoxLayout;
        whisperFailureRow->setSpacing(10);
        whisperFailure_ = OnboardingBlocks::notice(Symbol::exclamationTriangleFill, DS::warn(), QString(), 12,
                                                   &whisperFailureText_);
        whisperFailureRow->addWidget(whisperFailure_, 1);
        whisperRetry_ = new QPushButton(localized("重试"));
        // Both retry buttons make the same call, which adds one to the shared count and prepares
        // the engines again; the English model has no retry of its own.
        connect(whisperRetry_, &QPushButton::clicked, this, [this] { step_.retry(); });
        whisperFailureRow->addWidget(whisperRetry_, 0, Qt::AlignTop);
        // The English model's files are many and their folder deep: their help opens on its own.
        whisperByHand_ = new QPushButton(localized("手动安装…"));
        connect(whisperByHand_, &QPushButton::clicked, this, [this] {
            // The note is fetched at the click and not when the button is built, so it fits the
            // present state. If the failure is gone by then, there is no note and no box opens.
            if (const auto help = step_.englishModelByHandNote())
                MessageBox::openHelp({localized("手动安装英文增强模型"), qt(*help)}, window());
        });
        whisperFailureRow->addWidget(whisperByHand_, 0, Qt::AlignTop);
        modelColumn->addLayout(whisperFailureRow);
        progress_ = new QWidget;
        auto* progressColumn = new QVBoxLayout(progress_);
        progressColumn->setContentsMargins(0, 0, 0, 0);
        progressColumn->setSpacing(4);
        bar_ = new QProgressBar;
        bar_->setRange(0, 1000);
        bar_->setTextVisible(false);
        bar_->setFixedHeight(6);
        progressColumn->addWidget(bar_);
        progressText_ = new ToneLabel(QString(), Foreground::secondary(), systemFont(12));
        progressColumn->addWidget(progressText_);
        modelColumn->addWidget(progress_);
        retry_ = new QPushButton(localized("重试"));
        connect(retry_, &QPushButton::clicked, this, [this] { step_.retry(); });
        // The button joins the failure's row although it is made after the widgets below it. Being
        // outside the notice, it can stay visible while a retry runs and the failure itself is
        // gone.
        failureRow->addWidget(retry_, 0, Qt::AlignTop);
        handPlacement_ = new ToneLabel(QString(), Foreground::secondary(), systemFont(12));
        handPlacement_->setWordWrap(true);
        // The text says where the model's files go, so the user must be able to select and copy
        // from it.
        handPlacement_->setTextInteractionFlags(Qt::TextSelectableByMouse);
        modelColumn->addWidget(handPlacement_);
        layout->addWidget(OnboardingBlocks::card(models));
        layout->addStretch(1);
        refresh();
    }

    // Can run any number of times: it reads the step and the app and changes only widgets, so it
    // starts no work and writes no setting.
    void refresh() override {
        using Control = PrepareStep::Control;
        const Control control = step_.control();
        spinner_->setVisible(control == Control::spinner || control == Control::spinnerWithCancel);
        cancel_->setVisible(control == Control::spinnerWithCancel);
        connected_->setVisible(control == Control::connected);
        signInButton_->setVisible(control == Control::signIn);
        const auto failure = step_.failure();
        failure_->setVisible(failure.has_value());
        failureText_->setText(qt(failure.value_or("")));
        note_->setText(qt(step_.note()));
        address_->setPhase(step_.login().phase());
        // Once the user signs in by hand, what the sign-in offers gives its room to the address, so
        // that the speech model's help below still stands whole.
        offer_->setVisible(!SignInAddress::applies(step_.login().phase()));
        // The address to open by hand takes the place of the note, which matters only after the sign-in;
        // a failed speech model takes its room for what to do.
        const bool showsNote = !SignInAddress::applies(step_.login().phase()) && !step_.engineFailure();
        // The divider goes with the note, or it would be left with nothing of its own to divide.
        noteDivider_->setVisible(showsNote);
        note_->setVisible(showsNote);

        const OnboardingApp& app = model_.app();
        // The line carries a single word for a failure; the full sentence goes in the notice below
        // it, with the retry count once there is one. After two retries that failed it ends in
        // 「（已重试 2 次）」.
        engineLine_->setState(step_.engineLine());
        const auto engineFailure = step_.engineFailure();
        engineFailure_->setVisible(engineFailure.has_value());
        engineFailureText_->setText(qt(engineFailure.value_or("")));
        // Without the main model the English one cannot come either: the room goes to what to do.
        english_->setVisible(!engineFailure);
        const bool english = app.settings().useSecondEngine;
        if (english_->isChecked() != english) {
            // Holds back toggled while the box catches up with the setting. The blocker ends with
            // this block, so later clicks are heard again.
            const QSignalBlocker quiet(english_);
            english_->setChecked(english);
        }
        // Needs both the wish for the English model and a main model that has not failed. The
        // state is set even while the line is hidden, so it is current when the line appears.
        whisperLine_->setVisible(english && !engineFailure);
        whisperLine_->setState(step_.whisperLine());
        // Empty when the English model is not wanted or the main model failed, so the two failure
        // notices don't show together.
        const auto whisperFailure = step_.whisperFailure();
        whisperFailure_->setVisible(whisperFailure.has_value());
        whisperFailureText_->setText(qt(whisperFailure.value_or("")));
        // A layout can't be hidden like a widget, so the widgets of this row are hidden one by
        // one.
        whisperRetry_->setVisible(whisperFailure.has_value());
        whisperByHand_->setVisible(whisperFailure.has_value());
        const auto download = app.download();
        progress_->setVisible(download.has_value());
        if (download) {
            // The factor matches the bar's range of 0 to 1000, so the two must change together.
            // Clamping keeps a stray fraction inside that range, and the cast drops the remainder:
            // 0.4567 becomes 456 and 1.2 becomes 1000.
            bar_->setValue(int(std::clamp(download->fraction, 0.0, 1.0) * 1000));
            progressText_->setText(qt(download->message));
        }
        // With the main model failed, whisperFailure is empty and this button shows. With only the
        // English model failed, that model's row has its own button and this one hides. While a
        // retry loads and no failure is left, retrying() keeps this button in place, disabled and
        // with the waiting text.
        retry_->setVisible(step_.showsRetry() && !whisperFailure);
        retry_->setEnabled(!step_.retrying());
        retry_->setText(step_.retrying() ? localized("正在重试…") : localized("重试"));
        // Empty unless the main model failed, so the instructions come and go with its failure
        // notice.
        const auto handPlacement = step_.handPlacementNote();
        handPlacement_->setVisible(handPlacement.has_value());
        handPlacement_->setText(qt(handPlacement.value_or("")));
    }

private:
    OnboardingModel& model_;
    PrepareStep& step_;
    Spinner* spinner_;
    QPushButton* cancel_;
    QWidget* connected_;
    ToneLabel* offer_;
    QAbstractButton* signInButton_;
    QWidget* failure_;
    ToneLabel* failureText_ = nullptr;
    SignInAddress* address_;
    QWidget* noteDivider_;
    ToneLabel* note_;
    StatusLine* engineLine_;
    QWidget* engineFailure_;
    ToneLabel* engineFailureText_ = nullptr;
    QCheckBox* english_;
    StatusLine* whisperLine_;
    QWidget* whisperFailure_;
    ToneLabel* whisperFailureText_ = nullptr;
    QPushButton* whisperRetry_;
    ToneLabel* handPlacement_;
    QPushButton* whisperByHand_;
    QWidget* progress_;
    QProgressBar* bar_;
    ToneLabel* progressText_;
    QPushButton* retry_;
};

// The recorder reads and writes the key through the model's app, and refresh shows what the app
// then holds. The cap, the subtitle and the status are thus read anew each time, and the view
// stores nothing about the key except settings_, the copy lent to the recorder.
class FindKeyStep final : public StepView {
public:
    // The recorder gets its access as four callbacks, all of which go through model_. The settings
    // callback returns a reference, so it first copies the app's settings into settings_ and
    // returns that member. The next call overwrites it: code that needs an earlier value must copy
    // it.
    explicit FindKeyStep(OnboardingModel& model)
        : model_(model), settings_(model.app().settings()),
          recorder_({.settings = [this]() -> const TarvishSettings& { return settings_ = model_.app().settings(); },
                     .setSettings = [this](const TarvishSettings& settings) { model_.app().setSettings(settings); },
                     .setHotkeySuspended = [this](bool suspended) { model_.app().setHotkeySuspended(suspended); },
                     .onChanged = [this] { model_.app().hotkeyChanged(); }}) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(12);
        // Built here and not by stepColumn, which keeps no label for the caller: refresh rewrites
        // the subtitle from the settings and so needs its pointer.
        title_ = new ToneLabel(localized("找到你的听写键"), Foreground::primary(), systemFont(18, FontWeight::semibold));
        subtitle_ = new ToneLabel(QString(), Foreground::secondary(), systemFont(13));
        auto* heading = new QVBoxLayout;
        heading->setSpacing(4);
        heading->addWidget(title_);
        heading->addWidget(subtitle_);
        layout->addLayout(heading);

        auto* content = new QWidget;
        auto* row = new QHBoxLayout(content);
        row->setContentsMargins(0, 18, 0, 18);
        row->setSpacing(24);
        row->addStretch(1);
        // Made without a label; refresh sets it in place with setLabel, so this cap is not
        // replaced as the one in TricksStep is.
        keycap_ = new BigKeycap(QString());
        row->addWidget(keycap_, 0, Qt::AlignVCenter);
        auto* side = new QVBoxLayout;
        side->setSpacing(6);
        statusBox_ = new QWidget;
        auto* status = new QHBoxLayout(statusBox_);
        status->setContentsMargins(0, 0, 0, 0);
        status->setSpacing(5);
        statusSymbol_ = new SymbolView(Symbol::handPointDown, Foreground::secondary(), 14);
        status->addWidget(statusSymbol_, 0, Qt::AlignVCenter);
        statusText_ = new ToneLabel(QString(), Foreground::secondary(), systemFont(14, FontWeight::medium));
        statusText_->setWordWrap(false);
        status->addWidget(statusText_, 1);
        side->addWidget(statusBox_);
        side->addWidget(new ToneLabel(localized("习惯用别的键？可以录制任意按键或组合键。"), Foreground::secondary(), systemFont(12)));
        recorderView_ = new HotkeyRecorderView(recorder_);
        recorderView_->setFixedWidth(260);
        side->addWidget(recorderView_);
        row->addLayout(side);
        row->addStretch(1);
        layout->addWidget(OnboardingBlocks::card(content));
        layout->addStretch(1);
        refresh();
    }

    void refresh() override {
        const TarvishSettings settings = model_.app().settings();
        subtitle_->setText(qt(KeyTexts::findKeySubtitle(settings)));
        keycap_->setLabel(qt(KeyTexts::label(settings)));
        // The cap and the status follow different readings: triggerDown sets the pressed look,
        // while triggerSeen picks the status text, its colour and its symbol together.
        keycap_->setPressed(model_.app().triggerDown());
        const bool seen = model_.app().triggerSeen();
        statusText_->setText(qt(KeyTexts::keyStatus(seen)));
        useTextColor(*statusText_, seen ? DS::ok() : Foreground::secondary());
        statusSymbol_->setSymbol(seen ? Symbol::checkmarkCircleFill : Symbol::handPointDown,
                                 seen ? DS::ok() : Foreground::secondary());
        // While a key is being recorded the recorder's view is left alone, so a refresh that comes
        // for another reason does not disturb what it shows.
        if (!recorder_.recording()) recorderView_->refresh();
    }

    BigKeycap& keycap() { return *keycap_; }

private:
    OnboardingModel& model_;
    TarvishSettings settings_; // what the recorder last read
    // Declared after model_ and settings_, which its callbacks use: members are built in this
    // order and destroyed in reverse, so both exist for as long as the recorder does.
    HotkeyRecorder recorder_;
    ToneLabel* title_;
    ToneLabel* subtitle_;
    BigKeycap* keycap_;
    QWidget* statusBox_;
    SymbolView* statusSymbol_;
    ToneLabel* statusText_;
    HotkeyRecorderView* recorderView_;
};

} // namespace

// Callers get a StepView and reach the view through refresh; the classes stay private to this
// file. Each view keeps a reference to the model, which must outlive it.
StepView* permissionsStep(OnboardingModel& model) { return new PermissionsStep(model); }
StepView* prepareStep(OnboardingModel& model) { return new PrepareStepView(model); }
StepView* findKeyStep(OnboardingModel& model) { return new FindKeyStep(model); }

// Makes a new view at each call, for the step the model shows. The steps built in this file and
// the practice steps can be discarded and made again, because the practice text, the sign-in and
// the settings live behind the model and the new view's refresh reads them.
StepView* makeStepView(OnboardingModel& model) {
    using Step = OnboardingModel::Step;
    // There is no default label, so a compiler with switch warnings on can point out a Step added
    // without its view.
    switch (model.shownStep()) {
    case Step::permissions: return permissionsStep(model);
    case Step::prepare: return prepareStep(model);
    case Step::findKey: return findKeyStep(model);
    case Step::firstDictation: return firstDictationStep(model);
    case Step::tricks: return tricksStep(model);
    case Step::dictionary: return dictionaryStep(model);
    case Step::voice: return voiceStep(model);
    case Step::done: return doneStep(model);
    }
    // Reached only with a value outside the cases above; it gives the function a result on every
    // path.
    return doneStep(model);
}

} // namespace tarvish
