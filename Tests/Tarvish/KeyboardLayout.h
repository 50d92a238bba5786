#pragma once

#include <string>

namespace tarvish::testing {

// The desktop's keyboard layout switched (setxkbmap with these arguments: "de", "us -variant dvorak",
// "-layout us,us -variant ,dvorak") for the life of this object, with the group `group` of its
// groups in use, as the user chooses a layout while Corvane runs; then back to "us".
class KeyboardLayout {
public:
    explicit KeyboardLayout(const std::string& arguments, int group = 0);
    ~KeyboardLayout();
    KeyboardLayout(const KeyboardLayout&) = delete;
    KeyboardLayout& operator=(const KeyboardLayout&) = delete;
};

} // namespace tarvish::testing
