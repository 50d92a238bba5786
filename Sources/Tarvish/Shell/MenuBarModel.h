#pragma once

#include "Tarvish/Dictation/DictationActivity.h"
#include "TarvishCore/Storage/SettingsEnums.h"

#include <QObject>

#include <optional>
#include <string>

namespace tarvish {

// The status panel's own state, written by the shell when the controller's activity changes and each
// time the panel opens.
class MenuBarModel final : public QObject {
    Q_OBJECT
public:
    DictationActivity activity() const { return activity_; }
    const std::optional<int>& recoverableSeconds() const { return recoverableSeconds_; }
    const std::optional<std::string>& selection() const { return selection_; }
    // The front application has been asked for its selection and has not answered yet.
    bool selectionPending() const { return selectionPending_; }
    const std::optional<std::string>& addedTerm() const { return addedTerm_; }

    void setActivity(DictationActivity activity);
    void setRecoverableSeconds(std::optional<int> seconds);
    // The selection's own signal: the panel updates that row in place, since rebuilding the rows of an
    // open panel takes its activation away.
    void setSelection(std::optional<std::string> selection);
    void setSelectionPending();
    void setAddedTerm(std::optional<std::string> term);

    // The provider chosen before the offline switch was turned on; switching it off gives it back.
    ProviderKind providerBeforeOffline() const { return providerBeforeOffline_; }
    void setProviderBeforeOffline(ProviderKind provider) {
        if (provider != ProviderKind::offline) providerBeforeOffline_ = provider;
    }

signals:
    void changed();
    void selectionChanged();

private:
    template <typename Value>
    void assign(Value& field, Value value);

    DictationActivity activity_ = DictationActivity::idle;
    std::optional<int> recoverableSeconds_;
    std::optional<std::string> selection_;
    bool selectionPending_ = false;
    std::optional<std::string> addedTerm_;
    ProviderKind providerBeforeOffline_ = ProviderKind::anthropicKey;
};

} // namespace tarvish
