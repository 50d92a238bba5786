/*
 * Reads the display name and the credential out of whichever back-end the variant holds, with one
 * lambda for each alternative.
 */
#include "TarvishCore/Rewrite/RewriteBackend.h"

namespace tarvish {

namespace {
// Merges the lambdas into one visitor whose call operators overload one another. `std::visit`
// needs a match for every alternative, so a new back-end type must be handled in both functions.
template <typename... Visitors>
struct Overloaded : Visitors... {
    using Visitors::operator()...;
};
} // namespace

std::string label(const RewriteBackend& backend) {
    return std::visit(Overloaded{
                          [](const AnthropicBackend&) { return std::string("Anthropic"); },
                          [](const ProxyBackend& proxy) {
                              return proxy.baseURL.host().empty() ? std::string("proxy") : proxy.baseURL.host();
                          },
                          // Named as the service picker names it; the user's own service by its host.
                          [](const OpenAICompatible& service) {
                              // A custom service without a host falls back to the vendor's title.
                              const std::string name = service.vendor == LLMVendor::custom && !service.baseURL.host().empty()
                                                           ? service.baseURL.host()
                                                           : title(service.vendor);
                              return name + " · " + service.model;
                          },
                      },
                      backend);
}

// The explicit return types matter: without them the lambdas would return copies, and the
// reference would dangle. The result refers into `backend` and must not outlive it or a change of
// its value.
const std::string& secret(const RewriteBackend& backend) {
    return std::visit(Overloaded{
                          [](const AnthropicBackend& anthropic) -> const std::string& { return anthropic.apiKey; },
                          [](const ProxyBackend& proxy) -> const std::string& { return proxy.token; },
                          [](const OpenAICompatible& service) -> const std::string& { return service.apiKey; },
                      },
                      backend);
}

} // namespace tarvish
