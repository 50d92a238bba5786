#pragma once

#include "TarvishCore/Storage/TarvishSettings.h"

#include <string>

namespace tarvish {

class ShellModel;

// The status line at the foot of the sidebar: whether dictation is ready and, when not, the first
// thing that stands in the way.
struct SidebarFooter {
    // What the line reads of the application model.
    struct Inputs {
        bool microphoneAuthorized = false;
        bool accessibilityGranted = false;
        bool engineReady = false;
        bool engineFailed = false;
        std::string engineStatusMessage;
        bool rewriteConfigured = false;
        bool isOnline = true;
        ProviderKind provider = ProviderKind::offline;
        std::string keyLabel;
        bool tapToToggle = true;
        bool historyWriteFailing = false;
        bool historyInTemporaryFolder = false;
        bool historyWaitsForRoom = false;

        static Inputs of(const ShellModel& app);
    };

    // Localised; the first rule that applies.
    static std::string text(const Inputs& inputs);
    // True exactly when the text is the ready line.
    static bool ready(const Inputs& inputs);
    // The line names a speech model that failed: a retry sits under it, and the failure in full is
    // the line's tooltip (the sidebar has room for a few words).
    static bool offersRetry(const Inputs& inputs);
};

} // namespace tarvish
