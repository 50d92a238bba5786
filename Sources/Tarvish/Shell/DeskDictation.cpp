#include "Tarvish/Shell/DeskDictation.h"

#include "TarvishCore/Support/Log.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <memory>

namespace tarvish {

DeskDictation::DeskDictation(DictationDesk::Setup setup)
    : desk_(std::move(setup)), controller_(desk_.controller()) {
    DictationController& controller = controller_;
    controller.onActivity = [this](DictationController::Activity activity) {
        if (onActivity) onActivity(activity);
    };
    controller.onParked = [this] {
        if (onParked) onParked();
    };
    controller.statusItemFrame = [this]() -> std::optional<HUDRect> {
        const auto frame = statusItemFrame ? statusItemFrame() : std::nullopt;
        if (!frame) return std::nullopt;
        return HUDRect{double(frame->x()), double(frame->y()), double(frame->width()), double(frame->height())};
    };
}

void DeskDictation::cancelForQuit() {
    // The recognition answers through the event loop, which has stopped for the quit: its events run
    // here until the recording is in the history or the bound has passed. No nested event loop: a
    // second quit (another signal, a session manager) ends every running loop, and the wait with it.
    auto settled = std::make_shared<bool>(false);
    desk_.cancelForQuit([settled] { *settled = true; });
    const auto deadline = std::chrono::steady_clock::now() + quitSaveWait;
    QTimer bound; // wakes the wait for events at the deadline
    bound.setSingleShot(true);
    bound.start(quitSaveWait);
    while (!*settled && std::chrono::steady_clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (!*settled) Log::info("quit: the recording did not reach the history in time; it is kept for the next start");
}

DictationActivity DeskDictation::activity() const { return controller_.activity(); }

std::optional<std::size_t> DeskDictation::recoverableSamples() const {
    const auto& recoverable = controller_.recoverable();
    if (!recoverable) return std::nullopt;
    return recoverable->samples.size();
}

} // namespace tarvish
