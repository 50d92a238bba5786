// The steps with the practice box: the first dictation and the two tips.

#include "Tarvish/DesignSystem/DS.h"
#include "Tarvish/DesignSystem/Fonts.h"
#include "Tarvish/DesignSystem/FormRows.h"
#include "Tarvish/DesignSystem/Labels.h"
#include "Tarvish/DesignSystem/SymbolView.h"
#include "Tarvish/Onboarding/KeyTexts.h"
#include "Tarvish/Onboarding/OnboardingCards.h"
#include "Tarvish/Onboarding/OnboardingStepViews.h"
#include "Tarvish/Onboarding/StepViewParts.h"
#include "Tarvish/Onboarding/PracticeBox.h"
#include "TarvishCore/Storage/Hotkey.h"
#include "TarvishCore/Support/Localization.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace tarvish {

namespace {

using StepViewParts::column;
using StepViewParts::localized;
using StepViewParts::qt;

// The practice text makes a round trip: an edit goes to the model through setPractice, and refresh
// puts the model's text back with show. The result card stays hidden until the model has a card to
// give.
class FirstDictationStep final : public StepView {
public:
    explicit FirstDictationStep(OnboardingModel& model) : model_(model) {
        auto* layout = column(this, 12);
        auto* heading = new QWidget;
        auto* headingColumn = column(heading, 4);
        headingColumn->addWidget(new ToneLabel(localized("第一次听写"), Foreground::primary(), systemFont(18, FontWeight::semibold)));
        subtitle_ = new ToneLabel(QString(), Foreground::secondary(), systemFont(13));
        headingColumn->addWidget(subtitle_);
        layout->addWidget(heading);

        layout->addWidget(OnboardingBlocks::card(
            {new ToneLabel(localized("示范句"), Foreground::secondary(), systemFont(11.5, FontWeight::medium)),
             new ToneLabel(localized("「嗯，帮我约一下明天下午三点，不对，四点的会，然后呃把议程发给大家」"), Foreground::primary(),
                           systemFont(14))},
            8));
        // The box hands over its whole text on each change, not the difference, so an emptied box
        // reports an empty string.
        box_ = new PracticeBox(96, [this](std::string text) { model_.setPractice(std::move(text)); });
        layout->addWidget(box_);

        auto* result = new QWidget;
        auto* row = new QHBoxLayout(result);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(10);
        row->addWidget(new SymbolView(Symbol::sparkles, DS::accent(), 15), 0, Qt::AlignTop);
        auto* lines = new QVBoxLayout;
        lines->setSpacing(4);
        resultTitle_ = new ToneLabel(QString(), Foreground::primary(), systemFont(13, FontWeight::semibold));
        resultText_ = new ToneLabel(QString(), Foreground::secondary(), systemFont(12));
        resultLatency_ = new ToneLabel(QString(), Foreground::tertiary(), systemFont(11.5));
        lines->addWidget(resultTitle_);
        lines->addWidget(resultText_);
        lines->addWidget(resultLatency_);
        row->addLayout(lines, 1);
        resultCard_ = OnboardingBlocks::card(result);
        layout->addWidget(resultCard_);
        layout->addStretch(1);
        // Fills the labels made empty above. It must stay last, since refresh uses the pointers
        // set here; as the class is final, the virtual call from the constructor reaches the right
        // override.
        refresh();
    }

    void refresh() override {
        subtitle_->setText(qt(KeyTexts::firstDictationSubtitle(model_.app().settings())));
        // In a newly built view the box is empty while the model may hold earlier text. show then
        // fills it, and textChanged sends the same text back to setPractice; once the two agree,
        // nothing happens here.
        box_->show(model_.practice());
        const auto card = model_.resultCard();
        resultCard_->setVisible(card.has_value());
        // The three labels keep their old text, which can't be seen while the card is hidden.
        if (!card) return;
        resultTitle_->setText(qt(card->title));
        resultText_->setText(qt(card->whatHappened));
        resultLatency_->setText(qt(card->latency));
    }

private:
    OnboardingModel& model_;
    ToneLabel* subtitle_;
    PracticeBox* box_;
    QWidget* resultCard_;
    ToneLabel* resultTitle_;
    ToneLabel* resultText_;
    ToneLabel* resultLatency_;
};

// A tip: the keys on the left, the title and the explanation on the right.
QWidget* tipCard(QWidget* keys, const QString& title, ToneLabel* explanation) {
    auto* content = new QWidget;
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addWidget(keys, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    texts->addWidget(new ToneLabel(title, Foreground::primary(), systemFont(13, FontWeight::semibold)));
    // The caller can keep its pointer to the explanation and change the text later, as TricksStep
    // does with commandText_; the card's widget tree owns the label.
    texts->addWidget(explanation);
    row->addLayout(texts, 1);
    return OnboardingBlocks::card(content);
}

// The command-mode tip follows the settings through refresh, while the cancel tip is built once.
// The box writes to the same practice text as the one in FirstDictationStep, so words left there
// show up here.
class TricksStep final : public StepView {
public:
    explicit TricksStep(OnboardingModel& model) : model_(model) {
        auto* layout = column(this, 12);
        layout->addWidget(OnboardingBlocks::stepTitle(localized("再学两招"), localized("都可以在下面的框里直接试。")));

        auto* keys = new QWidget;
        auto* keyRow = new QHBoxLayout(keys);
        keyRow->setContentsMargins(0, 0, 0, 0);
        keyRow->setSpacing(4);
        // In the order of the text: Shift held first, then the dictation key.
        keyRow->addWidget(new Keycap(qt(Hotkey::modifierName(Hotkey::shift))));
        auto* plus = new ToneLabel(QStringLiteral("+"), Foreground::tertiary(), systemFont(12));
        plus->setWordWrap(false);
        keyRow->addWidget(plus);
        // The cap starts empty, and the refresh that ends the constructor sees that the key's
        // label differs and swaps in a cap of the right size.
        keyRow->addWidget(keycap_ = new Keycap(QString()));
        commandText_ = new ToneLabel(QString(), Foreground::secondary(), systemFont(12));
        layout->addWidget(tipCard(keys, localized("指令模式"), commandText_));

        // This tip names a fixed key, so its label is read once here and refresh leaves the tip
        // alone.
        const std::string escape = Hotkey::escape.label();
        layout->addWidget(tipCard(new Keycap(qt(escape)), localized("取消也不丢"),
                                  new ToneLabel(qt(L10n::tr("说到一半按 %@ 取消，说过的话照样会识别好存进历史；在状态栏图标里随时能复制。没找到输入框时，文字会收进状态栏图标等你。", escape)),
                                                Foreground::secondary(), systemFont(12))));
        box_ = new PracticeBox(80, [this](std::string text) { model_.setPractice(std::move(text)); });
        layout->addWidget(box_);
        layout->addStretch(1);
        refresh();
    }

    void refresh() override {
        const TarvishSettings settings = model_.app().settings();
        // The key cap is made anew when the key changes: it is sized to its text.
        if (keycap_->text() != qt(KeyTexts::label(settings))) {
            auto* replacement = new Keycap(qt(KeyTexts::label(settings)));
            // The cap's parent is the `keys` widget, so this is the row's own layout, and the new
            // cap takes the old one's place behind the plus sign.
            keycap_->parentWidget()->layout()->replaceWidget(keycap_, replacement);
            keycap_->deleteLater();
            keycap_ = replacement;
        }
        commandText_->setText(qt(KeyTexts::commandMode(settings)));
        box_->show(model_.practice());
    }

private:
    OnboardingModel& model_;
    // Points to another object after a key change, so a pointer to the cap must not be kept
    // elsewhere.
    Keycap* keycap_;
    ToneLabel* commandText_;
    PracticeBox* box_;
};

} // namespace

// The view holds a reference to the model, which must outlive it. It has no parent yet: until it
// gets one, the caller owns it.
StepView* firstDictationStep(OnboardingModel& model) { return new FirstDictationStep(model); }
StepView* tricksStep(OnboardingModel& model) { return new TricksStep(model); }

} // namespace tarvish
