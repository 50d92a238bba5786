#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace tarvish {

// A run of an element's text, in the element's own offsets (see AccessibleElement).
struct CharacterRange {
    std::int64_t start = 0;
    std::int64_t length = 0;

    bool operator==(const CharacterRange&) const = default;
};

// How the application answered a write: it did it, it refused it, or its answer did not come within
// the request's bound, and the write may still happen there.
enum class WriteAnswer { written, refused, unanswered };

// One object of another application's accessibility tree. Every request goes to that application and
// may fail (it does not offer the interface, went away or did not answer in time): a failure reads as
// nothing, false or no children. Any thread, one at a time: each request waits, within its bound, on
// another process, so the application asks from a worker, never from its GUI thread.
class AccessibleElement {
public:
    virtual ~AccessibleElement() = default;

    // The service's role name, for example "text", "password text" or "push button".
    virtual std::optional<std::string> role() = 0;
    virtual std::optional<std::string> name() = 0;

    // Elements that offer text: its length, a run of it (UTF-8), the caret and the first selection
    // (nothing when nothing is selected). Lengths and positions are the element's own offsets, as its
    // toolkit counts them: characters (code points) for most, UTF-16 code units for Qt's. They are
    // never converted, as that would mean reading the text up to each of them; `offsetLength` measures
    // a text in them. A run whose end splits a character in two has that half as one other character.
    virtual std::int64_t offsetLength(std::string_view text) = 0;
    virtual std::optional<std::int64_t> characterCount() = 0;
    virtual std::optional<std::string> text(std::int64_t start, std::int64_t end) = 0;
    virtual std::optional<std::int64_t> caretOffset() = 0;
    virtual std::optional<CharacterRange> selection() = 0;

    // Whether its text can be changed through the accessibility service.
    virtual bool isEditable() = 0;
    // Puts `text` in place of the run `range` and the caret after it.
    virtual WriteAnswer replaceText(CharacterRange range, const std::string& text) = 0;
    // After a request that went unanswered: waits until the application answers again, at most `bound`;
    // false when it stayed silent. At once true for an application that answers.
    virtual bool awaitAnswer(std::chrono::milliseconds bound) = 0;

    virtual int childCount() = 0;
    virtual std::shared_ptr<AccessibleElement> child(int index) = 0;
    virtual std::shared_ptr<AccessibleElement> parent() = 0;

    // The address of the document it shows, when it is a document (a web page, say).
    virtual std::optional<std::string> documentURL() = 0;
};

// The session's accessibility service: the trees other applications expose.
class Accessibility {
public:
    virtual ~Accessibility() = default;

    // Whether applications expose their trees to us (the service runs and is switched on).
    virtual bool isEnabled() = 0;
    // Switches the service on for applications that start from now on (and for those that listen).
    virtual void enable() = 0;
    // The element that has the keyboard focus: in the application of that process, or, without one,
    // in the active window of any application. Nothing when none is found.
    virtual std::shared_ptr<AccessibleElement> focusedElement(std::optional<pid_t> application) = 0;

    // The platform's service: AT-SPI 2.
    static std::unique_ptr<Accessibility> system();
};

} // namespace tarvish
