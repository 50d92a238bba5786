#pragma once

namespace tarvish {

// A registration for notifications of the audio layers. Destroying it ends the registration: once the
// destructor has returned, the notification is neither running nor delivered again. (Destroyed from
// inside its own notification, it only prevents later ones.)
class AudioWatch {
public:
    virtual ~AudioWatch() = default;
};

} // namespace tarvish
