/*
 * Performs blocking HTTP requests through libcurl, collecting the body in memory or streaming it
 * to handlers. Both ways in fill a Transfer and pass it to perform, which waits for a per-host
 * slot, sets up a fresh easy handle attached to the session's share handle, and runs it. While it
 * runs, libcurl calls back into the Transfer to gather headers, hand over body pieces, and check
 * for cancellation or silence. A callback can only stop libcurl by its return value, so it leaves
 * the reason in the Transfer, and perform turns that into an exception or a normal end.
 */
#include "TarvishCore/Platform/Linux/CurlHTTPSession.h"

#include "TarvishCore/Support/AppName.h"
#include "TarvishCore/Support/AsciiCase.h"
#include "TarvishCore/Support/Cancellation.h"
#include "TarvishCore/Support/URLComponents.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <exception>
#include <optional>

namespace tarvish {

namespace {

using SList = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

// An empty vector gives a null list, which perform relies on to leave out the connect-to option.
SList makeList(const std::vector<std::string>& lines) {
    curl_slist* list = nullptr;
    for (const std::string& line : lines) {
        curl_slist* extended = curl_slist_append(list, line.c_str());
        if (!extended) {
            // A failed append leaves the old list untouched and still owned here, so it is freed
            // before throwing.
            curl_slist_free_all(list);
            throw std::bad_alloc();
        }
        list = extended;
    }
    return SList(list, curl_slist_free_all);
}

// The connection limit counts per scheme, host and port, as connections are made.
std::string hostKey(const std::string& url) {
    // Host and scheme are lowercased and a missing port is filled in, so an https URL for "Media"
    // without a port and one for "media" with port 443 count against the same limit. A URL that
    // does not parse, or has no host, is its own key.
    auto components = URLComponents::parse(url);
    if (!components || !components->host) return url;
    const std::string scheme = asciiLowercased(components->scheme.value_or(""));
    std::string port = components->port.value_or("");
    if (port.empty()) port = scheme == "http" ? "80" : "443";
    return scheme + "://" + asciiLowercased(*components->host) + ":" + port;
}

// The detail buffer starts zeroed, so an empty one means libcurl wrote nothing more specific than
// the code's general text.
std::string describe(CURLcode code, const char* detail) {
    return detail[0] != '\0' ? std::string(detail) : std::string(curl_easy_strerror(code));
}

// The system error only matters for a failed connect, where ENETUNREACH tells a machine without a
// network from a server that does not answer. Codes without a case of their own become the general
// failure.
HTTPError::Kind kindOf(CURLcode code, long systemError) {
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT: return HTTPError::Kind::timedOut;
    case CURLE_COULDNT_RESOLVE_HOST: return HTTPError::Kind::cannotFindHost;
    case CURLE_COULDNT_CONNECT:
        return systemError == ENETUNREACH ? HTTPError::Kind::notConnected : HTTPError::Kind::cannotConnect;
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_HTTP2_STREAM: return HTTPError::Kind::connectionLost;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM: return HTTPError::Kind::secureConnectionFailed;
    case CURLE_WEIRD_SERVER_REPLY: return HTTPError::Kind::badServerResponse;
    case CURLE_TOO_MANY_REDIRECTS: return HTTPError::Kind::tooManyRedirects;
    default: return HTTPError::Kind::failed;
    }
}

// Header lines arrive with their line ending, so CR and LF are stripped at the back along with
// blanks. Text of nothing but blanks becomes empty.
std::string trimmedField(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    return std::string(text);
}

} // namespace

struct CurlHTTPSession::Shared {
    CURLSH* handle = nullptr;
    // One mutex for each kind of shared data, indexed by libcurl's own constant, so a name look-up
    // does not wait for a thread that holds the connection cache.
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

    // The requested access, shared or single, is ignored: both take the mutex exclusively.
    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
        static_cast<Shared*>(user)->locks[data].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* user) { static_cast<Shared*>(user)->locks[data].unlock(); }
};

// The state of one transfer that libcurl's callbacks share. An exception of a handler is kept here and
// thrown again once libcurl has returned.
struct CurlHTTPSession::Transfer {
    std::stop_token stop;
    CURL* handle = nullptr;
    // For an idle limit: the longest wait for the next byte, and when the last one came (or the
    // transfer started, after any wait for a connection slot).
    std::optional<std::chrono::milliseconds> idleLimit;
    curl_off_t bytesMoved = 0;
    std::chrono::steady_clock::time_point lastProgress;
    // Set by progress before it aborts, because libcurl reports an idle limit and a cancellation
    // with the same code.
    bool idleExpired = false;
    HeadHandler onHead;
    DataHandler onData;
    // The request's cap on the body, the bytes of it handed over so far, and whether the cap ended it.
    std::optional<std::size_t> bodyLimit;
    std::size_t bodyBytes = 0;
    bool bodyCut = false;
    HTTPResponseHead head;
    bool headSent = false;
    std::exception_ptr failure;
    // Of the final response: its content type, and for a redirect that is not followed its target.
    std::string contentType;
    std::string location;

    // Delivers the head at most once: body calls it before the first piece, and perform calls it
    // again at the end for responses that had no body. It needs the handle to be alive, as status
    // and length are read from it.
    void sendHead() {
        if (headSent) return;
        headSent = true;
        long status = 0;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
        head.status = static_cast<int>(status);
        // libcurl answers -1 for an unknown length, and expectedLength is then left as it was.
        curl_off_t length = -1;
        if (curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0)
            head.expectedLength = length;
        if (onHead) onHead(head);
    }

    static size_t header(char* data, size_t size, size_t count, void* user) {
        auto& transfer = *static_cast<Transfer*>(user);
        // libcurl passes one complete header line per call, not terminated by a null, so the
        // length must come from size * count. Returning any other number would abort the transfer.
        const std::string_view line(data, size * count);
        // Each response of a redirect chain starts again with its status line.
        if (line.rfind("HTTP/", 0) == 0) {
            transfer.head.headers.clear();
            return size * count;
        }
        // Only the first colon splits, so values may contain more of them. "Content-Type:
        // text/html" is stored as "content-type" and "text/html"; the blank line that ends the
        // headers has no colon and is skipped.
        const auto colon = line.find(':');
        if (colon != std::string_view::npos)
            transfer.head.headers.emplace_back(asciiLowercased(trimmedField(line.substr(0, colon))),
                                               trimmedField(line.substr(colon + 1)));
        return size * count;
    }

    static size_t body(char* data, size_t size, size_t count, void* user) {
        auto& transfer = *static_cast<Transfer*>(user);
        // An exception must not travel through libcurl's C frames. It is stored, the 0 stops the
        // transfer, and perform rethrows it.
        try {
            transfer.sendHead();
            std::string_view piece(data, size * count);
            // With a limit of 10 and 8 bytes handed over, a piece of 5 is cut to 2 and the
            // transfer ends. Reaching the limit exactly also ends it, so bodyBytes stays below the
            // limit between calls and the subtraction cannot wrap. A limit of 0 hands over
            // nothing.
            if (transfer.bodyLimit && transfer.bodyBytes + piece.size() >= *transfer.bodyLimit) {
                // The rest is never read: answering short of the piece ends the transfer.
                piece = piece.substr(0, *transfer.bodyLimit - transfer.bodyBytes);
                transfer.bodyCut = true;
            }
            transfer.bodyBytes += piece.size();
            if (!piece.empty()) transfer.onData(piece);
            return transfer.bodyCut ? 0 : size * count;
        } catch (...) {
            transfer.failure = std::current_exception();
            return 0;
        }
    }

    // Called by libcurl several times a second while a transfer runs; a non-zero answer aborts it.
    static int progress(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t sent) {
        auto& transfer = *static_cast<Transfer*>(user);
        // Cancellation is checked first, so it also works for transfers without an idle limit.
        if (transfer.stop.stop_requested()) return 1;
        if (!transfer.idleLimit) return 0;
        const auto now = std::chrono::steady_clock::now();
        // Bytes in both directions count, so a long upload is not taken for silence while the
        // server has yet to answer.
        if (received + sent != transfer.bytesMoved) {
            transfer.bytesMoved = received + sent;
            transfer.lastProgress = now;
        } else if (now - transfer.lastProgress >= *transfer.idleLimit) {
            transfer.idleExpired = true;
            return 1;
        }
        return 0;
    }
};

// Counts a transfer against its host from construction to destruction. It refers to the session,
// which therefore has to outlive it.
class CurlHTTPSession::ConnectionSlot {
public:
    ConnectionSlot(CurlHTTPSession& session, std::string host, const std::stop_token& stop)
        : session_(session), host_(std::move(host)) {
        std::unique_lock lock(session_.slotsMutex_);
        // At least one transfer is let through, as a configured limit of 0 would make every
        // request wait until cancelled.
        const int limit = std::max(1, session_.configuration_.maxConnectionsPerHost);
        // The wait gives false only when a stop is requested while the host is still full. The
        // throw then comes before the count is raised, and as the constructor did not finish, no
        // destructor lowers it.
        if (!session_.slotFreed_.wait(lock, stop, [&] { return session_.transfersPerHost_[host_] < limit; }))
            throw CancellationError();
        ++session_.transfersPerHost_[host_];
    }
    ~ConnectionSlot() {
        {
            std::lock_guard lock(session_.slotsMutex_);
            // Dropping the entry at zero keeps the map from growing with every host ever
            // contacted.
            if (--session_.transfersPerHost_[host_] == 0) session_.transfersPerHost_.erase(host_);
        }
        // Waiters for all hosts share this one condition, so waking a single one could pick a
        // transfer for another host and leave the right one asleep.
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
    // A function-local static, so libcurl's global set-up runs once per process however many
    // sessions are made.
    static const CURLcode initialised = curl_global_init(CURL_GLOBAL_DEFAULT);
    (void)initialised;
    shared_->handle = curl_share_init();
    if (!shared_->handle) throw std::bad_alloc();
    curl_share_setopt(shared_->handle, CURLSHOPT_LOCKFUNC, &Shared::lock);
    curl_share_setopt(shared_->handle, CURLSHOPT_UNLOCKFUNC, &Shared::unlock);
    // The callbacks get the address of the heap object behind shared_, which stays the same for
    // the life of the session.
    curl_share_setopt(shared_->handle, CURLSHOPT_USERDATA, shared_.get());
    curl_share_setopt(shared_->handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    curl_share_setopt(shared_->handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(shared_->handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
}

// libcurl refuses to free a share handle that is still in use, so every transfer must have ended
// before the session goes.
CurlHTTPSession::~CurlHTTPSession() { curl_share_cleanup(shared_->handle); }

// An HTTP error status such as 404 is returned like any other response; only transport failures,
// cancellation and handler exceptions are thrown.
HTTPResponse CurlHTTPSession::send(const HTTPRequest& request, std::stop_token stop) {
    HTTPResponse response;
    Transfer transfer;
    transfer.stop = std::move(stop);
    transfer.onData = [&](std::string_view piece) { response.body.append(piece); };
    response.status = static_cast<int>(perform(request, transfer, true));
    response.contentType = std::move(transfer.contentType);
    response.location = std::move(transfer.location);
    return response;
}

// The caller learns the status from the head, which arrives before any of the body. An exception
// from either handler ends the transfer and comes out of this call.
void CurlHTTPSession::receive(const HTTPRequest& request, const HeadHandler& onHead, const DataHandler& onData,
                              std::stop_token stop) {
    Transfer transfer;
    transfer.stop = std::move(stop);
    transfer.onHead = onHead;
    transfer.onData = onData;
    // No compression: the body's bytes are the resource's own, so byte ranges and lengths agree.
    perform(request, transfer, false);
}

// Throws HTTPError, CancellationError or whatever a handler threw. The transfer and the request
// must stay in place until it returns, since libcurl holds pointers into both.
long CurlHTTPSession::perform(const HTTPRequest& request, Transfer& transfer, bool compressed) {
    // Taken before anything else, so it is released last, after the easy handle has been cleaned
    // up, and the time spent waiting for it does not count towards a timeout.
    ConnectionSlot slot(*this, hostKey(request.url), transfer.stop);

    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), curl_easy_cleanup);
    if (!easy) throw std::bad_alloc();
    CURL* handle = easy.get();
    transfer.handle = handle;
    transfer.bodyLimit = request.maxBodyBytes;

    std::vector<std::string> headerLines;
    for (const auto& [name, value] : request.headers) headerLines.push_back(name + ": " + value);
    headerLines.emplace_back("Expect:"); // no wait for "100 Continue" before a body is sent
    SList headers = makeList(headerLines);
    std::vector<std::string> connectLines;
    // libcurl expects host:port:other-host:other-port, so each side of the pair is itself a host
    // and port.
    for (const auto& [from, to] : configuration_.connectTo) connectLines.push_back(from + ":" + to);
    SList connectTo = makeList(connectLines);

    char detail[CURL_ERROR_SIZE] = {};
    // The shorter of the two limits wins: 60000 for the request and 30000 for the session give
    // 30000. The floor of 1 matters because libcurl reads 0 as no limit of this kind having been
    // set.
    const auto timeout = std::max<std::chrono::milliseconds::rep>(
        1, std::min(request.timeout, configuration_.requestTimeout).count());
    if (request.timeoutScope == HTTPRequest::TimeoutScope::idle)
        transfer.idleLimit = std::chrono::milliseconds(timeout);
    transfer.lastProgress = std::chrono::steady_clock::now();

    curl_easy_setopt(handle, CURLOPT_SHARE, shared_->handle);
    curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str());
    // Any other scheme in the URL makes the transfer fail instead of reaching another of libcurl's
    // protocols.
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    if (configuration_.followRedirects) {
        curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 16L);
        // The first URL may be plain http, but a redirect is followed only to https.
        curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    } else {
        curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    }
    // Keeps libcurl from using signals for its timeouts, which do not work reliably in a process
    // with several threads.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    // With an idle limit only connecting has a fixed time, and progress watches the rest, so a
    // large download may run as long as bytes keep coming. Otherwise the limit covers the whole
    // transfer.
    if (transfer.idleLimit)
        curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeout));
    else
        curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout));
    curl_easy_setopt(handle, CURLOPT_USERAGENT, AppName::folder);
    if (compressed) curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    if (connectTo) curl_easy_setopt(handle, CURLOPT_CONNECT_TO, connectTo.get());
    if (configuration_.trustedCertificates)
        curl_easy_setopt(handle, CURLOPT_CAINFO, configuration_.trustedCertificates->c_str());
    // A POST without a body still comes through here, so that it is sent with length 0. The
    // explicit size allows null bytes in the body, and libcurl does not copy the data.
    if (!request.body.empty() || request.method == "POST") {
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.body.data());
    }
    // Setting post fields makes the request a POST; this replaces only the method word, so a PUT
    // sends its body the same way.
    if (request.method != "GET" && request.method != "POST")
        curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &Transfer::header);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &Transfer::body);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
    // libcurl calls the progress function only when this is off; without it neither cancellation
    // nor the idle limit would take effect.
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &Transfer::progress);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, detail);

    const CURLcode code = curl_easy_perform(handle);
    // The order matters: a handler's exception shows up as a write error and an expired idle limit
    // as an abort, so the stored reasons are looked at before the code. An abort that is left can
    // only be a requested stop.
    if (transfer.failure) std::rethrow_exception(transfer.failure);
    if (transfer.idleExpired)
        throw HTTPError(HTTPError::Kind::timedOut,
                        "no data for " + std::to_string(transfer.idleLimit->count()) + " ms");
    if (code == CURLE_ABORTED_BY_CALLBACK) throw CancellationError();
    // A body cut at its limit also ends in a write error, but counts as success.
    if (code != CURLE_OK && !(code == CURLE_WRITE_ERROR && transfer.bodyCut)) {
        long systemError = 0;
        curl_easy_getinfo(handle, CURLINFO_OS_ERRNO, &systemError);
        throw HTTPError(kindOf(code, systemError), describe(code, detail));
    }
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    // The strings belong to the easy handle and go with it, so they are copied. A null means the
    // response had none.
    const char* contentType = nullptr;
    curl_easy_getinfo(handle, CURLINFO_CONTENT_TYPE, &contentType);
    transfer.contentType = contentType ? contentType : "";
    const char* location = nullptr;
    curl_easy_getinfo(handle, CURLINFO_REDIRECT_URL, &location);
    transfer.location = location ? location : "";
    // The head of a response without a body (a 404, a 416) is read here, while the handle lives.
    transfer.sendHead();
    // The easy handle is freed on return, while the Transfer lives on in the caller.
    transfer.handle = nullptr;
    return status;
}

} // namespace tarvish
