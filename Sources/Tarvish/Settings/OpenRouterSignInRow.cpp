/*
 * Builds the account, address, usage and outcome rows once, in the constructor, and afterwards
 * changes only their text, colour and visibility. Clicks go straight to the model, which announces
 * changes to its observers. Each notice, from the model or from the app, ends in refresh(), which
 * reads the model's account, usage and message anew and rewrites the rows. The widgets therefore
 * hold no state worth reading back, and a new field has to be created in the constructor and kept
 * current in refresh().
 */
#include "Tarvish/Settings/OpenRouterSignInRow.h"

#include "Tarvish/DesignSystem/ButtonStyles.h"
#include "Tarvish/DesignSystem/DS.h"
#include "Tarvish/DesignSystem/Fonts.h"
#include "Tarvish/DesignSystem/Help.h"
#include "Tarvish/DesignSystem/SettingsForm.h"
#include "Tarvish/DesignSystem/Spinner.h"
#include "Tarvish/DesignSystem/SymbolView.h"
#include "Tarvish/Settings/CleanupServiceApp.h"
#include "Tarvish/Settings/SignInAddress.h"
#include "TarvishCore/Support/Localization.h"

#include <QBoxLayout>
#include <QFormLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

namespace tarvish {

namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

// The borderless refresh button of the usage line.
class RefreshButton final : public QToolButton {
public:
    explicit RefreshButton(QWidget* parent) : QToolButton(parent) {
        // Auto-raise also makes the button repaint when the pointer enters or leaves, which the
        // hover colour in paintEvent() depends on.
        setAutoRaise(true);
        setFixedSize(18, 18);
        setCursor(Qt::PointingHandCursor);
        setToolTip(L10n::tr("刷新").c_str());
    }

protected:
    // Leaves out the base class's painting, so no frame or pressed look is drawn. The 12-pixel
    // symbol starts at 3 in the 18-pixel square, which leaves 3 on each side.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QColor ink = underMouse() ? DS::ink().resolved() : DS::ink2().resolved();
        drawSymbol(painter, Symbol::arrowClockwise, QRectF(3, 3, 12, 12), ink, FontWeight::medium);
    }
};

} // namespace

// The app pointer is copied into the model, not moved, because the end of the constructor still
// needs it for its own subscription.
OpenRouterSignInRow::OpenRouterSignInRow(std::shared_ptr<CleanupServiceApp> app, OpenRouterLogin::Services services,
                                         std::function<void()> onSaved, QWidget* parent)
    : QWidget(parent), browser_(services.browser), model_(app, services, std::move(onSaved)) {
    QFormLayout* form = makeForm(this);

    auto* account = new QWidget(this);
    QBoxLayout* accountLine = makeRow(account, 8);
    accountSpinner_ = new Spinner(account);
    accountStatus_ = makeNote({}, Foreground::secondary(), account);
    accountStatus_->setWordWrap(false);
    // Created without a title: refresh() sets one that depends on whether a key is stored.
    signIn_ = new QPushButton(account);
    GlowButtonStyle::apply(*signIn_);
    cancel_ = new QPushButton(L10n::tr("取消").c_str(), account);
    GhostButtonStyle::apply(*cancel_);
    signOut_ = new QPushButton(L10n::tr("退出").c_str(), account);
    GhostButtonStyle::apply(*signOut_);
    // The list type is spelled out because the parts are pointers to different classes, from which
    // no common type would be deduced.
    for (QWidget* part : std::initializer_list<QWidget*>{accountSpinner_, accountStatus_, signIn_, cancel_, signOut_})
        accountLine->addWidget(part);
    accountLine->addStretch(1);
    connect(signIn_, &QPushButton::clicked, this, [this] { model_.signIn(); });
    connect(cancel_, &QPushButton::clicked, this, [this] { model_.cancel(); });
    connect(signOut_, &QPushButton::clicked, this, [this] { model_.signOut(); });
    auto* header = new HelpHeader(
        L10n::tr("账户").c_str(),
        L10n::tr("登录后先用免费模型：每天 50 次，在 OpenRouter 累计充值 10 美元后每天 1,000 次。想要更多次数或更好的模型（如 Claude Sonnet），在 OpenRouter 网站充值，再在下面的模型菜单里换；费用从你的 OpenRouter 余额里扣。")
            .c_str(),
        this);
    header->setMaximumWidth(420);
    form->addRow(header, account);
    address_ = new SignInAddress(this);
    // The empty label keeps the address in the field column, in line with the account parts above
    // it.
    form->addRow(QString(), address_);

    usageRow_ = new QWidget(this);
    QBoxLayout* usageLine = makeRow(usageRow_, 10);
    balance_ = new FigureLabel(calloutFont(), usageRow_);
    freeRequests_ = new FigureLabel(calloutFont(), usageRow_);
    usageSpinner_ = new Spinner(usageRow_);
    auto* refreshButton = new RefreshButton(usageRow_);
    connect(refreshButton, &QToolButton::clicked, this, [this] { model_.refresh(); });
    auto* topUp = new QPushButton(L10n::tr("充值").c_str(), usageRow_);
    GhostButtonStyle::apply(*topUp);
    // Goes to the browser directly, as topping up changes nothing in the model. New credit shows
    // after the next fetch of the figures.
    connect(topUp, &QPushButton::clicked, this, [this] { browser_.open(OpenRouterSignInRowModel::topUpPage()); });
    for (QWidget* part : std::initializer_list<QWidget*>{balance_, freeRequests_, usageSpinner_, refreshButton, topUp})
        usageLine->addWidget(part);
    usageLine->addStretch(1);
    form->addRow(makeFormLabel(L10n::tr("用量").c_str()), usageRow_);

    messageRow_ = new QWidget(this);
    QBoxLayout* messageLine = makeRow(messageRow_);
    // Symbol and colour are only starting values; refresh() sets both before a message is shown.
    messageSymbol_ = new SymbolView(Symbol::checkmarkCircleFill, DS::ok(), 13, messageRow_);
    message_ = makeNote({}, DS::ok(), messageRow_);
    messageLine->addWidget(messageSymbol_);
    messageLine->addWidget(message_, 1);
    form->addRow(QString(), messageRow_);

    modelWatch_ = model_.observe([this] { refresh(); });
    appWatch_ = app->observeChanges([this] { refresh(); });
    // All rows start out visible and partly without text, so one refresh is needed before any
    // notice arrives.
    refresh();
    // Asked for once the rows are on screen, not while the page is still being put together.
    QTimer::singleShot(0, this, [this] { model_.shown(); });
}

OpenRouterSignInRow::~OpenRouterSignInRow() = default;

// Applies the whole state each time instead of tracking what changed, so it can be called at any
// moment after construction and in any order of notices.
void OpenRouterSignInRow::refresh() {
    const auto account = model_.account();
    accountSpinner_->setVisible(account.progress);
    accountStatus_->setVisible(account.status.has_value());
    // An absent status also empties the label, so no old text is left behind in the hidden widget.
    accountStatus_->setText(q(account.status.value_or("")));
    signIn_->setVisible(account.signInTitle.has_value());
    signIn_->setText(q(account.signInTitle.value_or("")));
    cancel_->setVisible(account.cancel);
    signOut_->setVisible(account.signOut);

    // The cast relies on makeForm(this) having installed a form layout on this widget; another
    // kind of layout here would make it undefined behaviour.
    auto* form = static_cast<QFormLayout*>(layout());
    const OpenRouterLogin::Phase& phase = model_.login().phase();
    address_->setPhase(phase);
    form->setRowVisible(address_, SignInAddress::applies(phase));
    const auto usage = model_.usage();
    // The row is hidden through the form, which takes its label away with it; hiding usageRow_
    // alone would leave the label standing.
    form->setRowVisible(usageRow_, usage.has_value());
    if (usage) {
        // The two figures arrive from separate requests, so either one can be missing while the
        // row is shown.
        balance_->setVisible(usage->balance.has_value());
        balance_->setText(q(usage->balance.value_or("")));
        freeRequests_->setVisible(usage->freeRequests.has_value());
        freeRequests_->setText(q(usage->freeRequests.value_or("")));
        freeRequests_->setColor(usage->freeRequestsUsedUp ? DS::warn() : Foreground::primary());
        usageSpinner_->setVisible(usage->loading);
    }

    const auto message = model_.message();
    form->setRowVisible(messageRow_, message.has_value());
    if (message) {
        // One colour serves both symbol and text, so the two cannot disagree about the outcome.
        const ViewColor color = message->failed ? DS::warn() : DS::ok();
        messageSymbol_->setSymbol(message->failed ? Symbol::exclamationTriangleFill : Symbol::checkmarkCircleFill, color);
        message_->setText(q(message->text));
        useTextColor(*message_, color);
    }
}

} // namespace tarvish
