/*
 * Shows a VoiceEnrollment as a fixed-width modal dialog. The constructor builds the widgets once,
 * most of them empty, and bind() fills them from the enrolment's state at the start and after each
 * change it reports. Clicks go straight to the enrolment, which decides what they do. The dialog
 * can close from either side: the enrolment asks through onClose, or the user rejects it, and both
 * ways pass through done(), where recording is stopped.
 */
#include "Tarvish/Voice/VoiceEnrollmentSheet.h"

#include "Tarvish/DesignSystem/DS.h"
#include "Tarvish/DesignSystem/Fonts.h"
#include "Tarvish/DesignSystem/FormRows.h"
#include "Tarvish/DesignSystem/SymbolView.h"
#include "TarvishCore/Support/Localization.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarvish {

namespace {

QString text(const std::string& value) { return QString::fromStdString(value); }

// Five capsules, the taken sentences filled with the accent colour.
class Capsules final : public QWidget {
public:
    // Keeps only a reference and reads the count while painting, so a call to update() is enough
    // to show a new state.
    explicit Capsules(const VoiceEnrollment& enrollment) : enrollment_(enrollment) { setFixedHeight(4); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // Five capsules with four gaps of 6 fill the width: at 324 each is (324 - 24) / 5 = 60
        // wide, and they start at 0, 66, 132, 198 and 264. These numbers have to change together
        // with sentenceCount.
        const double gap = 6, width = (this->width() - gap * 4) / 5;
        for (int i = 0; i < VoiceEnrollment::sentenceCount; ++i) {
            // A capsule fills when its take is accepted, not when reading starts, and empties
            // again when the sentence is reread.
            painter.setBrush(i < enrollment_.taken() ? DS::accent().resolved()
                                                     : withOpacity(Foreground::secondary().resolved(), 0.25));
            painter.drawRoundedRect(QRectF(i * (width + gap), 0, width, 4), 2, 2);
        }
    }

private:
    const VoiceEnrollment& enrollment_;
};

// The sentence card: a rounded, lightly filled box.
class Card final : public QWidget {
public:
    Card() { setMinimumHeight(64); }

protected:
    // Qt paints a parent before its children, so the symbol and the text placed in the card's
    // layout appear on top of this box.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(withOpacity(Foreground::secondary().resolved(), 0.12));
        painter.drawRoundedRect(QRectF(rect()), 10, 10);
    }
};

} // namespace

// Takes ownership of the enrolment. The widgets that bind() touches must all exist before it first
// runs, so the subscription and the first bind() stand at the end.
VoiceEnrollmentSheet::VoiceEnrollmentSheet(std::unique_ptr<VoiceEnrollment> enrollment, QWidget* parent)
    : QDialog(parent), enrollment_(std::move(enrollment)) {
    setModal(true);
    setFixedWidth(520);
    setWindowTitle(text(L10n::tr("录入声纹")));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);

    auto* header = new QVBoxLayout;
    header->setSpacing(6);
    header->addWidget(new ToneLabel(text(L10n::tr("录入声纹")), Foreground::primary(), systemFont(17, FontWeight::bold)));
    header->addWidget(new ToneLabel(text(L10n::tr("用平常说话的音量，把下面的句子念一遍。环境尽量安静，只有你一个人说话。")),
                                    Foreground::secondary(), systemFont(13)));
    auto* device = new QHBoxLayout;
    device->setSpacing(5);
    device->addWidget(new SymbolView(Symbol::mic, Foreground::secondary(), 13));
    device->addWidget(new ToneLabel(text(enrollment_->deviceLine()), Foreground::secondary(), calloutFont()), 1);
    header->addLayout(device);
    layout->addLayout(header);

    auto* progress = new QHBoxLayout;
    progress->setSpacing(10);
    // The capsules refer to the enrolment owned by this dialog, so enrollment_ must not be
    // replaced while they can still paint.
    capsules_ = new Capsules(*enrollment_);
    progress->addWidget(capsules_, 1, Qt::AlignVCenter);
    count_ = new ToneLabel({}, Foreground::secondary(), systemFont(11, FontWeight::regular, FontDesign::monospaced));
    count_->setWordWrap(false);
    progress->addWidget(count_);
    layout->addLayout(progress);

    auto* card = new Card;
    auto* cardLayout = new QHBoxLayout(card);
    cardLayout->setContentsMargins(14, 14, 14, 14);
    cardLayout->setSpacing(8);
    cardSymbol_ = new SymbolView(Symbol::waveform, Foreground::primary(), 18);
    cardLayout->addWidget(cardSymbol_, 0, Qt::AlignTop);
    cardText_ = new ToneLabel({}, Foreground::primary(), systemFont(15));
    cardText_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    cardLayout->addWidget(cardText_, 1);
    layout->addWidget(card);

    levelLine_ = new QWidget;
    auto* level = new QHBoxLayout(levelLine_);
    level->setContentsMargins(0, 0, 0, 0);
    level->setSpacing(10);
    micSymbol_ = new SymbolView(Symbol::mic, Foreground::secondary(), 16);
    level->addWidget(micSymbol_);
    meter_ = new QProgressBar;
    // Thousandths again, matching the scaling in bind().
    meter_->setRange(0, 1000);
    meter_->setTextVisible(false);
    meter_->setFixedHeight(6);
    level->addWidget(meter_, 1);
    hint_ = new ToneLabel({}, Foreground::secondary(), systemFont(11));
    hint_->setWordWrap(false);
    level->addWidget(hint_);
    // The line is faded out through this effect instead of being hidden, so it keeps its height
    // and the buttons below do not jump after the last sentence. bind() casts the effect back to
    // this type.
    levelLine_->setGraphicsEffect(new QGraphicsOpacityEffect(levelLine_));
    layout->addWidget(levelLine_);

    // Unlike the level line, this one is really hidden when there is no error and then takes up no
    // space.
    errorLine_ = new QWidget;
    auto* error = new QHBoxLayout(errorLine_);
    error->setContentsMargins(0, 0, 0, 0);
    error->setSpacing(6);
    error->addWidget(new SymbolView(Symbol::exclamationTriangleFill, DS::warn(), 13), 0, Qt::AlignTop);
    errorText_ = new ToneLabel({}, DS::warn(), systemFont(12));
    error->addWidget(errorText_, 1);
    layout->addWidget(errorLine_);

    auto* buttons = new QHBoxLayout;
    reread_ = FormRows::button(text(L10n::tr("重念上一句")));
    buttons->addWidget(reread_);
    buttons->addStretch(1);
    auto* cancel = FormRows::button(text(L10n::tr("取消")));
    buttons->addWidget(cancel);
    main_ = FormRows::button({}, true);
    // Makes Return press the main button, so a sentence can be started and stopped from the
    // keyboard. The cast relies on FormRows::button() making a QPushButton.
    static_cast<QPushButton*>(main_)->setDefault(true);
    buttons->addWidget(main_);
    layout->addLayout(buttons);

    connect(reread_, &QAbstractButton::clicked, this, [this] { enrollment_->reread(); });
    // reject() is virtual, so the click reaches the override below, the same path that Escape
    // takes.
    connect(cancel, &QAbstractButton::clicked, this, &QDialog::reject);
    connect(main_, &QAbstractButton::clicked, this, [this] { enrollment_->main(); });
    // A successful enrolment closes the dialog as accepted; accept() leads to done().
    enrollment_->onClose = [this] { accept(); };
    // changes_ is declared after enrollment_ and so is destroyed before it: the subscription ends
    // while the list it belongs to still exists.
    changes_ = enrollment_->changed.add([this] { bind(); });
    bind();
}

// From here on the enrolment can no longer call accept() on a dialog that is being destroyed.
VoiceEnrollmentSheet::~VoiceEnrollmentSheet() { enrollment_->onClose = nullptr; }

void VoiceEnrollmentSheet::reject() {
    // cancel() calls onClose, which would accept the dialog. Clearing it first leaves the closing
    // to QDialog::reject(), so the result is Rejected.
    enrollment_->onClose = nullptr;
    enrollment_->cancel();
    QDialog::reject();
}

// QDialog sends both accept() and reject() through here, so recording stops whichever way the
// dialog closes. After a cancel the call to disappeared() has no further effect.
void VoiceEnrollmentSheet::done(int result) {
    enrollment_->disappeared();
    QDialog::done(result);
}

// Sets everything from the current state without comparing it with the previous one, so it may run
// at any time and any number of times, also for each level reading during a take.
void VoiceEnrollmentSheet::bind() {
    const VoiceEnrollment& e = *enrollment_;
    capsules_->update();
    count_->setText(text(e.countText()));
    cardText_->setText(text(e.card()));
    cardText_->setFont(systemFont(15, e.cardIsSentence() ? FontWeight::regular : FontWeight::medium));
    // The symbol goes only with the status texts; while a sentence is shown it is hidden, and what
    // is set on it next does not matter.
    cardSymbol_->setVisible(!e.cardIsSentence());
    cardSymbol_->setSymbol(e.saving() ? Symbol::waveform : Symbol::checkmarkCircleFill,
                           e.saving() ? Foreground::primary() : DS::ok());
    static_cast<QGraphicsOpacityEffect*>(levelLine_->graphicsEffect())->setOpacity(e.showsLevel() ? 1 : 0);
    micSymbol_->setSymbol(e.recording() ? Symbol::micFill : Symbol::mic, e.recording() ? DS::rec() : Foreground::secondary());
    // A level of 0.25 gives a meter of 0.5 and a bar value of 500.
    meter_->setValue(int(e.meter() * 1000));
    hint_->setText(text(e.hint()));
    errorLine_->setVisible(e.error().has_value());
    errorText_->setText(text(e.error().value_or("")));
    reread_->setVisible(e.showsReread());
    main_->setText(text(e.mainTitle()));
    // A running take can be stopped whatever mainEnabled() says.
    main_->setEnabled(e.mainEnabled() || e.recording());
}

} // namespace tarvish
