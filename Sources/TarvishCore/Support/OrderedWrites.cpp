/*
 * Numbers changes under one mutex and runs their writes under another, so a slow write never holds
 * up a ticket.
 */
#include "TarvishCore/Support/OrderedWrites.h"

namespace tarvish {

OrderedWrites::Ticket OrderedWrites::ticket() {
    std::lock_guard lock(ticketMutex_);
    return ++issued_;
}

void OrderedWrites::write(Ticket ticket, const std::function<void()>& write) {
    std::lock_guard lock(writeMutex_);
    if (ticket <= written_) return;
    written_ = ticket;
    write();
}

} // namespace tarvish
