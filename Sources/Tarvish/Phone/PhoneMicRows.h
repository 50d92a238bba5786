#pragma once

#include "TarvishCore/Pairing/PairedPhoneStore.h"
#include "TarvishCore/Support/Clock.h"

#include <optional>
#include <string>
#include <vector>

namespace tarvish {

class PhoneMicService;

// The rows of the settings through which the user pairs, watches and forgets phones, without their
// view: one of four states of the phone microphone, a problem line under it, and a standby countdown
// on the connected phone's row.
namespace PhoneMicRows {

// What the rows read of the service.
struct State {
    std::vector<PairedPhone> phones;
    std::optional<std::string> connectedID;
    std::optional<Clock::TimePoint> standbyUntil;
    bool pairing = false;
    std::optional<std::string> asking;
    bool askingReplaces = false;
    std::optional<std::string> problem;

    static State of(const PhoneMicService& service);
};

enum class Action { deny, allow, cancelPairing, startPairing, forget };

struct Button {
    std::string title;
    Action action;
    bool prominent = false;
    bool operator==(const Button&) const = default;
};

struct Row {
    enum class Kind { question, pairing, phone, pairAnother, empty };
    Kind kind;
    std::string title;
    std::string subtitle; // for `empty`, the help text behind the title
    std::vector<Button> buttons;
    std::optional<std::string> phoneID; // the phone a `phone` row stands for
    bool operator==(const Row&) const = default;
};

// The rows of the first state that applies: a phone asking, a pairing running, the paired phones with
// one more row to pair another, or none paired.
std::vector<Row> rows(const State& state, Clock::TimePoint now);
// The status line of a paired phone's row: its standby countdown, when it is the connected phone and
// on standby after `now`.
std::string status(const State& state, const PairedPhone& phone, Clock::TimePoint now);

// Runs a button's action on the service (`phone` for `forget`).
void perform(PhoneMicService& service, Action action, const std::optional<std::string>& phoneID);

} // namespace PhoneMicRows

} // namespace tarvish
