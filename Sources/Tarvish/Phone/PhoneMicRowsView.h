#pragma once

#include "Tarvish/Phone/PhoneMicRows.h"

#include <QWidget>

#include <functional>

class QVBoxLayout;

namespace tarvish {

// The phone rows of the settings' microphone section. The host tells it when the service changed
// (refresh) and when its 15-second clock ticked (tick); the countdown moves only with the tick.
class PhoneMicRowsView final : public QWidget {
public:
    using StateSource = std::function<PhoneMicRows::State()>;
    using Perform = std::function<void(PhoneMicRows::Action action, const std::optional<std::string>& phoneID)>;

    PhoneMicRowsView(StateSource state, Perform perform, Clock::TimePoint now, QWidget* parent = nullptr);
    // Over the service itself: its changes redraw the rows, its actions are the buttons'.
    PhoneMicRowsView(PhoneMicService& service, Clock::TimePoint now, QWidget* parent = nullptr);
    ~PhoneMicRowsView() override;

    void refresh();
    void tick(Clock::TimePoint now);

private:
    QWidget* build(const PhoneMicRows::Row& row);

    StateSource state_;
    Perform perform_;
    Clock::TimePoint now_;
    QVBoxLayout* layout_;
    std::function<void()> unsubscribe_;
};

} // namespace tarvish
