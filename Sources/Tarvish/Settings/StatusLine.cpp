/*
 * Turns the state of an engine into a row of name, spinner, symbol and text. look() first maps the
 * state to plain values without touching a widget, then setState() applies them, with color()
 * giving one colour for the symbol and the text alike. The constructor goes through the same path,
 * so a new row and an updated one look the same.
 */
#include "Tarvish/Settings/StatusLine.h"

#include "Tarvish/DesignSystem/DS.h"
#include "Tarvish/DesignSystem/Fonts.h"
#include "Tarvish/DesignSystem/Labels.h"
#include "Tarvish/DesignSystem/SettingsForm.h"
#include "Tarvish/DesignSystem/Spinner.h"
#include "Tarvish/DesignSystem/SymbolView.h"
#include "TarvishCore/Support/Localization.h"

#include <QBoxLayout>
#include <QLabel>

namespace tarvish {

namespace {

ViewColor color(StatusLine::Look::Tone tone) {
    switch (tone) {
    case StatusLine::Look::Tone::ready: return DS::ok();
    case StatusLine::Look::Tone::failed: return DS::rec();
    case StatusLine::Look::Tone::secondary: return Foreground::secondary();
    }
    // For a value outside the enumerators; the switch has no default, so compilers can warn when a
    // new tone lacks a case.
    return Foreground::secondary();
}

} // namespace

StatusLine::Look StatusLine::look(const EngineState& state) {
    using Tone = Look::Tone;
    switch (state.kind) {
    case EngineState::Kind::ready: return {L10n::tr("就绪"), Tone::ready, true, false, 1};
    case EngineState::Kind::notLoaded: return {L10n::tr("未加载"), Tone::secondary, false, false, 1};
    // Failed and loading show the text carried by the state; the other kinds have fixed wording.
    case EngineState::Kind::failed: return {state.text, Tone::failed, true, false, 2};
    case EngineState::Kind::loading: return {state.text, Tone::secondary, false, true, 1};
    }
    return {L10n::tr("未加载"), Tone::secondary, false, false, 1};
}

StatusLine::StatusLine(const QString& label, const EngineState& state, QWidget* parent) : QWidget(parent) {
    QBoxLayout* line = makeRow(this, 6);
    auto* name = new PlainLabel(label, this);
    name->setFont(calloutFont());
    line->addWidget(name);
    line->addStretch(1);
    spinner_ = new Spinner(this, 12);
    symbol_ = new SymbolView(Symbol::checkmarkCircleFill, DS::ok(), 13, this);
    state_ = new PlainLabel(this);
    state_->setFont(calloutFont());
    state_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    line->addWidget(spinner_);
    line->addWidget(symbol_);
    line->addWidget(state_);
    // Has to come last, since it writes to the three widgets made above.
    setState(state);
}

void StatusLine::setState(const EngineState& state) {
    const Look shown = look(state);
    const ViewColor tone = color(shown.tone);
    spinner_->setVisible(shown.progress);
    symbol_->setVisible(shown.symbol);
    symbol_->setSymbol(state.kind == EngineState::Kind::failed ? Symbol::xmarkOctagonFill : Symbol::checkmarkCircleFill,
                       tone);
    state_->setText(QString::fromStdString(shown.text));
    // A long failure wraps, to two lines at the most.
    state_->setWordWrap(shown.maxLines > 1);
    // With a line spacing of 16, one line allows a height of 18 and a failure's two lines allow
    // 34.
    state_->setMaximumHeight(QFontMetrics(state_->font()).lineSpacing() * shown.maxLines + 2);
    useTextColor(*state_, tone);
}

} // namespace tarvish
