#include "TarvishCore/Platform/Linux/X11Clipboard.h"

#include "TarvishCore/Platform/Linux/X11Connection.h"
#include "TarvishCore/Platform/Linux/X11Windows.h"
#include "TarvishCore/Support/Log.h"
#include "TarvishCore/Support/StartGate.h"
#include "TarvishCore/Support/UnicodeText.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <climits>
#include <cerrno>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <utility>
#include <vector>

namespace tarvish {

namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

constexpr auto callBound = 3s;        // for a call to reach the clipboard thread
constexpr auto conversionBound = 500ms; // for the server's answers about our own window
// For another owner's answer to one request (its formats, one format, the next chunk of one): a busy
// or remote owner answers late, and the paste waits for it rather than lose the user's contents. Each
// request has its own, so that a copy of many formats is read whole.
constexpr auto answerBound = 4s;
constexpr auto handOverBound = 2s;      // for the clipboard manager to take our contents at the end
constexpr auto transferBound = 10s;     // for an incremental transfer that the requestor stops reading
// A paste is over once the focused application has asked nothing more for this long: a browser reads
// the formats again after the text, from another of its processes, and drops the paste when the owner
// changed meanwhile. On a busy machine those reads come a few hundred milliseconds apart.
constexpr auto pasteQuiet = 500ms;

// Latin-1 for the old STRING target; characters beyond it become '?'.
std::string latin1(const std::string& utf8) {
    std::string result;
    for (char32_t scalar : UnicodeText::scalars(utf8)) result += scalar < 0x100 ? static_cast<char>(scalar) : '?';
    return result;
}

} // namespace

std::unique_ptr<Clipboard> Clipboard::system(MainThreadExecutor& mainThread) {
    return std::make_unique<X11Clipboard>(mainThread);
}

// Everything that touches the X connection, on the clipboard's own thread.
class X11Clipboard::Server {
public:
    explicit Server(MainThreadExecutor& mainThread) : mainThread_(mainThread) {
        display_ = X11Connection::open();
        if (!display_) return;
        Display* display = display_.get();
        XSetWindowAttributes attributes{};
        attributes.event_mask = PropertyChangeMask;
        attributes.override_redirect = True;
        window_ = XCreateWindow(display, DefaultRootWindow(display), -10, -10, 1, 1, 0, CopyFromParent, InputOnly,
                                CopyFromParent, CWEventMask | CWOverrideRedirect, &attributes);
        XStoreName(display, window_, "Corvane clipboard");
        held(Selection::clipboard).atom = atom("CLIPBOARD");
        held(Selection::primary).atom = XA_PRIMARY;
        targets_ = atom("TARGETS");
        multiple_ = atom("MULTIPLE");
        timestamp_ = atom("TIMESTAMP");
        incr_ = atom("INCR");
        utf8_ = atom("UTF8_STRING");
        text_ = atom("TEXT");
        clock_ = atom("CORVANE_TIME");
        manager_ = atom("CLIPBOARD_MANAGER");
        saveTargets_ = atom("SAVE_TARGETS");
        saved_ = atom("CORVANE_SAVED_TARGETS");
        secretHint_ = atom(X11Clipboard::sensitiveHintTarget);
        protocolTargets_ = {targets_, multiple_, timestamp_, saveTargets_, atom("DELETE"),
                            atom("INSERT_SELECTION"), atom("INSERT_PROPERTY"), text_, atom("COMPOUND_TEXT")};
        textTargets_ = {utf8_, text_, XA_STRING, atom("text/plain"), atom("text/plain;charset=utf-8")};
        int errorBase = 0;
        if (XFixesQueryExtension(display, &fixesEventBase_, &errorBase))
            for (const Held& selection : held_)
                XFixesSelectSelectionInput(display, window_, selection.atom,
                                           XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask |
                                               XFixesSelectionClientCloseNotifyMask);
        else
            fixesEventBase_ = -1;
        XFlush(display);
        int wake[2];
        if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
            display_.reset();
            return;
        }
        wakeRead_ = wake[0];
        wakeWrite_ = wake[1];
        thread_ = std::thread([this] { run(); });
    }

    ~Server() {
        if (!thread_.joinable()) return;
        call<bool>([this] { return handOver(); });
        stopping_ = true;
        wake();
        thread_.join();
        XDestroyWindow(display_.get(), window_);
        XSync(display_.get(), False);
        close(wakeRead_);
        close(wakeWrite_);
    }

    bool isConnected() const { return thread_.joinable(); }
    std::uint64_t changes(Selection selection) const { return held(selection).changes; }

    // Runs `work` on the clipboard thread and waits for it. Work that has not begun within `callBound`
    // is dropped and never runs; work that has begun is seen through, within its own bounds.
    template <typename Result>
    std::optional<Result> call(std::function<Result()> work) {
        if (!isConnected()) return std::nullopt;
        auto promise = std::make_shared<std::promise<Result>>();
        auto future = promise->get_future();
        auto gate = std::make_shared<StartGate>();
        {
            std::lock_guard lock(tasksMutex_);
            tasks_.push_back([promise, gate, work = std::move(work)] {
                if (gate->start()) promise->set_value(work());
            });
        }
        wake();
        if (future.wait_for(callBound) != std::future_status::ready && gate->abandon()) {
            Log::info("clipboard: the clipboard's thread was busy past the bound; the request was dropped");
            return std::nullopt;
        }
        return future.get();
    }

    // On the clipboard thread:

    // Nothing when the owner leaves a request unanswered past the bound: what it holds is unknown.
    std::optional<ClipboardSnapshot> snapshot(Selection which) {
        Held& selection = held(which);
        if (selection.owned) return ClipboardSnapshot{itemOf(selection.content)};
        Display* display = display_.get();
        if (XGetSelectionOwner(display, selection.atom) == None) return ClipboardSnapshot{};
        const Time time = serverTime();
        auto targets = convert(selection.atom, targets_, time);
        if (!targets) return std::nullopt;
        ClipboardItem item;
        if (targets->refused || targets->format != 32) return ClipboardSnapshot{item};
        bool answered = false;
        for (Atom target : textFirst(targets->atoms)) {
            auto data = convert(selection.atom, target, time);
            if (!data) {
                // An owner silent past a bound is taken for gone: what it gave so far is what there is,
                // and when it gave nothing its contents are unknown.
                Log::info("clipboard: the owner did not answer for a format; the rest are left out");
                if (!answered) return std::nullopt;
                break;
            }
            answered = true;
            if (!data->refused && data->format == 8) item[name(target)] = std::move(data->bytes);
        }
        return ClipboardSnapshot{item};
    }

    // True when the selection is ours with this content.
    bool own(Selection which, std::map<Atom, std::string> content, Clipboard::PasteWatch watch) {
        Held& selection = held(which);
        Display* display = display_.get();
        content = offered(std::move(content));
        const Time time = serverTime();
        XSetSelectionOwner(display, selection.atom, window_, time);
        ++selection.changes;
        if (XGetSelectionOwner(display, selection.atom) != window_) {
            Log::info("clipboard: the X server refused the selection to us");
            return false;
        }
        selection.owned = true;
        selection.since = time;
        selection.content = std::move(content);
        selection.watch = std::move(watch);
        selection.pasteOverAt.reset();
        selection.holdsSecret = false;
        selection.formatsRead = std::make_shared<FormatsRead>();
        // The paste keys follow, to this window; the user may go elsewhere before a busy application reads.
        selection.pasteInto = selection.watch.taken ? X11Windows::focusedWindow(display) : std::nullopt;
        return true;
    }

    // Holds contents given back after a paste. A copy its owner marked secret goes at its bound, counted
    // from when it first came back: a paste over it and the restore after it do not extend it.
    void restore(Selection which, std::map<Atom, std::string> content) {
        Held& selection = held(which);
        content = offered(std::move(content));
        const bool known = selection.secret && selection.secret->content == content;
        if (known && SteadyClock::now() >= selection.secret->until) {
            selection.secret.reset();
            return giveUp(which);
        }
        if (!known)
            selection.secret = isSecret(content) ? std::optional(Held::Secret{content, SteadyClock::now() + X11Clipboard::restoredSecretBound})
                                                 : std::nullopt;
        selection.holdsSecret = own(which, std::move(content), {}) && selection.secret;
    }

    void giveUp(Selection which) {
        Held& selection = held(which);
        Display* display = display_.get();
        ++selection.changes;
        if (XGetSelectionOwner(display, selection.atom) == window_)
            XSetSelectionOwner(display, selection.atom, None, serverTime());
        selection.release();
    }

    // At the end: the desktop's clipboard manager copies every format of what we hold of the
    // clipboard, asking us for each while we wait, and offers it once we are gone. True when it did.
    bool handOver() {
        const Held& selection = held(Selection::clipboard);
        Display* display = display_.get();
        if (!selection.owned || XGetSelectionOwner(display, manager_) == None) return false;
        if (isSecret(selection.content)) {
            Log::info("clipboard: a secret is not handed to the clipboard manager");
            return false;
        }
        std::vector<long> formats;
        for (const auto& [target, bytes] : selection.content) formats.push_back(static_cast<long>(target));
        XChangeProperty(display, window_, saved_, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(formats.data()), static_cast<int>(formats.size()));
        XConvertSelection(display, manager_, saveTargets_, saved_, window_, serverTime());
        XEvent event;
        const bool answered = await([this](const XEvent& candidate) {
            return candidate.type == SelectionNotify && candidate.xselection.requestor == window_ &&
                   candidate.xselection.selection == manager_;
        }, event, SteadyClock::now() + handOverBound);
        const bool saved = answered && event.xselection.property != None;
        Log::info(saved ? "clipboard: handed to the clipboard manager" : "clipboard: the clipboard manager did not take it");
        return saved;
    }

    std::map<Atom, std::string> contentOf(const ClipboardItem& item) {
        std::map<Atom, std::string> content;
        for (const auto& [format, bytes] : item) content[atom(format.c_str())] = bytes;
        return content;
    }

    std::map<Atom, std::string> textContent(const std::string& text) {
        return {{utf8_, text},
                {atom("text/plain;charset=utf-8"), text},
                {atom("text/plain"), text},
                {XA_STRING, latin1(text)},
                {secretHint_, X11Clipboard::sensitiveHintValue}};
    }

    // Whether the focused application has asked for the formats of what we last put on a selection; the
    // future is waited on outside the clipboard thread.
    struct FormatsRead {
        std::promise<void> answered;
        std::shared_future<void> seen = answered.get_future().share();
        bool told = false;
    };
    std::shared_ptr<FormatsRead> formatsRead(Selection which) { return held(which).formatsRead; }

private:
    // What we hold of one selection. Its change count is read on any thread; the rest is the
    // clipboard thread's.
    struct Held {
        Atom atom = None;
        std::atomic<std::uint64_t> changes = 0;
        bool owned = false;
        Time since = CurrentTime;
        std::map<Atom, std::string> content;
        Clipboard::PasteWatch watch;
        // Once the focused application took the text: when its paste is over, unless it asks again.
        std::optional<SteadyClock::time_point> pasteOverAt;
        // A secret given back after a paste, until its bound; it outlives a paste over it, and is
        // forgotten once another client owns the selection.
        struct Secret {
            std::map<Atom, std::string> content;
            SteadyClock::time_point until;
        };
        std::optional<Secret> secret;
        bool holdsSecret = false; // the contents are that secret
        std::shared_ptr<FormatsRead> formatsRead;
        std::optional<Window> pasteInto; // the focused window when a paste's text went on

        void release() {
            owned = false;
            content.clear();
            watch = {};
            pasteOverAt.reset();
            holdsSecret = false;
            pasteInto.reset();
        }

        // Another client took the selection.
        void lose() {
            ++changes;
            release();
            secret.reset();
        }
    };

    Held& held(Selection selection) { return held_[static_cast<std::size_t>(selection)]; }
    const Held& held(Selection selection) const { return held_[static_cast<std::size_t>(selection)]; }
    Held* heldOf(Atom atom) {
        for (Held& selection : held_)
            if (selection.atom == atom) return &selection;
        return nullptr;
    }

    struct Answer {
        bool refused = false; // the owner answered that it cannot give this target
        Atom type = None;
        int format = 0;
        std::string bytes;       // 8-bit data
        std::vector<Atom> atoms; // 32-bit data
    };

    struct Transfer {
        Window requestor;
        Atom property;
        Atom type;
        std::string data;
        size_t sent = 0;
        bool finished = false;
        SteadyClock::time_point deadline;
    };

    Atom atom(const char* name) { return XInternAtom(display_.get(), name, False); }

    // Contents as we offer them: with a text, TEXT is offered as UTF-8.
    std::map<Atom, std::string> offered(std::map<Atom, std::string> content) const {
        if (content.contains(utf8_) && !content.contains(text_)) content[text_] = content[utf8_];
        return content;
    }

    bool isSecret(const std::map<Atom, std::string>& content) const {
        const auto hint = content.find(secretHint_);
        return hint != content.end() && hint->second == X11Clipboard::sensitiveHintValue;
    }

    std::string name(Atom atom) {
        char* text = XGetAtomName(display_.get(), atom);
        std::string result = text ? text : "";
        if (text) XFree(text);
        return result;
    }

    ClipboardItem itemOf(const std::map<Atom, std::string>& content) {
        ClipboardItem item;
        for (const auto& [target, bytes] : content)
            if (target != text_) item[name(target)] = bytes;
        return item;
    }

    void wake() {
        const char byte = 0;
        [[maybe_unused]] auto written = write(wakeWrite_, &byte, 1);
    }

    void run() {
        const int connection = ConnectionNumber(display_.get());
        while (!stopping_) {
            runTasks();
            while (XPending(display_.get()) > 0) {
                XEvent event;
                XNextEvent(display_.get(), &event);
                handle(event);
            }
            dropStalledTransfers();
            reportFinishedPastes();
            giveUpExpiredSecrets();
            pollfd watched[2] = {{connection, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
            if (poll(watched, 2, pollTimeout()) < 0) continue;
            if (watched[1].revents & POLLIN) {
                char drained[64];
                while (read(wakeRead_, drained, sizeof drained) > 0) {}
            }
            if (watched[0].revents & (POLLERR | POLLHUP)) {
                Log::info("clipboard: the X connection closed");
                return;
            }
        }
    }

    void runTasks() {
        for (;;) {
            std::function<void()> task;
            {
                std::lock_guard lock(tasksMutex_);
                if (tasks_.empty()) return;
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            task();
        }
    }

    // Waits for an event that `wanted` accepts, handling every other one as usual meanwhile.
    bool await(const std::function<bool(const XEvent&)>& wanted, XEvent& found, SteadyClock::time_point deadline) {
        const int connection = ConnectionNumber(display_.get());
        for (;;) {
            while (XPending(display_.get()) > 0) {
                XNextEvent(display_.get(), &found);
                if (wanted(found)) return true;
                handle(found);
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
            if (left.count() <= 0) return false;
            pollfd watched{connection, POLLIN, 0};
            if (poll(&watched, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) return false;
            if (watched.revents & (POLLERR | POLLHUP)) return false;
        }
    }

    // The server's time now, from a property change of our own window.
    Time serverTime() {
        XChangeProperty(display_.get(), window_, clock_, XA_STRING, 8, PropModeAppend, nullptr, 0);
        XEvent event;
        const bool seen = await(
            [this](const XEvent& candidate) {
                return candidate.type == PropertyNotify && candidate.xproperty.window == window_ &&
                       candidate.xproperty.atom == clock_;
            },
            event, SteadyClock::now() + conversionBound);
        return seen ? event.xproperty.time : CurrentTime;
    }

    // Asks the selection's owner for one target and reads its answer, incremental or whole; nothing
    // when the owner stays silent for `answerBound`. Each target comes into a property of its own name,
    // so that a late answer to an earlier request cannot stand in for a later one.
    std::optional<Answer> convert(Atom selection, Atom target, Time time) {
        Display* display = display_.get();
        const Atom property = target;
        XDeleteProperty(display, window_, property);
        XConvertSelection(display, selection, target, property, window_, time);
        XEvent event;
        if (!await([this, selection, target](const XEvent& candidate) {
                return candidate.type == SelectionNotify && candidate.xselection.requestor == window_ &&
                       candidate.xselection.selection == selection && candidate.xselection.target == target;
            }, event, SteadyClock::now() + answerBound))
            return std::nullopt;
        if (event.xselection.property == None) return Answer{true};
        auto answer = readProperty(property);
        if (!answer) return Answer{true};
        if (answer->type != incr_) return answer;
        // Incremental: each chunk arrives as a new value of the property, which we delete to ask for
        // the next; an empty chunk ends it.
        Answer whole;
        for (;;) {
            if (!await([this, property](const XEvent& candidate) {
                    return candidate.type == PropertyNotify && candidate.xproperty.window == window_ &&
                           candidate.xproperty.atom == property && candidate.xproperty.state == PropertyNewValue;
                }, event, SteadyClock::now() + answerBound))
                return std::nullopt;
            auto chunk = readProperty(property);
            if (!chunk) return Answer{true};
            if (chunk->bytes.empty() && chunk->atoms.empty()) return whole;
            whole.type = chunk->type;
            whole.format = chunk->format;
            whole.bytes += chunk->bytes;
        }
    }

    // Reads and deletes a property of our window.
    std::optional<Answer> readProperty(Atom property) {
        Atom type = None;
        int format = 0;
        unsigned long items = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display_.get(), window_, property, 0, LONG_MAX / 4, True, AnyPropertyType, &type,
                               &format, &items, &after, &data) != Success)
            return std::nullopt;
        Answer answer{false, type, format, {}, {}};
        if (data && format == 8) answer.bytes.assign(reinterpret_cast<char*>(data), items);
        if (data && format == 32) {
            // Xlib hands 32-bit items over as longs.
            const auto* values = reinterpret_cast<const long*>(data);
            for (unsigned long index = 0; index < items; ++index) answer.atoms.push_back(static_cast<Atom>(values[index]));
        }
        if (data) XFree(data);
        return answer;
    }

    // The formats worth keeping of those an owner lists, its plain text first: an owner that falls
    // silent part way through has then given what a paste needs most.
    std::vector<Atom> textFirst(const std::vector<Atom>& listed) const {
        std::vector<Atom> formats;
        for (Atom target : listed)
            if (!protocolTargets_.contains(target) && std::find(formats.begin(), formats.end(), target) == formats.end())
                formats.push_back(target);
        std::stable_partition(formats.begin(), formats.end(), [this](Atom target) { return textTargets_.contains(target); });
        return formats;
    }

    void handle(const XEvent& event) {
        if (event.type == SelectionRequest) {
            answer(event.xselectionrequest);
        } else if (event.type == SelectionClear) {
            if (Held* selection = heldOf(event.xselectionclear.selection)) {
                selection->lose();
            }
        } else if (event.type == PropertyNotify && event.xproperty.state == PropertyDelete) {
            continueTransfer(event.xproperty.window, event.xproperty.atom);
        } else if (fixesEventBase_ >= 0 && event.type == fixesEventBase_ + XFixesSelectionNotify) {
            const auto& notify = reinterpret_cast<const XFixesSelectionNotifyEvent&>(event);
            Held* selection = heldOf(notify.selection);
            if (selection && notify.owner != window_) {
                selection->lose();
            }
        }
    }

    void answer(const XSelectionRequestEvent& request) {
        Display* display = display_.get();
        const Atom property = request.property == None ? request.target : request.property;
        XSelectionEvent reply{};
        reply.type = SelectionNotify;
        reply.display = display;
        reply.requestor = request.requestor;
        reply.selection = request.selection;
        reply.target = request.target;
        reply.property = None;
        reply.time = request.time;

        X11Connection::ErrorTrap trap; // the requestor's window may be gone
        bool textRead = false;
        Held* selection = heldOf(request.selection);
        if (selection && selection->pasteOverAt && fromPastingApplication(*selection, request.requestor))
            selection->pasteOverAt = SteadyClock::now() + pasteQuiet;
        if (selection && selection->owned) {
            // Clipboard managers ask for every format at once; the property names the pairs of
            // target and property, and a target we cannot give becomes None in it.
            if (request.target == multiple_ && request.property != None) {
                if (writeTargets(*selection, request.requestor, request.property, textRead)) reply.property = property;
            } else if (writeTarget(*selection, request.requestor, request.target, property)) {
                reply.property = property;
                textRead = textTargets_.contains(request.target);
            }
        }
        XSendEvent(display, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
        XSync(display, False);
        // Told once the answer is on its way: events the server sends the application later, such as
        // paste keys, reach it after the answer.
        if (selection && request.target == targets_ && reply.property != None && selection->formatsRead &&
            !selection->formatsRead->told && fromPastingApplication(*selection, request.requestor)) {
            selection->formatsRead->told = true;
            selection->formatsRead->answered.set_value();
        }
        // Clipboard managers copy every new text at once; only the focused application's read is the paste.
        const bool taken = textRead && !trap.failed() && fromPastingApplication(*selection, request.requestor);
        if (taken && (selection->watch.taken || selection->watch.over) && !selection->pasteOverAt) {
            selection->pasteOverAt = SteadyClock::now() + pasteQuiet;
            if (selection->watch.taken) mainThread_.post(std::exchange(selection->watch.taken, nullptr));
        }
    }

    // Writes one target of what we hold to the requestor's property; false when we cannot give it.
    bool writeTarget(const Held& selection, Window requestor, Atom target, Atom property) {
        Display* display = display_.get();
        if (target == targets_) {
            std::vector<long> atoms = {static_cast<long>(targets_), static_cast<long>(multiple_),
                                       static_cast<long>(timestamp_)};
            for (const auto& [format, bytes] : selection.content) atoms.push_back(static_cast<long>(format));
            XChangeProperty(display, requestor, property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(atoms.data()), static_cast<int>(atoms.size()));
            return true;
        }
        if (target == timestamp_) {
            long since = static_cast<long>(selection.since);
            XChangeProperty(display, requestor, property, XA_INTEGER, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(&since), 1);
            return true;
        }
        const auto found = selection.content.find(target);
        if (found == selection.content.end()) return false;
        send(requestor, property, target == text_ ? utf8_ : target, found->second);
        return true;
    }

    // The conversions of a MULTIPLE request, each written as if asked alone (a large one by the
    // incremental protocol); false when the request's list of pairs cannot be read.
    bool writeTargets(const Held& selection, Window requestor, Atom pairsProperty, bool& textRead) {
        Display* display = display_.get();
        Atom type = None;
        int format = 0;
        unsigned long items = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, requestor, pairsProperty, 0, LONG_MAX / 4, False, AnyPropertyType, &type,
                               &format, &items, &after, &data) != Success)
            return false;
        std::vector<long> pairs;
        if (data && format == 32) {
            const auto* values = reinterpret_cast<const long*>(data);
            pairs.assign(values, values + items - items % 2);
        }
        if (data) XFree(data);
        if (pairs.empty()) return false;
        for (std::size_t index = 0; index < pairs.size(); index += 2) {
            const auto target = static_cast<Atom>(pairs[index]);
            const auto property = static_cast<Atom>(pairs[index + 1]);
            if (target != multiple_ && property != None && writeTarget(selection, requestor, target, property))
                textRead = textRead || textTargets_.contains(target);
            else
                pairs[index] = None;
        }
        XChangeProperty(display, requestor, pairsProperty, type, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(pairs.data()), static_cast<int>(pairs.size()));
        return true;
    }

    // Of the process whose window the paste is for (else of the focused window's): some toolkits'
    // clipboards read through a connection of their own, with a window of its own.
    bool fromPastingApplication(const Held& selection, Window requestor) {
        const auto into = selection.pasteInto ? selection.pasteInto : X11Windows::focusedWindow(display_.get());
        return into && X11Windows::sameProcess(display_.get(), *into, requestor);
    }

    size_t chunkSize() {
        return static_cast<size_t>(std::max<long>(XMaxRequestSize(display_.get()) * 4 - 1024, 4096));
    }

    // Small data at once; large data by the incremental protocol, a chunk each time the requestor
    // deletes the property.
    void send(Window requestor, Atom property, Atom type, const std::string& data) {
        Display* display = display_.get();
        if (data.size() <= chunkSize()) {
            XChangeProperty(display, requestor, property, type, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
            return;
        }
        XSelectInput(display, requestor, PropertyChangeMask);
        long size = static_cast<long>(data.size());
        XChangeProperty(display, requestor, property, incr_, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&size), 1);
        transfers_.push_back({requestor, property, type, data, 0, false, SteadyClock::now() + transferBound});
    }

    void continueTransfer(Window requestor, Atom property) {
        auto transfer = std::find_if(transfers_.begin(), transfers_.end(), [&](const Transfer& candidate) {
            return candidate.requestor == requestor && candidate.property == property;
        });
        if (transfer == transfers_.end()) return;
        Display* display = display_.get();
        X11Connection::ErrorTrap trap;
        if (transfer->finished) {
            transfers_.erase(transfer);
            // A MULTIPLE answer may still be sending other targets to the same window.
            if (std::none_of(transfers_.begin(), transfers_.end(),
                             [requestor](const Transfer& other) { return other.requestor == requestor; }))
                XSelectInput(display, requestor, NoEventMask);
            XSync(display, False);
            return;
        }
        const size_t length = std::min(chunkSize(), transfer->data.size() - transfer->sent);
        XChangeProperty(display, requestor, property, transfer->type, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(transfer->data.data() + transfer->sent),
                        static_cast<int>(length));
        transfer->sent += length;
        transfer->finished = length == 0;
        transfer->deadline = SteadyClock::now() + transferBound;
        XSync(display, False);
        if (trap.failed()) transfers_.erase(transfer);
    }

    void reportFinishedPastes() {
        const auto now = SteadyClock::now();
        for (Held& selection : held_)
            if (selection.pasteOverAt && now >= *selection.pasteOverAt) {
                selection.pasteOverAt.reset();
                if (selection.watch.over) mainThread_.post(std::exchange(selection.watch.over, nullptr));
            }
    }

    void giveUpExpiredSecrets() {
        const auto now = SteadyClock::now();
        for (Selection which : {Selection::clipboard, Selection::primary}) {
            Held& selection = held(which);
            if (!selection.holdsSecret || now < selection.secret->until) continue;
            Log::info("clipboard: a secret given back after a paste is given up at its bound");
            selection.secret.reset();
            giveUp(which);
        }
    }

    // Until the next paste is over, a secret goes or a stalled transfer is dropped; no end without one.
    int pollTimeout() const {
        std::optional<SteadyClock::time_point> next;
        const auto earlier = [&next](const std::optional<SteadyClock::time_point>& candidate) {
            if (candidate && (!next || *candidate < *next)) next = candidate;
        };
        for (const Held& selection : held_) {
            earlier(selection.pasteOverAt);
            if (selection.holdsSecret) earlier(selection.secret->until);
        }
        if (!next) return transfers_.empty() ? -1 : 1000;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*next - SteadyClock::now()).count();
        return static_cast<int>(std::clamp<long long>(left, 0, 1000));
    }

    void dropStalledTransfers() {
        const auto now = SteadyClock::now();
        std::erase_if(transfers_, [now](const Transfer& transfer) { return now > transfer.deadline; });
    }

    MainThreadExecutor& mainThread_;
    X11Connection::DisplayPointer display_;
    Window window_ = None;
    Atom targets_ = None, multiple_ = None, timestamp_ = None, incr_ = None, utf8_ = None,
         text_ = None, clock_ = None, manager_ = None, saveTargets_ = None, saved_ = None, secretHint_ = None;
    std::set<Atom> protocolTargets_;
    std::set<Atom> textTargets_;
    int fixesEventBase_ = -1;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    std::thread thread_;
    std::atomic<bool> stopping_ = false;
    std::mutex tasksMutex_;
    std::deque<std::function<void()>> tasks_;
    std::array<Held, 2> held_; // by Selection
    // Owned by the clipboard thread:
    std::vector<Transfer> transfers_;
};

X11Clipboard::X11Clipboard(MainThreadExecutor& mainThread) : server_(std::make_unique<Server>(mainThread)) {}

X11Clipboard::~X11Clipboard() = default;

bool X11Clipboard::isConnected() const { return server_->isConnected(); }

std::uint64_t X11Clipboard::changeCount(Selection selection) const { return server_->changes(selection); }

std::optional<ClipboardSnapshot> X11Clipboard::snapshot(Selection selection) {
    using Snapshot = std::optional<ClipboardSnapshot>;
    return server_->call<Snapshot>([this, selection] { return server_->snapshot(selection); }).value_or(std::nullopt);
}

void X11Clipboard::restore(Selection selection, const ClipboardSnapshot& snapshot) {
    server_->call<bool>([this, selection, snapshot] {
        if (snapshot.empty())
            server_->giveUp(selection);
        else
            server_->restore(selection, server_->contentOf(snapshot.front()));
        return true;
    });
}

bool X11Clipboard::awaitFormatsRead(Selection selection, std::chrono::milliseconds bound) {
    using Read = std::shared_ptr<Server::FormatsRead>;
    const auto read = server_->call<Read>([this, selection] { return server_->formatsRead(selection); }).value_or(nullptr);
    return read && read->seen.wait_for(bound) == std::future_status::ready;
}

bool X11Clipboard::setTransientText(Selection selection, const std::string& text, PasteWatch watch) {
    return server_->call<bool>([this, selection, text, watch = std::move(watch)]() mutable {
        return server_->own(selection, server_->textContent(text), std::move(watch));
    }).value_or(false);
}

} // namespace tarvish
