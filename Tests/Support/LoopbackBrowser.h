#pragma once

#include <string>

namespace tarvish::testing {

// A browser as a loopback sign-in listener meets it: it reaches "localhost" on each of its addresses
// in turn and asks for a page with a plain GET.
namespace LoopbackBrowser {

// A connected socket, or -1 when no address of "localhost" accepts on `port`.
int connect(const std::string& port);
bool accepts(const std::string& port);
// Sends the GET of `target`; false when the request could not be sent whole.
bool sendGet(int socket, const std::string& target);
// Everything the listener answers, up to its closing the connection; closes the socket.
std::string readAll(int socket);

} // namespace LoopbackBrowser

} // namespace tarvish::testing
