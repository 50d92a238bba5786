/*
 * Draws the phone rows as widgets and hands button presses to a callback. Each refresh empties the
 * layout and builds the rows anew from a fresh state and the stored time, so no widget is updated
 * in place. The constructor over a service ties state, actions and change notices to it by
 * reference, so the service must outlive the view.
 */
#include "Tarvish/Phone/PhoneMicRowsView.h"

#include "Tarvish/DesignSystem/DS.h"
#include "Tarvish/DesignSystem/FormRows.h"
#include "Tarvish/DesignSystem/Help.h"
#include "Tarvish/Phone/PhoneMicService.h"

#include <QAbstractButton>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

namespace tarvish {

namespace {

// The small turning arc that says the tone is playing.
class Spinner final : public QWidget {
public:
    // The timer is the spinner's child and goes with it when the row is replaced. 30 degrees every
    // 80 ms make a full turn in 12 steps, just under a second.
    Spinner() {
        setFixedSize(12, 12);
        auto* timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, [this] {
            angle_ = (angle_ + 30) % 360;
            update();
        });
        timer->start(80);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Foreground::secondary().resolved(), 1.6, Qt::SolidLine, Qt::RoundCap));
        // Qt counts arc angles in sixteenths of a degree, counter-clockwise, so the negated angle
        // turns the arc clockwise. The inset of 1 leaves room for half of the 1.6 wide pen.
        painter.drawArc(QRectF(rect()).adjusted(1, 1, -1, -1), -angle_ * 16, 270 * 16);
    }

private:
    int angle_ = 0;
};

QString text(const std::string& value) { return QString::fromStdString(value); }

} // namespace

PhoneMicRowsView::PhoneMicRowsView(StateSource state, Perform perform, Clock::TimePoint now, QWidget* parent)
    : QWidget(parent), state_(std::move(state)), perform_(std::move(perform)), now_(now), layout_(new QVBoxLayout(this)) {
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    // Calls the state source at once, so it must be usable before the constructor returns.
    refresh();
}

PhoneMicRowsView::PhoneMicRowsView(PhoneMicService& service, Clock::TimePoint now, QWidget* parent)
    : PhoneMicRowsView([&service] { return PhoneMicRows::State::of(service); },
                       [&service](PhoneMicRows::Action action, const std::optional<std::string>& phoneID) {
                           PhoneMicRows::perform(service, action, phoneID);
                       },
                       now, parent) {
    // The shared_ptr keeps the lambda below copyable, as std::function requires, whatever the
    // subscription itself allows.
    auto subscription = std::make_shared<Observers<>::Subscription>(service.changed.add([this] { refresh(); }));
    unsubscribe_ = [subscription] { subscription->cancel(); };
}

PhoneMicRowsView::~PhoneMicRowsView() {
    // Set only by the constructor over a service. Left subscribed, the service would call refresh
    // on a destroyed view.
    if (unsubscribe_) unsubscribe_();
}

void PhoneMicRowsView::tick(Clock::TimePoint now) {
    now_ = now;
    refresh();
}

void PhoneMicRowsView::refresh() {
    FormRows::clear(*layout_);
    // One snapshot serves both the rows and the problem line, so the two agree.
    const PhoneMicRows::State state = state_();
    for (const PhoneMicRows::Row& row : PhoneMicRows::rows(state, now_)) layout_->addWidget(build(row));
    if (state.problem) layout_->addWidget(FormRows::problem(text(*state.problem)));
}

QWidget* PhoneMicRowsView::build(const PhoneMicRows::Row& row) {
    QWidget* label = nullptr;
    switch (row.kind) {
    case PhoneMicRows::Row::Kind::empty: label = new HelpHeader(text(row.title), text(row.subtitle)); break;
    case PhoneMicRows::Row::Kind::pairing: label = FormRows::label(text(row.title), text(row.subtitle), new Spinner); break;
    default: label = FormRows::label(text(row.title), text(row.subtitle)); break;
    }
    auto* box = FormRows::row(label, {});
    for (const PhoneMicRows::Button& button : row.buttons) {
        QAbstractButton* made = FormRows::button(text(button.title), button.prominent);
        // Action and id are copied, since the row is a temporary of refresh and is gone when the
        // click comes.
        connect(made, &QAbstractButton::clicked, this,
                [this, action = button.action, id = row.phoneID] { perform_(action, id); });
        box->layout()->addWidget(made);
        box->layout()->setAlignment(made, Qt::AlignVCenter);
    }
    return box;
}

} // namespace tarvish
