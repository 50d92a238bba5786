/*
 * Plays the client side of a plain HTTP exchange over blocking sockets: connect gives a descriptor
 * that the caller owns, sendGet writes one request to it, and readAll collects the answer and
 * closes it.
 */
#include "Support/LoopbackBrowser.h"

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tarvish::testing::LoopbackBrowser {

int connect(const std::string& port) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* addresses = nullptr;
    if (::getaddrinfo("localhost", port.c_str(), &hints, &addresses) != 0) return -1;
    int connected = -1;
    // "localhost" may resolve to both IPv6 and IPv4 while the listener has only one of them; a
    // refused address is closed and the next one tried.
    for (addrinfo* address = addresses; address && connected < 0; address = address->ai_next) {
        connected = ::socket(address->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (connected >= 0 && ::connect(connected, address->ai_addr, address->ai_addrlen) != 0) {
            ::close(connected);
            connected = -1;
        }
    }
    ::freeaddrinfo(addresses);
    return connected;
}

bool accepts(const std::string& port) {
    const int socket = connect(port);
    if (socket < 0) return false;
    ::close(socket);
    return true;
}

bool sendGet(int socket, const std::string& target) {
    const std::string request = "GET " + target + " HTTP/1.1\r\nHost: localhost\r\nAccept: text/html\r\n\r\n";
    // MSG_NOSIGNAL turns a connection closed by the peer into a false result instead of a SIGPIPE
    // that would end the test process.
    return ::send(socket, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size());
}

std::string readAll(int socket) {
    std::string response;
    char chunk[4096];
    // An error ends the loop just as the peer's close does, so a broken connection returns what
    // had arrived until then.
    for (ssize_t count; (count = ::recv(socket, chunk, sizeof chunk, 0)) > 0;) response.append(chunk, count);
    ::close(socket);
    return response;
}

} // namespace tarvish::testing::LoopbackBrowser
