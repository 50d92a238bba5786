#include "Tarvish/Shell/DeskDictation.h"

#include "TarvishCore/Support/Log.h"

#include <QEventLoop>
#include <QPointer>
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
    // The recognition answers through the event loop, which has stopped for the quit: run it again.
    QEventLoop loop;
    auto settled = std::make_shared<bool>(false);
    desk_.cancelForQuit([settled, waiting = QPointer<QEventLoop>(&loop)] {
        *settled = true;
        if (waiting) waiting->quit();
    });
    if (*settled) return;
    QTimer::singleShot(quitSaveWait, &loop, &QEventLoop::quit);
    loop.exec();
    if (!*settled) Log::info("quit: the recording did not reach the history in time");
}

DictationActivity DeskDictation::activity() const { return controller_.activity(); }

std::optional<std::size_t> DeskDictation::recoverableSamples() const {
    const auto& recoverable = controller_.recoverable();
    if (!recoverable) return std::nullopt;
    return recoverable->samples.size();
}

} // namespace tarvish
