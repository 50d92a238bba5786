#pragma once

#include "Tarvish/DesignSystem/Lamp.h"
#include "Tarvish/Dictation/DictationActivity.h"
#include "TarvishCore/Storage/HistoryReports.h"

#include <optional>
#include <string>
#include <vector>

// What the status panel shows, derived from the application's state: the lamp, title and subtitle of
// its header, today's figures and its rows. Plain values, so that every table is tested headless.
namespace tarvish::PanelContent {

// The state the header reads.
struct Status {
    DictationActivity activity = DictationActivity::idle;
    bool permissionsGranted = true; // microphone authorised and accessibility trusted
    bool engineReady = true;
    bool engineFailed = false;       // ... because it could not be installed or loaded
    std::string engineStatusMessage; // localised; shown while the engine is not ready
    bool isOnline = true;
    bool providerIsOffline = false;
    bool rewriteConfigured = true;
    std::string hotkeyLabel;
    bool tapToToggle = true; // the key mode: a tap starts and a tap ends, or hold to speak
};

Lamp::Kind lampKind(const Status& status);
std::string title(const Status& status);
// A failed model's title is short and its subtitle the failure in full, on as many lines as it needs.
std::string subtitle(const Status& status);
// The header names a speech model that could not be installed: the help to bring it by hand goes
// under it.
bool namesMissingModel(const Status& status);

// Today's three figures as the cells show them.
struct Figure {
    std::string caption;
    std::string value;
    std::optional<std::string> unit;
};
// Minutes saved by speaking instead of typing at 50 words a minute, never negative.
long long minutesSaved(const HistoryStats& stats);
// `grouping` formats the word total with the locale's separators.
std::vector<Figure> figures(const HistoryStats& stats, const std::string& groupedWords);

// "已加入词典：" and the term once it was added from this panel, otherwise the offer to add it.
std::string addTermTitle(const std::string& selection, const std::optional<std::string>& addedTerm);
// Minutes and seconds of a recording, minutes not limited to two digits: 75 gives "01:15".
std::string duration(int seconds);

// The selected text of the front application as a dictionary term: trimmed, non-empty, at most 40
// characters and on one line; nothing otherwise.
std::optional<std::string> termFromSelection(const std::string& raw);

enum class Action { toggleDictation, retryModel, addTerm, recover, openHome, openHistory, openSettings, checkForUpdates, quit };

struct Row {
    enum class Kind { command, offlineSwitch, divider };
    Kind kind = Kind::command;
    std::string title;
    std::optional<std::string> key;
    bool dot = false;
    bool enabled = true;
    Action action = Action::quit;
};

struct RowFacts {
    DictationActivity activity = DictationActivity::idle;
    std::string hotkeyLabel;
    bool tapToToggle = true;
    bool doubleTapHandsFree = true;
    bool engineFailed = false; // the header names the failure; a row retries
    std::optional<std::string> selection;
    bool selectionPending = false;
    std::optional<std::string> addedTerm;
    std::optional<int> recoverableSeconds;
    bool updaterConfigured = false;
    bool updaterCanCheck = false;
    std::optional<std::string> waitingVersion;
};

std::vector<Row> rows(const RowFacts& facts);
// The key that starts a hands-free dictation in the key mode: a press when a tap toggles, a double press
// in hold mode, none in hold mode without the double press.
std::optional<std::string> handsFreeKey(const RowFacts& facts);
// The row that adds the selection to the dictionary, disabled while the selection is still being read.
std::optional<Row> selectionRow(const RowFacts& facts);

} // namespace tarvish::PanelContent
