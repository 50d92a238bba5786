#pragma once

#include "TarvishCore/Platform/HTTPSession.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>

namespace tarvish {

// Each send is one libcurl transfer on the caller's thread. The transfers of a session share its
// connections, name look-ups and TLS sessions, so a later request finds the connection an earlier one
// opened.
class CurlHTTPSession final : public HTTPSession {
public:
    explicit CurlHTTPSession(Configuration configuration);
    ~CurlHTTPSession() override;
    CurlHTTPSession(const CurlHTTPSession&) = delete;
    CurlHTTPSession& operator=(const CurlHTTPSession&) = delete;

    HTTPResponse send(const HTTPRequest& request, std::stop_token stop) override;
    void receive(const HTTPRequest& request, const HeadHandler& onHead, const DataHandler& onData,
                 std::stop_token stop) override;

private:
    struct Transfer;
    // Runs one transfer; the body goes to `transfer`'s handlers. Returns the final status.
    long perform(const HTTPRequest& request, Transfer& transfer, bool compressed);

    // Holds one of the host's connections for the life of a transfer.
    class ConnectionSlot;
    struct Shared;

    Configuration configuration_;
    std::unique_ptr<Shared> shared_;
    std::mutex slotsMutex_;
    std::condition_variable_any slotFreed_;
    std::map<std::string, int> transfersPerHost_;
};

} // namespace tarvish
