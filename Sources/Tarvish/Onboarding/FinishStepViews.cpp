// The last steps: the dictionary, the voice print and the wizard's end.

#include "Tarvish/DesignSystem/ButtonStyles.h"
#include "Tarvish/DesignSystem/DS.h"
#include "Tarvish/DesignSystem/Fonts.h"
#include "Tarvish/DesignSystem/FormRows.h"
#include "Tarvish/DesignSystem/SymbolView.h"
#include "Tarvish/Onboarding/KeyTexts.h"
#include "Tarvish/Onboarding/OnboardingCards.h"
#include "Tarvish/Onboarding/OnboardingStepViews.h"
#include "Tarvish/Onboarding/StepViewParts.h"
#include "Tarvish/Onboarding/VoiceStep.h"
#include "Tarvish/Voice/VoiceEnrollmentSheet.h"
#include "TarvishCore/Support/Localization.h"

#include <QHBoxLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarvish {

namespace {

using StepViewParts::column;
using StepViewParts::localized;
using StepViewParts::qt;

// A fixed page: its texts depend on nothing that changes, so everything is built in the
// constructor and refresh has nothing to do. The rows' callbacks keep a reference to the model,
// which must outlive the page.
class DictionaryStep final : public StepView {
public:
    explicit DictionaryStep(OnboardingModel& model) {
        auto* layout = column(this, 12);
        layout->addWidget(OnboardingBlocks::stepTitle(localized("让它认识你的专有名词"), localized("人名、宠物名、公司和项目名。导入一次，以后识别就按你的写法。")));
        auto* rows = new QWidget;
        auto* list = column(rows, 10);
        const auto open = [&model] { model.openDictionary(); };
        list->addWidget(new DictionaryStartRow(Symbol::folder, localized("从知识库 / 笔记文件夹导入"), localized("比如 Obsidian 库；扫描后你勾选要的词"), open));
        list->addWidget(cardDivider());
        list->addWidget(new DictionaryStartRow(Symbol::pencil, localized("以后再说"), localized("你改正过的词也会自动记进词典"),
                                               [&model] { model.skip(); }));
        layout->addWidget(OnboardingBlocks::card(rows));
        layout->addStretch(1);
    }
    void refresh() override {}
};

// Shows one card whose rows follow from VoiceStep::block. Every refresh works out the block again
// and either rebuilds the rows or, if block and failure text are the same as before, just moves
// the progress figures. The buttons act on the application and do not touch the card themselves,
// apart from enrol, which refreshes when the microphone is gone.
class VoiceStepView final : public StepView {
public:
    explicit VoiceStepView(OnboardingModel& model) : model_(model) {
        auto* layout = column(this, 12);
        layout->addWidget(OnboardingBlocks::stepTitle(localized("录入你的声纹"), localized("念 5 句话（约 30 秒）。有人插话时，只保留你的声音。声纹只存在这台电脑。")));
        auto* content = new QWidget;
        rows_ = column(content, 10);
        layout->addWidget(OnboardingBlocks::card(content));
        layout->addStretch(1);
        // Must come after rows_ is set, because it fills that layout. shown_ is still empty here,
        // so this first call builds the card.
        refresh();
    }

    // The card is made anew when what it shows changes; while a download runs only its figures move.
    void refresh() override {
        OnboardingApp& app = model_.app();
        const VoiceStep::Block block = VoiceStep::block(app);
        const auto failure = app.isolationFailure();
        const std::string failureText = failure ? failure->message : "";
        // The failure text is compared as well as the block: if the block stays downloadOffer
        // while the text goes from empty to a message, the card has to be rebuilt to show it.
        // Skipping the rebuild otherwise keeps the Cancel button in place during a download
        // instead of replacing it at every progress step.
        if (shown_ && *shown_ == block && failureText == shownFailure_) return updateProgress();
        shown_ = block;
        shownFailure_ = failureText;
        FormRows::clear(*rows_);
        // Both pointed into the rows just cleared. Null tells updateProgress that there is no bar,
        // and only the downloading block sets them again.
        bar_ = nullptr;
        percent_ = nullptr;
        using Block = VoiceStep::Block;
        switch (block) {
        case Block::enrolled:
            rows_->addWidget(OnboardingBlocks::notice(Symbol::checkmarkCircleFill, DS::ok(), localized("声纹已录入，「声纹识别」已开启"), 13));
            // Returns instead of breaking, because once a voice print exists neither a failure
            // notice nor the "later" row belongs on the card.
            return;
        case Block::downloading: {
            auto* line = new QWidget;
            auto* row = new QHBoxLayout(line);
            row->setContentsMargins(0, 0, 0, 0);
            row->setSpacing(10);
            bar_ = new QProgressBar;
            // A thousand steps rather than a hundred, so the bar moves in tenths of a percent.
            bar_->setRange(0, 1000);
            bar_->setTextVisible(false);
            bar_->setFixedHeight(6);
            row->addWidget(bar_, 1, Qt::AlignVCenter);
            percent_ = new ToneLabel(QString(), Foreground::secondary(), systemFont(12, FontWeight::regular, FontDesign::monospaced));
            percent_->setWordWrap(false);
            // The minimum width, with right alignment and a monospaced font, keeps the bar from
            // shifting as digits are added.
            percent_->setMinimumWidth(34);
            percent_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            row->addWidget(percent_);
            auto* cancel = new QPushButton(localized("取消"));
            connect(cancel, &QPushButton::clicked, this, [this] { VoiceStep::cancelDownload(model_.app()); });
            row->addWidget(cancel);
            rows_->addWidget(line);
            rows_->addWidget(new ToneLabel(localized("正在下载声纹模型…可以先继续，下载完成后自动生效。"), Foreground::secondary(), systemFont(12)));
            // Fills in the current figures at once, as the bar and label were created without any;
            // it needs both pointers set.
            updateProgress();
            break;
        }
        case Block::downloadOffer:
            rows_->addWidget(new DictionaryStartRow(Symbol::arrowDownCircle,
                                                    qt(L10n::tr("下载声纹模型（%@）", app.isolationDownloadSize())),
                                                    localized("只需一次，之后完全在本机运行"),
                                                    [this] { VoiceStep::download(model_.app()); }));
            break;
        case Block::noMicrophone:
            rows_->addWidget(OnboardingBlocks::notice(Symbol::exclamationTriangleFill, DS::warn(),
                                    localized("没有找到可用的麦克风。接上麦克风后再录入，也可以随时在 设置 › 通用 › 声纹识别 里录入。"), 12));
            break;
        case Block::enrol:
            rows_->addWidget(new DictionaryStartRow(Symbol::mic, localized("开始录入"), localized("安静的地方，用平常说话的音量念"),
                                                    [this] { enrol(); }));
            break;
        }
        // The failure is shown only where it concerns the download. The other blocks leave it out,
        // though shownFailure_ records it for them too.
        if (failure && (block == Block::downloading || block == Block::downloadOffer))
            rows_->addWidget(OnboardingBlocks::notice(Symbol::exclamationTriangleFill, DS::warn(), qt(failure->message), 12));
        rows_->addWidget(cardDivider());
        rows_->addWidget(new DictionaryStartRow(Symbol::clock, localized("以后再说"), localized("随时在 设置 › 通用 › 声纹识别 里录入"),
                                                [this] { model_.skip(); }));
    }

private:
    void updateProgress() {
        const auto download = model_.app().isolationDownload();
        // Refreshes also arrive when no download row is shown, or when the download has already
        // ended; in both cases there is nothing to move.
        if (!bar_ || !download) return;
        // The finiteness test has to come first: clamp lets NaN through, and converting NaN to int
        // is undefined. So 0.375 gives 375, 1.2 gives 1000, and -0.1 or NaN gives 0.
        bar_->setValue(int(std::clamp(std::isfinite(download->fraction) ? download->fraction : 0.0, 0.0, 1.0) * 1000));
        percent_->setText(qt(VoiceStep::percent(download->fraction)));
    }

    // The enrolment sheet over the wizard, for the microphone in use now.
    void enrol() {
        // Asked again at the click, since the microphone may have been unplugged after the card
        // was drawn. If so, the refresh lets the card catch up and no sheet opens.
        const auto target = model_.app().currentInput();
        if (!target) return refresh();
        auto* sheet = new VoiceEnrollmentSheet(model_.app().enrollment(*target), window());
        // The sheet's parent is the window, not this card, so rebuilding the rows leaves it alone;
        // without this attribute closed sheets would pile up until the window goes.
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->open();
    }

    OnboardingModel& model_;
    QVBoxLayout* rows_;
    // The block the rows were built for; empty only before the first refresh.
    std::optional<VoiceStep::Block> shown_;
    std::string shownFailure_;
    // Set only while the downloading rows are on the card, as is percent_.
    QProgressBar* bar_ = nullptr;
    ToneLabel* percent_ = nullptr;
};

// The closing page. Only its sentence depends on the settings, so refresh replaces that text and
// leaves the rest as built.
class DoneStep final : public StepView {
public:
    explicit DoneStep(OnboardingModel& model) : model_(model) {
        auto* layout = column(this, 14);
        layout->addStretch(1);
        layout->addWidget(new SymbolView(Symbol::checkmarkSealFill, DS::ok(), 46), 0, Qt::AlignHCenter);
        auto* title = new ToneLabel(localized("准备好了"), Foreground::primary(), systemFont(22, FontWeight::bold));
        title->setAlignment(Qt::AlignHCenter);
        layout->addWidget(title);
        text_ = new ToneLabel(QString(), Foreground::secondary(), systemFont(13));
        text_->setAlignment(Qt::AlignHCenter);
        layout->addWidget(text_);
        layout->addStretch(1);
        // The label was created empty; this gives it its first text and so has to follow its
        // creation.
        refresh();
    }
    void refresh() override { text_->setText(qt(KeyTexts::done(model_.app().settings()))); }

private:
    OnboardingModel& model_;
    ToneLabel* text_;
};

} // namespace

// The steps are created without a parent, so the caller has to place them in a widget or delete
// them.
StepView* dictionaryStep(OnboardingModel& model) { return new DictionaryStep(model); }
StepView* voiceStep(OnboardingModel& model) { return new VoiceStepView(model); }
StepView* doneStep(OnboardingModel& model) { return new DoneStep(model); }

} // namespace tarvish
