#include "TarvishCore/Platform/Linux/CurlHTTPSession.h"

#include "TarvishCore/Storage/AppName.h"
#include "TarvishCore/Support/AsciiCase.h"
#include "TarvishCore/Support/Cancellation.h"
#include "TarvishCore/Support/URLComponents.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>

namespace tarvish {

namespace {

using SList = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

SList makeList(const std::vector<std::string>& lines) {
    curl_slist* list = nullptr;
    for (const std::string& line : lines) {
        curl_slist* extended = curl_slist_append(list, line.c_str());
        if (!extended) {
            curl_slist_free_all(list);
            throw std::bad_alloc();
        }
        list = extended;
    }
    return SList(list, curl_slist_free_all);
}

// The connection limit counts per scheme, host and port, as connections are made.
std::string hostKey(const std::string& url) {
    auto components = URLComponents::parse(url);
    if (!components || !components->host) return url;
    const std::string scheme = asciiLowercased(components->scheme.value_or(""));
    std::string port = components->port.value_or("");
    if (port.empty()) port = scheme == "http" ? "80" : "443";
    return scheme + "://" + asciiLowercased(*components->host) + ":" + port;
}

struct Transfer {
    std::stop_token stop;
    std::string body;
};

size_t collectBody(char* data, size_t size, size_t count, void* user) {
    static_cast<Transfer*>(user)->body.append(data, size * count);
    return size * count;
}

// Called by libcurl several times a second while a transfer runs; a non-zero answer aborts it.
int checkCancellation(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<Transfer*>(user)->stop.stop_requested() ? 1 : 0;
}

std::string describe(CURLcode code, const char* detail) {
    return detail[0] != '\0' ? std::string(detail) : std::string(curl_easy_strerror(code));
}

} // namespace

struct CurlHTTPSession::Shared {
    CURLSH* handle = nullptr;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
        static_cast<Shared*>(user)->locks[data].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* user) { static_cast<Shared*>(user)->locks[data].unlock(); }
};

class CurlHTTPSession::ConnectionSlot {
public:
    ConnectionSlot(CurlHTTPSession& session, std::string host, const std::stop_token& stop)
        : session_(session), host_(std::move(host)) {
        std::unique_lock lock(session_.slotsMutex_);
        const int limit = std::max(1, session_.configuration_.maxConnectionsPerHost);
        if (!session_.slotFreed_.wait(lock, stop, [&] { return session_.transfersPerHost_[host_] < limit; }))
            throw CancellationError();
        ++session_.transfersPerHost_[host_];
    }
    ~ConnectionSlot() {
        {
            std::lock_guard lock(session_.slotsMutex_);
            if (--session_.transfersPerHost_[host_] == 0) session_.transfersPerHost_.erase(host_);
        }
        session_.slotFreed_.notify_all();
    }
    ConnectionSlot(const ConnectionSlot&) = delete;
    ConnectionSlot& operator=(const ConnectionSlot&) = delete;

private:
    CurlHTTPSession& session_;
    std::string host_;
};

std::shared_ptr<HTTPSession> HTTPSession::make(const Configuration& configuration) {
    return std::make_shared<CurlHTTPSession>(configuration);
}

CurlHTTPSession::CurlHTTPSession(Configuration configuration)
    : configuration_(std::move(configuration)), shared_(std::make_unique<Shared>()) {
    static const CURLcode initialised = curl_global_init(CURL_GLOBAL_DEFAULT);
    (void)initialised;
    shared_->handle = curl_share_init();
    if (!shared_->handle) throw std::bad_alloc();
    curl_share_setopt(shared_->handle, CURLSHOPT_LOCKFUNC, &Shared::lock);
    curl_share_setopt(shared_->handle, CURLSHOPT_UNLOCKFUNC, &Shared::unlock);
    curl_share_setopt(shared_->handle, CURLSHOPT_USERDATA, shared_.get());
    curl_share_setopt(shared_->handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    curl_share_setopt(shared_->handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(shared_->handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
}

CurlHTTPSession::~CurlHTTPSession() { curl_share_cleanup(shared_->handle); }

HTTPResponse CurlHTTPSession::send(const HTTPRequest& request, std::stop_token stop) {
    ConnectionSlot slot(*this, hostKey(request.url), stop);

    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), curl_easy_cleanup);
    if (!easy) throw std::bad_alloc();
    CURL* handle = easy.get();

    std::vector<std::string> headerLines;
    for (const auto& [name, value] : request.headers) headerLines.push_back(name + ": " + value);
    headerLines.emplace_back("Expect:"); // no wait for "100 Continue" before a body is sent
    SList headers = makeList(headerLines);
    std::vector<std::string> connectLines;
    for (const auto& [from, to] : configuration_.connectTo) connectLines.push_back(from + ":" + to);
    SList connectTo = makeList(connectLines);

    Transfer transfer{stop, {}};
    char detail[CURL_ERROR_SIZE] = {};
    const auto timeout = std::max<std::chrono::milliseconds::rep>(
        1, std::min(request.timeout, configuration_.requestTimeout).count());

    curl_easy_setopt(handle, CURLOPT_SHARE, shared_->handle);
    curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout));
    curl_easy_setopt(handle, CURLOPT_USERAGENT, AppName::folder);
    curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    if (connectTo) curl_easy_setopt(handle, CURLOPT_CONNECT_TO, connectTo.get());
    if (configuration_.trustedCertificates)
        curl_easy_setopt(handle, CURLOPT_CAINFO, configuration_.trustedCertificates->c_str());
    if (!request.body.empty() || request.method == "POST") {
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.body.data());
    }
    if (request.method != "GET" && request.method != "POST")
        curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &collectBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &checkCancellation);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, detail);

    const CURLcode code = curl_easy_perform(handle);
    if (code == CURLE_ABORTED_BY_CALLBACK) throw CancellationError();
    if (code == CURLE_OPERATION_TIMEDOUT) throw HTTPError(HTTPError::Kind::timedOut, describe(code, detail));
    if (code != CURLE_OK) throw HTTPError(HTTPError::Kind::failed, describe(code, detail));

    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    const char* contentType = nullptr;
    curl_easy_getinfo(handle, CURLINFO_CONTENT_TYPE, &contentType);
    const char* location = nullptr;
    curl_easy_getinfo(handle, CURLINFO_REDIRECT_URL, &location);
    return {static_cast<int>(status), std::move(transfer.body), contentType ? contentType : "",
            location ? location : ""};
}

} // namespace tarvish
