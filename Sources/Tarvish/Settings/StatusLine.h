#pragma once

#include "Tarvish/App/EngineState.h"

#include <QWidget>

#include <optional>
#include <string>

class QLabel;

namespace tarvish {

class Spinner;
class SymbolView;

// One row with a label on the left and the state of one speech recognizer on the right. Stateless:
// the owner builds it again, or calls `setState`, when the state changes.
class StatusLine final : public QWidget {
public:
    // What the right-hand side shows for a state.
    struct Look {
        enum class Tone { ready, secondary, failed };
        std::string text;
        Tone tone;
        bool symbol;   // the tick of `ready`, the stop sign of `failed`
        bool progress; // the small progress indicator of `loading`
        int maxLines;
        bool operator==(const Look&) const = default;
    };
    static Look look(const EngineState& state);

    StatusLine(const QString& label, const EngineState& state, QWidget* parent = nullptr);
    void setState(const EngineState& state);

private:
    QLabel* state_;
    SymbolView* symbol_;
    Spinner* spinner_;
};

} // namespace tarvish
