#pragma once

#include "TarvishCore/Platform/Accessibility.h"
#include "TarvishCore/Platform/Workspace.h"

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarvish::testing {

// An element of an accessibility tree built by the test. It offers text when `content` is set; every
// field can be left unset to make that request fail. It counts the requests made of it.
class FakeElement final : public AccessibleElement, public std::enable_shared_from_this<FakeElement> {
public:
    static std::shared_ptr<FakeElement> make(std::optional<std::string> role, std::optional<std::string> content = {});

    std::optional<std::string> roleName;
    std::optional<std::string> accessibleName;
    std::optional<std::string> content; // its text, UTF-8; positions count its characters
    bool countsUTF16 = false;           // positions count UTF-16 code units instead, as Qt's fields do
    std::optional<std::int64_t> caret;
    std::optional<CharacterRange> selected;
    bool editable = false;
    bool refusesWrites = false; // the write request fails
    bool ignoresWrites = false; // the write request succeeds and changes nothing
    bool answersWritesLate = false; // the write's answer misses its bound; what it does, the rest says
    bool staysSilent = false;       // ... and the application does not answer again
    int writeShowsAfterReads = 0;   // the write shows only at this read of the length, as applied a moment later
    std::optional<std::string> document;

    std::shared_ptr<FakeElement> add(std::shared_ptr<FakeElement> child);

    int roleRequests = 0;                                      // one per element visited by a walk
    std::vector<std::pair<std::int64_t, std::int64_t>> reads;  // text(start, end) requests
    std::int64_t charactersRead = 0;                           // what they answered, in its positions
    std::vector<std::pair<CharacterRange, std::string>> writes;
    int answerWaits = 0; // awaitAnswer requests

    std::optional<std::string> role() override;
    std::optional<std::string> name() override { return accessibleName; }
    std::int64_t offsetLength(std::string_view text) override;
    std::optional<std::int64_t> characterCount() override;
    std::optional<std::string> text(std::int64_t start, std::int64_t end) override;
    std::optional<std::int64_t> caretOffset() override { return caret; }
    std::optional<CharacterRange> selection() override { return selected; }
    bool isEditable() override { return editable; }
    WriteAnswer replaceText(CharacterRange range, const std::string& text) override;
    bool awaitAnswer(std::chrono::milliseconds) override {
        ++answerWaits;
        return !staysSilent;
    }
    int childCount() override { return static_cast<int>(children_.size()); }
    std::shared_ptr<AccessibleElement> child(int index) override;
    std::shared_ptr<AccessibleElement> parent() override { return parent_.lock(); }
    std::optional<std::string> documentURL() override { return document; }

private:
    void apply(CharacterRange range, const std::string& inserted);

    std::optional<std::pair<CharacterRange, std::string>> pendingWrite_;
    int readsUntilWriteShows_ = 0;
    std::vector<std::shared_ptr<FakeElement>> children_;
    std::weak_ptr<FakeElement> parent_;
};

// The focus of each application, as the test sets it.
class FakeAccessibility final : public Accessibility {
public:
    bool enabled = true;
    int enabledQueries = 0;
    int enableRequests = 0;
    std::map<pid_t, std::shared_ptr<FakeElement>> focusOfApplication;
    std::shared_ptr<FakeElement> focusOfActiveWindow; // found when no application is named
    std::vector<std::optional<pid_t>> focusQueries;
    std::chrono::milliseconds answerDelay{0}; // each focus question takes this long, as a busy application's does

    bool isEnabled() override {
        ++enabledQueries;
        return enabled;
    }
    void enable() override { ++enableRequests; }
    std::shared_ptr<AccessibleElement> focusedElement(std::optional<pid_t> application) override;
};

class FakeWorkspace final : public Workspace {
public:
    std::optional<RunningApplication> frontmost;
    bool locked = false;
    bool keyboardGrabbed = false;
    int frontmostQueries = 0;
    int lockQueries = 0;

    std::optional<RunningApplication> frontmostApplication() override {
        ++frontmostQueries;
        return frontmost;
    }
    std::optional<RunningApplication> applicationOfWindow(std::uint64_t) override { return std::nullopt; }
    bool isScreenLocked() override {
        ++lockQueries;
        return locked;
    }
    bool isKeyboardGrabbed() override { return keyboardGrabbed; }
};

} // namespace tarvish::testing
