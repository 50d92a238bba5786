// DNS-SD advertising through the Avahi daemon. The client runs on Avahi's own poll thread; every
// callback there only registers, renames after a collision, or reports.
#include "TarvishCore/Platform/ServiceAdvertiser.h"

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/thread-watch.h>

#include <string>

namespace tarvish {

namespace {

class AvahiServiceAdvertiser final : public ServiceAdvertiser {
public:
    AvahiServiceAdvertiser(Service service, Report report)
        : service_(std::move(service)), name_(service_.name), report_(std::move(report)) {
        poll_ = avahi_threaded_poll_new();
        if (!poll_) {
            report_("not advertised: the Avahi client cannot start");
            return;
        }
        if (!connect()) return;
        avahi_threaded_poll_start(poll_);
    }

    ~AvahiServiceAdvertiser() override {
        // Stopping the poll thread first means no callback runs while the objects go.
        if (poll_) avahi_threaded_poll_stop(poll_);
        if (client_) avahi_client_free(client_); // frees the entry group with it
        if (poll_) avahi_threaded_poll_free(poll_);
    }

private:
    // Without a daemon the client waits for one instead of failing, so advertising begins when
    // avahi-daemon comes up later.
    bool connect() {
        int error = 0;
        client_ = avahi_client_new(avahi_threaded_poll_get(poll_), AVAHI_CLIENT_NO_FAIL, &clientChanged, this, &error);
        if (!client_) report_(std::string("not advertised: ") + avahi_strerror(error));
        return client_ != nullptr;
    }

    static void clientChanged(AvahiClient* client, AvahiClientState state, void* context) {
        auto& self = *static_cast<AvahiServiceAdvertiser*>(context);
        switch (state) {
        case AVAHI_CLIENT_S_RUNNING:
            self.registerService(client);
            break;
        case AVAHI_CLIENT_S_COLLISION:
        case AVAHI_CLIENT_S_REGISTERING:
            if (self.group_) avahi_entry_group_reset(self.group_);
            break;
        case AVAHI_CLIENT_CONNECTING:
            self.report_("not advertised: no avahi-daemon answers (waiting for one)");
            break;
        case AVAHI_CLIENT_FAILURE:
            self.report_(std::string("not advertised: ") + avahi_strerror(avahi_client_errno(client)));
            // The daemon went away (a restart): a client never recovers from that, a new one waits for
            // the daemon to come back and then registers the service again.
            if (avahi_client_errno(client) == AVAHI_ERR_DISCONNECTED) {
                avahi_client_free(client); // frees the entry group with it
                self.group_ = nullptr;
                self.connect();
            }
            break;
        }
    }

    static void groupChanged(AvahiEntryGroup* group, AvahiEntryGroupState state, void* context) {
        auto& self = *static_cast<AvahiServiceAdvertiser*>(context);
        switch (state) {
        case AVAHI_ENTRY_GROUP_ESTABLISHED:
            self.report_("registered as " + self.name_);
            break;
        case AVAHI_ENTRY_GROUP_COLLISION: {
            char* alternative = avahi_alternative_service_name(self.name_.c_str());
            self.report_("name " + self.name_ + " taken, trying " + alternative);
            self.name_ = alternative;
            avahi_free(alternative);
            self.registerService(avahi_entry_group_get_client(group));
            break;
        }
        case AVAHI_ENTRY_GROUP_FAILURE:
            self.report_(std::string("not advertised: ") +
                         avahi_strerror(avahi_client_errno(avahi_entry_group_get_client(group))));
            break;
        default:
            break;
        }
    }

    void registerService(AvahiClient* client) {
        if (!group_) group_ = avahi_entry_group_new(client, &groupChanged, this);
        if (!group_) {
            report_(std::string("not advertised: ") + avahi_strerror(avahi_client_errno(client)));
            return;
        }
        avahi_entry_group_reset(group_);
        AvahiStringList* txt = nullptr;
        for (const auto& [key, value] : service_.txt) txt = avahi_string_list_add_pair(txt, key.c_str(), value.c_str());
        int result = avahi_entry_group_add_service_strlst(group_, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, AvahiPublishFlags(0),
                                                          name_.c_str(), service_.type.c_str(), nullptr, nullptr,
                                                          service_.port, txt);
        avahi_string_list_free(txt);
        if (result >= 0) result = avahi_entry_group_commit(group_);
        if (result < 0) report_(std::string("not advertised: ") + avahi_strerror(result));
    }

    Service service_;
    std::string name_; // the instance name, renamed after a collision
    Report report_;
    AvahiThreadedPoll* poll_ = nullptr;
    AvahiClient* client_ = nullptr;
    AvahiEntryGroup* group_ = nullptr;
};

} // namespace

std::unique_ptr<ServiceAdvertiser> ServiceAdvertiser::advertise(const Service& service, Report report) {
    return std::make_unique<AvahiServiceAdvertiser>(service, std::move(report));
}

} // namespace tarvish
