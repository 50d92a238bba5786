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
void MenuBarModel::setSelection(std::optional<std::string> selection) { assign(selection_, std::move(selection)); }
void MenuBarModel::setAddedTerm(std::optional<std::string> term) { assign(addedTerm_, std::move(term)); }

} // namespace tarvish
