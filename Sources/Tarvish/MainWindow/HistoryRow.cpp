/*
 * Shows one history entry and keeps its widgets in step with a HistoryRowModel. Clicks and typing
 * call the model, the model's changed callback runs refresh(), and refresh() writes the model's
 * state back into the widgets. The editor and the raw text panel are built when first needed and
 * afterwards only shown or hidden, while the menu is built anew at each opening. For an entry with
 * a recording, the shared player's signals lead to refresh() as well.
 */
#include "Tarvish/MainWindow/HistoryRow.h"

#include "Tarvish/DesignSystem/BandedPaint.h"
#include "Tarvish/DesignSystem/DS.h"
#include "Tarvish/DesignSystem/Fonts.h"
#include "Tarvish/DesignSystem/FormRows.h"
#include "Tarvish/DesignSystem/Labels.h"
#include "Tarvish/MainWindow/HistoryPlayer.h"
#include "Tarvish/MainWindow/HistoryRowControls.h"
#include "TarvishCore/Support/Localization.h"

#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QVBoxLayout>

namespace tarvish {

namespace {

QString qt(const std::string& text) { return QString::fromStdString(text); }

// A rounded panel in the row's panel colour, optionally edged.
class RowPanel final : public QFrame {
public:
    RowPanel(bool edged, QWidget* parent) : QFrame(parent), edged_(edged) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(edged_ ? QPen(DS::cardBorder().resolved(), 1) : Qt::NoPen);
        painter.setBrush(DS::panel().resolved());
        // A one-pixel pen is centred on its path, so the path lies half a pixel inside the widget.
        // At a width of 100 it runs from 0.5 to 99.5 and the edge covers 0 to 100, with nothing
        // clipped.
        drawRoundedPanel(painter, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8);
    }

private:
    bool edged_;
};

// The menu of the "⋯" button: it closes when the user clicks elsewhere.
class MorePopup final : public QFrame {
public:
    MorePopup(std::function<void()> dismissed, QWidget* parent)
        : QFrame(parent, Qt::Popup | Qt::FramelessWindowHint), dismissed_(std::move(dismissed)) {
        // Closing deletes the popup, so it cannot be shown a second time; showMenu() makes a new
        // one.
        setAttribute(Qt::WA_DeleteOnClose);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), palette().window());
        painter.setPen(DS::cardBorder().resolved());
        // drawRect() with a one-pixel pen reaches one pixel past the given width and height.
        // Taking one off keeps the right and bottom edges visible: a popup 150 wide is framed on
        // columns 0 to 149.
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
    void hideEvent(QHideEvent* event) override {
        // Hiding covers both ways out, a click elsewhere and the close() after a choice, so the
        // model hears of either from this one place.
        if (dismissed_) dismissed_();
        QFrame::hideEvent(event);
    }

private:
    std::function<void()> dismissed_;
};

// Compares the untranslated titles, so callers must pass the title before L10n::tr. Any title not
// named here gets the trash symbol, which makes a new menu entry need its own case.
Symbol menuSymbol(const std::string& title) {
    if (title == HistoryRowModel::editTitle) return Symbol::pencil;
    if (title == HistoryRowModel::redoTitle) return Symbol::arrowsCirclepath;
    return Symbol::trash;
}

} // namespace

HistoryRow::HistoryRow(std::unique_ptr<HistoryRowModel> model, std::optional<std::filesystem::path> audio,
                       HistoryPlayer& player, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), audio_(std::move(audio)), player_(player) {
    setAttribute(Qt::WA_Hover);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 9, 0, 9);
    row->setSpacing(12);

    time_ = new ToneLabel({}, DS::ink3(), systemFont(11, FontWeight::regular, FontDesign::monospaced), this);
    // The fixed width lets the texts of all rows start at the same distance from the left,
    // whatever the time label says.
    time_->setFixedWidth(40);
    time_->setContentsMargins(0, 2, 0, 0);
    row->addWidget(time_, 0, Qt::AlignTop);

    auto* content = new QWidget(this);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* header = new QWidget(content);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->setSpacing(6);
    badges_ = new QWidget(header);
    auto* badgeRow = new QHBoxLayout(badges_);
    badgeRow->setContentsMargins(0, 0, 0, 0);
    badgeRow->setSpacing(6);
    badges_->hide(); // until the entry has badges
    headerRow->addWidget(badges_, 0, Qt::AlignTop);
    text_ = new ToneLabel({}, DS::ink(), systemFont(12.5), header);
    text_->setWordWrap(true);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    headerRow->addWidget(text_, 1);
    column->addWidget(header);
    editNote_ = new ToneLabel({}, DS::accent(), systemFont(11), content);
    column->addWidget(editNote_);
    detail_ = new ToneLabel({}, DS::ink3(), systemFont(10.5), content);
    column->addWidget(detail_);
    redoNote_ = new ToneLabel({}, DS::accent(), systemFont(11), content);
    redoNote_->setWordWrap(true);
    column->addWidget(redoNote_);
    useOffered_ = new LinkButton(qt(L10n::tr("改用重新整理的结果")), content);
    connect(useOffered_, &QAbstractButton::clicked, this, [this] { model_->useOffered(); });
    column->addWidget(useOffered_, 0, Qt::AlignLeft);
    restoreLine_ = new QWidget(content);
    auto* restoreRow = new QHBoxLayout(restoreLine_);
    restoreRow->setContentsMargins(0, 0, 0, 0);
    restoreRow->setSpacing(6);
    restoreRow->addWidget(new ToneLabel(qt(L10n::tr("已重新整理")), DS::ink3(), systemFont(11), restoreLine_));
    auto* restore = new LinkButton(qt(L10n::tr("还原成整理前的样子")), restoreLine_);
    connect(restore, &QAbstractButton::clicked, this, [this] { model_->restore(); });
    restoreRow->addWidget(restore);
    restoreRow->addStretch(1);
    column->addWidget(restoreLine_);
    // Kept because makeEditor() and makeRawPanel() add their widgets to this column long after the
    // constructor has ended.
    column_ = column;
    row->addWidget(content, 1);
    row->addSpacing(8);

    auto* cluster = new QHBoxLayout;
    cluster->setSpacing(6);
    redoButton_ = new PillButton(this);
    connect(redoButton_, &QAbstractButton::clicked, this, [this] { model_->redo(); });
    cluster->addWidget(redoButton_);
    rating_ = new QWidget(this);
    auto* pair = new QHBoxLayout(rating_);
    pair->setContentsMargins(0, 0, 0, 0);
    pair->setSpacing(0);
    up_ = new RateButton(true, rating_);
    down_ = new RateButton(false, rating_);
    connect(up_, &QAbstractButton::clicked, this, [this] { model_->thumbsUp(); });
    connect(down_, &QAbstractButton::clicked, this, [this] { model_->thumbsDown(); });
    pair->addWidget(up_);
    pair->addWidget(down_);
    // The pair keeps its place while invisible.
    auto* fade = new QGraphicsOpacityEffect(rating_);
    // The widget takes ownership of the effect. refresh() casts it back to QGraphicsOpacityEffect
    // without a check, so another kind of effect must not be set here.
    rating_->setGraphicsEffect(fade);
    cluster->addWidget(rating_);
    // Without a recording there is no play button and no connection to the player. The handlers
    // below may therefore dereference audio_ freely, as they exist only in this branch.
    if (audio_) {
        play_ = new PillButton(this);
        play_->setMonospaced(true);
        connect(play_, &QAbstractButton::clicked, this, [this] { player_.toggle(model_->item().id, *audio_); });
        connect(&player_, &HistoryPlayer::changed, this, &HistoryRow::refresh);
        connect(&player_, &HistoryPlayer::lengthKnown, this, [this](const std::filesystem::path& file) {
            // The player announces the length of each file it has read to every connected row, so
            // a row must pick out its own.
            if (file == *audio_) refresh();
        });
        cluster->addWidget(play_);
    }
    more_ = new PillButton(this);
    more_->setSymbol(Symbol::ellipsis, 10);
    more_->setToolTip(qt(L10n::tr("更多")));
    more_->setAccessibleName(more_->toolTip());
    connect(more_, &QAbstractButton::clicked, this, [this] {
        model_->openMore();
        // The model decides whether the menu opens, and the popup follows its answer.
        if (model_->moreShown()) showMenu();
    });
    cluster->addWidget(more_);
    copy_ = new PillButton(this);
    connect(copy_, &QAbstractButton::clicked, this, [this] { model_->copy(); });
    cluster->addWidget(copy_);
    row->addLayout(cluster);
    row->setAlignment(cluster, Qt::AlignTop);

    // Connected last, once all the fixed widgets exist: refresh() uses them without checking for
    // null. The first call fills in the labels, which were created empty.
    model_->changed = [this] { refresh(); };
    refresh();
}

// The callback captures this row. It is cleared while the widgets still exist, so that nothing the
// model does during its own destruction can reach a row already being taken down.
HistoryRow::~HistoryRow() { model_->changed = nullptr; }

// Runs once, when editing first starts. The draft is not filled in here but by refresh(), which
// does so at the start of every later edit too.
QWidget* HistoryRow::makeEditor() {
    auto* editor = new QWidget(this);
    column_->insertWidget(1, editor); // under the text
    auto* stack = new QVBoxLayout(editor);
    stack->setContentsMargins(0, 2, 0, 0);
    stack->setSpacing(6);
    auto* frame = new RowPanel(true, editor);
    auto* inFrame = new QVBoxLayout(frame);
    inFrame->setContentsMargins(6, 6, 6, 6);
    draft_ = new QPlainTextEdit(frame);
    draft_->setFont(systemFont(12.5));
    draft_->setFrameShape(QFrame::NoFrame);
    draft_->viewport()->setAutoFillBackground(false);
    draft_->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    inFrame->addWidget(draft_);
    frame->setMinimumHeight(60);
    frame->setMaximumHeight(160);
    // This also fires when refresh() fills in the draft, so the model is then handed back the text
    // it has just supplied.
    connect(draft_, &QPlainTextEdit::textChanged, this, [this] { model_->setDraft(draft_->toPlainText().toStdString()); });
    stack->addWidget(frame);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(6);
    auto* save = new PillButton(editor);
    save->setText(qt(L10n::tr("保存")));
    connect(save, &QAbstractButton::clicked, this, [this] { model_->saveEdit(); });
    auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), draft_);
    // Limits the shortcut to the moment this text field itself has the focus. With a wider
    // context, the editors of two rows in one window would claim the same keys and Qt would treat
    // them as ambiguous.
    shortcut->setContext(Qt::WidgetShortcut);
    connect(shortcut, &QShortcut::activated, this, [this] { model_->saveEdit(); });
    auto* cancel = new PillButton(editor);
    cancel->setText(qt(L10n::tr("取消")));
    connect(cancel, &QAbstractButton::clicked, this, [this] { model_->cancelEdit(); });
    buttons->addWidget(save);
    buttons->addWidget(cancel);
    buttons->addStretch(1);
    stack->addLayout(buttons);
    // Under the buttons, where it has the editor's whole width to itself.
    learnHint_ = new ToneLabel(qt(L10n::tr("把识别错的地方改对，Corvane会记住正确写法")), DS::ink3(), systemFont(10.5), editor);
    stack->addWidget(learnHint_);
    return editor;
}

// Runs once, when the panel is first shown, and appends it at the end of the column. The raw text,
// the visibility of the correction line and the button's label are left to refresh().
QWidget* HistoryRow::makeRawPanel() {
    auto* panel = new RowPanel(false, this);
    column_->addWidget(panel);
    auto* stack = new QVBoxLayout(panel);
    stack->setContentsMargins(8, 8, 8, 8);
    stack->setSpacing(3);
    stack->addWidget(new ToneLabel(qt(L10n::tr("原始识别（整理前）")), DS::ink3(), systemFont(10.5, FontWeight::medium), panel));
    raw_ = new ToneLabel({}, DS::ink2(), systemFont(12), panel);
    raw_->setWordWrap(true);
    raw_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    raw_->setObjectName(QStringLiteral("raw"));
    stack->addWidget(raw_);
    correction_ = new QWidget(panel);
    auto* line = new QHBoxLayout(correction_);
    line->setContentsMargins(0, 4, 0, 0);
    line->setSpacing(6);
    better_ = new QLineEdit(correction_);
    better_->setFont(systemFont(12));
    better_->setPlaceholderText(qt(L10n::tr("应该整理成什么样？写下来，Corvane以后会照着改（可选）")));
    // textEdited reports only what the user types. refresh() never writes to this field, so the
    // row does not restore its text from the model.
    connect(better_, &QLineEdit::textEdited, this, [this](const QString& text) { model_->setBetter(text.toStdString()); });
    connect(better_, &QLineEdit::returnPressed, this, [this] { model_->submitCorrection(); });
    remember_ = new PillButton(correction_);
    connect(remember_, &QAbstractButton::clicked, this, [this] { model_->submitCorrection(); });
    line->addWidget(better_, 1);
    line->addWidget(remember_);
    stack->addWidget(correction_);
    return panel;
}

// Rewrites the row from the model without asking what changed, so any event may simply call it.
// Between calls only wasEditing_ and shownBadges_ record what was last shown. Rows with a
// recording run it on every tick of the player, four times a second while something plays, so it
// should stay cheap and must not build widgets repeatedly.
void HistoryRow::refresh() {
    const HistoryRowModel& row = *model_;
    const HistoryItem& item = row.item();
    time_->setText(qt(row.timeText(std::chrono::system_clock::now())));
    showBadges(row.badges());
    const auto text = row.displayText();
    text_->setVisible(text.has_value());
    if (text) {
        // At most three lines; the rest is cut.
        const QFontMetrics metrics(text_->font());
        // With a line spacing of 16 pixels the limit is 3 × 16 + 2 = 50. It is only a maximum, so
        // shorter texts take less room.
        text_->setMaximumHeight(metrics.lineSpacing() * 3 + 2);
        text_->setText(qt(*text));
    }
    // Being in the editing state is not enough: the entry must also have an edit action, or the
    // editor stays hidden.
    const bool editorShown = row.editing() && row.actions().edit;
    if (editorShown && !editor_) editor_ = makeEditor();
    if (editor_) {
        editor_->setVisible(editorShown);
        learnHint_->setVisible(row.learns());
    }
    // Only on the step from hidden to shown. Setting the text at each refresh would move the
    // cursor to the start and drop the undo history while the user types.
    if (editorShown && !wasEditing_) {
        draft_->setPlainText(qt(row.draft()));
        draft_->setFocus();
    }
    wasEditing_ = editorShown;
    editNote_->setVisible(row.editNote().has_value());
    if (row.editNote()) editNote_->setText(qt(*row.editNote()));
    detail_->setText(qt(row.detailLine()));
    redoNote_->setVisible(row.redoNote().has_value());
    if (row.redoNote()) {
        redoNote_->setText(qt(row.redoNote()->text));
        useTextColor(*redoNote_, row.redoNote()->warn ? DS::warn() : DS::accent());
    }
    useOffered_->setVisible(row.offered() && row.actions().restore);
    restoreLine_->setVisible(row.showsRestore());
    if (row.showsRawPanel() && !rawPanel_) rawPanel_ = makeRawPanel();
    if (rawPanel_) {
        rawPanel_->setVisible(row.showsRawPanel());
        raw_->setText(qt(item.rawText));
        correction_->setVisible(static_cast<bool>(row.actions().correct));
        remember_->setText(qt(L10n::tr(row.saved() ? "已记住" : "记住")));
        remember_->setEnabled(row.canSubmitCorrection());
    }
    redoButton_->setVisible(row.showsRedoButton());
    redoButton_->setText(qt(L10n::tr(row.redoing() ? "整理中…" : "重新整理")));
    redoButton_->setEnabled(!row.redoing());
    // Without a rate action the pair is hidden and gives up its space. With one, it keeps its
    // space and merely fades to nothing while the model does not want it shown. Opacity does not
    // stop input, so the invisible buttons are also disabled and made transparent to the mouse.
    rating_->setVisible(static_cast<bool>(row.actions().rate));
    const bool rated = row.showsRating();
    static_cast<QGraphicsOpacityEffect*>(rating_->graphicsEffect())->setOpacity(rated ? 1 : 0);
    up_->setEnabled(rated);
    down_->setEnabled(rated);
    up_->setAttribute(Qt::WA_TransparentForMouseEvents, !rated);
    down_->setAttribute(Qt::WA_TransparentForMouseEvents, !rated);
    // A rating of 1 lights the first button and -1 the second; any other value, such as 0, lights
    // neither.
    up_->setActive(item.rating == 1);
    down_->setActive(item.rating == -1);
    if (play_) {
        // An empty optional equals no string, so while the player is idle no entry counts as
        // playing.
        const bool playing = player_.playingID() == item.id;
        play_->setActive(playing);
        play_->setSymbol(playing ? Symbol::stopFill : Symbol::playFill);
        // While playing, the time left; otherwise the length read from the file, or the entry's
        // stored duration until that is known. If 4.0 is stored and the file turns out to last 3.6
        // seconds, the row uses 4.0 first, then 3.6 when lengthKnown brings it back here.
        const double seconds = playing ? player_.remaining() : player_.length(*audio_).value_or(item.durationSeconds);
        const bool unplayable = player_.unplayableID() == item.id;
        play_->setText(unplayable ? qt(L10n::tr("无法播放")) : qt(playClock(seconds)));
        play_->setToolTip(qt(playing      ? L10n::tr("停止")
                             : unplayable ? L10n::tr("没能播放录音：没有可用的声音输出")
                                          : L10n::tr("听录音")));
        play_->setAccessibleName(play_->toolTip());
        // The text varies in width between a time and a message, so the layout is told to ask for
        // the button's size again.
        play_->updateGeometry();
    }
    more_->setVisible(row.showsMoreButton());
    more_->setActive(row.moreShown());
    more_->setEnabled(!row.editing());
    copy_->setText(qt(L10n::tr(row.copied() ? "已复制" : "复制")));
    copy_->updateGeometry();
}

void HistoryRow::showBadges(const std::vector<std::string>& badges) {
    // Spares the labels a rebuild on each refresh. An entry without badges returns here the first
    // time as well, which is right because the constructor has already hidden the container.
    if (badges == shownBadges_) return;
    shownBadges_ = badges;
    FormRows::clear(*badges_->layout());
    for (const std::string& badge : badges) badges_->layout()->addWidget(new Badge(qt(badge), DS::warn(), badges_));
    badges_->setVisible(!badges.empty());
}

void HistoryRow::showMenu() {
    auto* popup = new MorePopup([this] { model_->dismissMore(); }, this);
    menu_ = popup;
    // The popup deletes itself, so the pointer is cleared when that happens and never outlives the
    // popup.
    connect(popup, &QObject::destroyed, this, [this] { menu_ = nullptr; });
    auto* stack = new QVBoxLayout(popup);
    stack->setContentsMargins(6, 6, 6, 6);
    stack->setSpacing(2);
    for (const HistoryRowModel::MenuEntry& entry : model_->moreEntries()) {
        // The divider comes directly before a destructive entry and sets it apart from whatever
        // stands above it.
        if (entry.destructive) {
            auto* divider = new QFrame(popup);
            divider->setFrameShape(QFrame::HLine);
            divider->setContentsMargins(0, 3, 0, 3);
            stack->addWidget(divider);
        }
        auto* button = new MoreButton(qt(L10n::tr(entry.title)), menuSymbol(entry.title), entry.destructive, popup);
        button->setEnabled(entry.enabled);
        // The title is copied because the click comes long after the loop's entry is gone, and it
        // is kept untranslated because choose() identifies the entry by it. choose() comes before
        // close(), whose hide event calls dismissMore(), so the model learns of the choice before
        // the dismissal.
        connect(button, &QAbstractButton::clicked, this, [this, popup, title = entry.title] {
            model_->choose(title);
            popup->close();
        });
        stack->addWidget(button);
    }
    popup->setMinimumWidth(150);
    // The size must be settled before the move, which uses the popup's width to centre it under
    // the button. For a button 28 wide and a popup of 150, the left edge lies at 14 - 75 = -61
    // from the button's own, which puts both centres at 14.
    popup->adjustSize();
    popup->move(more_->mapToGlobal(QPoint(more_->width() / 2 - popup->width() / 2, more_->height())));
    popup->show();
}

// The row keeps no hover state of its own; this and leaveEvent() just report to the model.
void HistoryRow::enterEvent(QEnterEvent* event) {
    model_->setHovering(true);
    QWidget::enterEvent(event);
}

void HistoryRow::leaveEvent(QEvent* event) {
    model_->setHovering(false);
    QWidget::leaveEvent(event);
}

} // namespace tarvish
