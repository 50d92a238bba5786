/*
 * Keeps an id-to-key map in memory and changes it through tasks posted to the queue, each carrying
 * its own copy of the phone list.
 */
#include "Tarvish/Phone/PhoneKeys.h"

#include <set>

namespace tarvish {

void PhoneKeys::load(std::vector<PairedPhone> phones) {
    // The task shares ownership of this object, so it must already be held by a shared_ptr.
    queue_.post([self = shared_from_this(), phones = std::move(phones)] {
        self->keys_ = PairedPhoneStore::keysOf(phones);
    });
}

void PhoneKeys::listChanged(std::vector<PairedPhone> phones, std::optional<std::pair<std::string, std::string>> added) {
    queue_.post([self = shared_from_this(), phones = std::move(phones), added = std::move(added)] {
        std::set<std::string> listed;
        for (const PairedPhone& phone : phones) listed.insert(phone.id);
        std::erase_if(self->keys_, [&](const auto& entry) { return !listed.contains(entry.first); });
        // A key whose phone is not in the list is ignored.
        if (added && listed.contains(added->first)) self->keys_[added->first] = added->second;
    });
}

std::optional<std::string> PhoneKeys::find(const std::string& id) const {
    auto found = keys_.find(id);
    return found == keys_.end() ? std::nullopt : std::optional(found->second);
}

} // namespace tarvish
