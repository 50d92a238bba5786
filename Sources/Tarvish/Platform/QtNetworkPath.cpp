#include "Tarvish/Platform/DesktopEvents.h"

#include <QNetworkInformation>
#include <QObject>

namespace tarvish {

namespace {

class QtNetworkPath final : public NetworkPath {
public:
    void start(std::function<void(bool online)> update) override {
        if (!QNetworkInformation::loadDefaultBackend() &&
            !QNetworkInformation::load(QNetworkInformation::Feature::Reachability))
            return; // nothing to follow: the model stays online
        auto* information = QNetworkInformation::instance();
        auto report = [update](QNetworkInformation::Reachability reachability) {
            // Unknown is what a back-end says before it knows; it does not cut anything off.
            update(reachability != QNetworkInformation::Reachability::Disconnected);
        };
        connection_ = QObject::connect(information, &QNetworkInformation::reachabilityChanged, report);
        report(information->reachability());
    }

    ~QtNetworkPath() override { QObject::disconnect(connection_); }

private:
    QMetaObject::Connection connection_;
};

} // namespace

std::unique_ptr<NetworkPath> qtNetworkPath() { return std::make_unique<QtNetworkPath>(); }

} // namespace tarvish
