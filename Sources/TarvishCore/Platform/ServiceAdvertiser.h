#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace tarvish {

// Makes a TCP service known on the local network by DNS-SD, for as long as the advertiser lives.
class ServiceAdvertiser {
public:
    struct Service {
        std::string name; // the instance name
        std::string type; // e.g. "_corvane-mic._tcp", in the local domain
        std::uint16_t port = 0;
        std::map<std::string, std::string> txt;
    };
    // A readable line for each change of the registration ("registered as …", "not advertised: …"),
    // from a thread of the advertiser's own.
    using Report = std::function<void(const std::string& change)>;

    virtual ~ServiceAdvertiser() = default;

    // Starts advertising and returns at once; never fails: a registration that cannot be made (no
    // daemon answers) is reported and the service simply stays unknown.
    using Factory = std::function<std::unique_ptr<ServiceAdvertiser>(const Service& service, Report report)>;
    // The platform's advertiser (Avahi on Linux).
    static std::unique_ptr<ServiceAdvertiser> advertise(const Service& service, Report report);
};

} // namespace tarvish
