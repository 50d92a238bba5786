#pragma once

#include "TarvishCore/Platform/KeyEventSource.h"
#include "TarvishCore/Platform/Linux/X11Connection.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace tarvish {

// The raw key events of every master keyboard of the X display (injected XTest events included, but
// not the synthetic keystrokes of this process),
// read on a thread of their own over a connection of their own and handed to the main thread. Key
// codes are read with the keyboard map, which is read again after every mapping change. A swallowed
// combination is a passive grab of its key on the root window.
class XInputKeyEventSource final : public KeyEventSource {
public:
    explicit XInputKeyEventSource(MainThreadExecutor& mainThread);
    ~XInputKeyEventSource() override;

    bool start(Handler handler) override;
    void stop() override;
    void setSwallowed(std::optional<Hotkey> combination) override;

private:
    struct Grab {
        int keyCode;
        unsigned int modifiers;
    };

    void read();
    void wake();
    // With `displayMutex_` held, or from the main thread while the reader is not running:
    void readPendingEvents();
    void deliver(const RawKeyEvent& key);
    void releaseKeyboardAfterSwallowing(int keyCode);
    void grab();
    void ungrab();

    MainThreadExecutor& mainThread_;
    X11Connection::DisplayPointer display_;
    int inputOpcode_ = 0;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    std::atomic<bool> stopping_ = false;
    std::thread reader_;
    std::mutex displayMutex_; // the reader and the grabs share the connection
    std::shared_ptr<std::atomic<bool>> delivering_;
    Handler handler_;
    std::optional<Hotkey> swallowed_; // with displayMutex_ held
    std::vector<Grab> grabs_;
    std::set<int> xtestDevices_; // the synthetic keyboards of the XTest extension
};

} // namespace tarvish
