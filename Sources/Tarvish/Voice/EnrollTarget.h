#pragma once

#include "TarvishCore/Audio/AudioDevices.h"

#include <string>

namespace tarvish {

// The input device an enrolment is for; "tarvish.iphone" stands for the paired phone.
struct EnrollTarget {
    static constexpr const char* phoneUID = "tarvish.iphone";

    std::string uid;
    std::string name;
    AudioDevices::Kind kind = AudioDevices::Kind::other;

    // The kind's emoji, a space, then the name.
    std::string label() const { return std::string(AudioDevices::emoji(kind)) + " " + name; }
    bool isPhone() const { return uid == phoneUID; }
    bool operator==(const EnrollTarget&) const = default;
};

} // namespace tarvish
