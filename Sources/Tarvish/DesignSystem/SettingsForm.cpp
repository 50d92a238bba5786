#include "Tarvish/DesignSystem/SettingsForm.h"

#include "Tarvish/DesignSystem/Appearance.h"
#include "Tarvish/DesignSystem/BandedPaint.h"
#include "Tarvish/DesignSystem/ButtonStyles.h"
#include "Tarvish/DesignSystem/DS.h"
#include "Tarvish/DesignSystem/Fonts.h"
#include "Tarvish/DesignSystem/Help.h"
#include "Tarvish/DesignSystem/Labels.h"
#include "Tarvish/DesignSystem/Symbols.h"
#include "Tarvish/Settings/KeychainSave.h"
#include "TarvishCore/Support/Localization.h"

#include <QBoxLayout>
#include <QButtonGroup>
#include <QCheckBox>
#include <QScrollArea>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QToolButton>

#include <algorithm>
#include <cmath>

namespace tarvish {

namespace {

constexpr int labelWidth = 126; // the longest label, "API key（sk-ant-…）", fits

// A label that keeps the width of the form's label column.
class FormLabel final : public PlainLabel {
public:
    using PlainLabel::PlainLabel;
    QSize sizeHint() const override { return {std::max(labelWidth, QLabel::sizeHint().width()), QLabel::sizeHint().height()}; }
    QSize minimumSizeHint() const override { return sizeHint(); }
};

class ChevronButton final : public QToolButton {
public:
    explicit ChevronButton(QWidget* parent) : QToolButton(parent) {
        setAutoRaise(true);
        setPopupMode(QToolButton::InstantPopup);
        setCursor(Qt::PointingHandCursor);
        setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0; } "
                                     "QToolButton::menu-indicator { image: none; width: 0; }"));
        setFixedSize(18, 18);
        QSizePolicy policy = sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        setSizePolicy(policy);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QColor ink = underMouse() ? DS::ink().resolved() : DS::ink2().resolved();
        drawSymbol(painter, Symbol::chevronDown, QRectF(3, 3, 12, 12), ink, FontWeight::semibold);
    }
};

} // namespace

FormSection::FormSection(QWidget* parent) : QFrame(parent) {
    // A section that grows, as a list filling in does, redraws only the stretch it gained and its bottom
    // edge where it was and where it is (resizeEvent), not all that was already on screen.
    setAttribute(Qt::WA_StaticContents);
    redrawOnAppearanceChange(*this);
}

void FormSection::resizeEvent(QResizeEvent* event) {
    const QSize before = event->oldSize();
    if (before.width() != width()) {
        update();
    } else {
        update(0, before.height() - edgeReach, width(), edgeReach);
        update(0, height() - edgeReach, width(), edgeReach);
    }
    QFrame::resizeEvent(event);
}

void FormSection::paintEvent(QPaintEvent* event) {
    // A section of a long list is thousands of pixels tall, and its whole outline costs more to stroke
    // than all of its rows to draw: the panel is drawn over the exposed stretch only, with the edges it is
    // cut at moved out of sight beyond its corners.
    QRectF panel = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    panel.setTop(std::max(panel.top(), double(event->rect().top() - edgeReach)));
    panel.setBottom(std::min(panel.bottom(), double(event->rect().bottom() + 1 + edgeReach)));
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(DS::cardBorder().resolved(), 1));
    painter.setBrush(DS::panel().resolved());
    drawRoundedPanel(painter, panel, cornerRadius);
}

QFormLayout* makeForm(QWidget* owner) {
    auto* form = new QFormLayout(owner);
    form->setContentsMargins(0, 0, 0, 0);
    form->setHorizontalSpacing(14);
    form->setVerticalSpacing(10);
    form->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->setRowWrapPolicy(QFormLayout::DontWrapRows);
    return form;
}

QLabel* makeFormLabel(const QString& text, QWidget* parent) { return new FormLabel(text, parent); }

QBoxLayout* makeRow(QWidget* owner, int spacing) {
    auto* row = new QHBoxLayout(owner);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    row->setAlignment(Qt::AlignVCenter);
    return row;
}

QLabel* makeNote(const QString& text, ViewColor color, QWidget* parent) {
    auto* note = new PlainLabel(text, parent);
    note->setFont(calloutFont());
    note->setWordWrap(true);
    useTextColor(*note, std::move(color));
    return note;
}

FigureLabel::FigureLabel(QFont font, QWidget* parent) : QWidget(parent), color_(Foreground::primary()) {
    setFont(font);
    redrawOnAppearanceChange(*this);
}

void FigureLabel::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    updateGeometry();
    update();
}

void FigureLabel::setColor(ViewColor color) {
    color_ = std::move(color);
    update();
}

QSize FigureLabel::sizeHint() const {
    return {static_cast<int>(std::ceil(tabularWidth(font(), text_))) + 1, QFontMetrics(font()).height()};
}

void FigureLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(color_.resolved());
    drawTabular(painter, QRectF(rect()), Qt::AlignLeft | Qt::AlignVCenter, text_);
}

QToolButton* makeMenuButton(QWidget* parent) { return new ChevronButton(parent); }

void showText(QLineEdit& field, const std::string& text) {
    const QString wanted = QString::fromStdString(text);
    if (field.text() != wanted) field.setText(wanted);
}

KeyRows KeyRows::add(QFormLayout& form, const QString& label, Actions actions) {
    QWidget* owner = form.parentWidget();
    auto* field = new QLineEdit(owner);
    field->setEchoMode(QLineEdit::Password);
    QObject::connect(field, &QLineEdit::textEdited, field,
                     [edited = actions.edited](const QString& text) { edited(text.toStdString()); });
    QObject::connect(field, &QLineEdit::returnPressed, field, actions.save);
    form.addRow(makeFormLabel(label), field);

    auto* buttons = new QWidget(owner);
    QBoxLayout* line = makeRow(buttons, 8);
    auto* save = new QPushButton(L10n::tr("保存").c_str(), buttons);
    GlowButtonStyle::apply(*save);
    QObject::connect(save, &QPushButton::clicked, save, actions.save);
    auto* keyPage = new QPushButton(L10n::tr("获取 API key").c_str(), buttons);
    GhostButtonStyle::apply(*keyPage);
    QObject::connect(keyPage, &QPushButton::clicked, keyPage, actions.openKeyPage);
    auto* remove = new QPushButton(L10n::tr("删除已保存的 key").c_str(), buttons);
    GhostButtonStyle::apply(*remove);
    useTextColor(*remove, DS::rec());
    QObject::connect(remove, &QPushButton::clicked, remove, actions.remove);
    line->addWidget(save);
    line->addWidget(keyPage);
    line->addStretch(1);
    line->addWidget(remove);
    form.addRow(QString(), buttons);
    auto* problem = makeNote({}, DS::warn(), owner);
    form.addRow(QString(), problem);
    return {field, save, keyPage, remove, problem};
}

void KeyRows::show(const std::string& typed, const std::string& placeholder, bool stored,
                   const KeychainSave& keychain) {
    showText(*field, typed);
    field->setPlaceholderText(QString::fromStdString(placeholder));
    save->setText(QString::fromStdString(keychain.pending() ? L10n::tr("保存中…") : L10n::tr("保存")));
    save->setEnabled(!typed.empty() && !keychain.pending());
    remove->setVisible(stored);
    remove->setEnabled(!keychain.pending());
    problem->setText(QString::fromStdString(keychain.problem().value_or("")));
    static_cast<QFormLayout*>(problem->parentWidget()->layout())->setRowVisible(problem, keychain.problem().has_value());
}

QVBoxLayout* makeScrollingPage(QWidget* owner) {
    auto* outer = new QVBoxLayout(owner);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(owner);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll);
    auto* content = new QWidget(scroll);
    scroll->setWidget(content);
    content->setAutoFillBackground(false); // after setWidget, which turns it on: the window's backdrop shows
    auto* page = new QVBoxLayout(content);
    page->setContentsMargins(0, 0, 8, 0);
    page->setSpacing(14);
    return page;
}

QCheckBox* makeToggle(const QString& title, QWidget* parent, std::function<void(bool)> changed) {
    auto* toggle = new QCheckBox(title, parent);
    QObject::connect(toggle, &QCheckBox::clicked, toggle, std::move(changed));
    return toggle;
}

SegmentedPicker::SegmentedPicker(const QStringList& labels, QWidget* parent)
    : QWidget(parent), group_(new QButtonGroup(this)) {
    QBoxLayout* row = makeRow(this, 0);
    for (int index = 0; index < labels.size(); ++index) {
        auto* button = new QPushButton(labels[index], this);
        button->setCheckable(true);
        button->setCursor(Qt::PointingHandCursor);
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        // The chosen segment is filled with the accent: the desktop's checked look barely differs in the
        // dark scheme.
        connect(button, &QPushButton::toggled, button, [button](bool chosen) {
            if (chosen) GlowButtonStyle::apply(*button);
            else button->setStyle(nullptr);
        });
        group_->addButton(button, index);
        row->addWidget(button);
    }
    row->addStretch(1);
    connect(group_, &QButtonGroup::idClicked, this, [this](int index) {
        if (onChosen) onChosen(index);
    });
}

void SegmentedPicker::select(int index) {
    if (QAbstractButton* button = group_->button(index)) button->setChecked(true);
}

int SegmentedPicker::selected() const { return group_->checkedId(); }

SectionRows SectionRows::add(QBoxLayout& page, const QString& title, const QString& help) {
    auto* section = new FormSection(page.parentWidget());
    page.addWidget(section);
    auto* rows = new QVBoxLayout(section);
    rows->setContentsMargins(18, 14, 18, 16);
    rows->setSpacing(10);
    if (!title.isEmpty()) {
        QWidget* header = help.isEmpty() ? static_cast<QWidget*>(new PlainLabel(title, section))
                                         : static_cast<QWidget*>(new HelpHeader(title, help, section));
        header->setFont(systemFont(13, FontWeight::semibold));
        rows->addWidget(header);
    }
    auto* formHolder = new QWidget(section);
    QFormLayout* form = makeForm(formHolder);
    rows->addWidget(formHolder);
    return {section, rows, form};
}

} // namespace tarvish
