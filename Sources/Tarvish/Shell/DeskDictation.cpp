#include "Tarvish/Shell/DeskDictation.h"

namespace tarvish {

namespace {

DictationActivity toShell(DictationController::Activity activity) {
    switch (activity) {
    case DictationController::Activity::recording: return DictationActivity::recording;
    case DictationController::Activity::processing: return DictationActivity::processing;
    case DictationController::Activity::idle: break;
    }
    return DictationActivity::idle;
}

} // namespace

DeskDictation::DeskDictation(DictationDesk::Setup setup)
    : desk_(std::move(setup)), controller_(desk_.controller()) {
    DictationController& controller = controller_;
    controller.onActivity = [this](DictationController::Activity activity) {
        if (onActivity) onActivity(toShell(activity));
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

DictationActivity DeskDictation::activity() const { return toShell(controller_.activity()); }

std::optional<std::size_t> DeskDictation::recoverableSamples() const {
    const auto& recoverable = controller_.recoverable();
    if (!recoverable) return std::nullopt;
    return recoverable->samples.size();
}

} // namespace tarvish
