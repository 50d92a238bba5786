/*
 * Keeps the panel's state and signals just real changes, so writing an equal value causes no
 * refresh; the selection goes by its own signal.
 */
#include "Tarvish/Shell/MenuBarModel.h"

namespace tarvish {

template <typename Value>
void MenuBarModel::assign(Value& field, Value value) {
    if (field == value) return;
    field = std::move(value);
    emit changed();
}

void MenuBarModel::setActivity(DictationActivity activity) { assign(activity_, activity); }
void MenuBarModel::setRecoverableSeconds(std::optional<int> seconds) { assign(recoverableSeconds_, seconds); }
void MenuBarModel::setSelection(std::optional<std::string> selection) {
    // While a read is pending, an answer of nothing equals the reset field but must still end the
    // wait and be signalled.
    if (selection_ == selection && !selectionPending_) return;
    selection_ = std::move(selection);
    selectionPending_ = false;
    emit selectionChanged();
}

void MenuBarModel::setSelectionPending() {
    if (selectionPending_) return;
    selection_.reset();
    selectionPending_ = true;
    emit selectionChanged();
}
void MenuBarModel::setAddedTerm(std::optional<std::string> term) { assign(addedTerm_, std::move(term)); }

} // namespace tarvish
