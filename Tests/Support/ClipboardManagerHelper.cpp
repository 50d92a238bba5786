// corvane-test-clipboard-manager: the desktop's clipboard manager for the desktop tests. It reads the
// text of every new clipboard owner at once, as clipboard managers do, and it follows the freedesktop
// convention by which an application hands its clipboard over as it quits: it owns CLIPBOARD_MANAGER,
// and on a request for SAVE_TARGETS copies the formats the requestor lists in the request's property
// (or, without one, every format it offers), answers, and offers the copy itself once that owner is
// gone. Prints "ready" once it watches, then one line per text read ("read" and its length in bytes),
// per hand-over ("saved" and the number of formats) and per copy it offers ("offering"). Runs until
// killed.

#include "Support/SelectionReply.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include <poll.h>

#include <chrono>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using Steady = std::chrono::steady_clock;

struct Saved {
    Atom type;
    std::string bytes;
};

class Manager {
public:
    explicit Manager(Display* display) : display_(display) {
        window_ = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
        clipboard_ = atom("CLIPBOARD");
        manager_ = atom("CLIPBOARD_MANAGER");
        saveTargets_ = atom("SAVE_TARGETS");
        targets_ = atom("TARGETS");
        multiple_ = atom("MULTIPLE");
        timestamp_ = atom("TIMESTAMP");
        incr_ = atom("INCR");
        utf8_ = atom("UTF8_STRING");
        copy_ = atom("CORVANE_TEST_MANAGER_COPY");
        XSelectInput(display, window_, PropertyChangeMask);
    }

    bool start() {
        int fixesErrors = 0;
        if (!XFixesQueryExtension(display_, &fixesEvents_, &fixesErrors)) return false;
        XSetSelectionOwner(display_, manager_, window_, now());
        if (XGetSelectionOwner(display_, manager_) != window_) return false;
        XFixesSelectSelectionInput(display_, window_, clipboard_,
                                   XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask |
                                       XFixesSelectionClientCloseNotifyMask);
        XSync(display_, False);
        return true;
    }

    void run() {
        for (;;) {
            XEvent event;
            if (!next(event, std::nullopt)) continue;
            handle(event);
        }
    }

private:
    Atom atom(const char* name) { return XInternAtom(display_, name, False); }

    // The server's time now, from a change of a property of our own window.
    Time now() {
        XChangeProperty(display_, window_, copy_, XA_STRING, 8, PropModeAppend, nullptr, 0);
        XEvent event;
        const bool seen = await([this](const XEvent& candidate) {
            return candidate.type == PropertyNotify && candidate.xproperty.window == window_ &&
                   candidate.xproperty.state == PropertyNewValue;
        }, event, Steady::now() + std::chrono::seconds(1));
        return seen ? event.xproperty.time : CurrentTime;
    }

    // The next event: first those put aside while waiting for another one.
    bool next(XEvent& event, std::optional<Steady::time_point> deadline) {
        if (!pending_.empty()) {
            event = pending_.front();
            pending_.pop_front();
            return true;
        }
        while (XPending(display_) == 0) {
            int timeout = -1;
            if (deadline) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Steady::now());
                if (left.count() <= 0) return false;
                timeout = static_cast<int>(left.count());
            }
            pollfd watched{ConnectionNumber(display_), POLLIN, 0};
            if (poll(&watched, 1, timeout) == 0) return false;
        }
        XNextEvent(display_, &event);
        return true;
    }

    // Waits for an event that `wanted` accepts, putting every other one aside for later.
    bool await(const std::function<bool(const XEvent&)>& wanted, XEvent& found, Steady::time_point deadline) {
        std::deque<XEvent> aside;
        bool seen = false;
        for (;;) {
            if (XPending(display_) == 0) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Steady::now());
                pollfd watched{ConnectionNumber(display_), POLLIN, 0};
                if (left.count() <= 0 || poll(&watched, 1, static_cast<int>(left.count())) == 0) break;
                continue;
            }
            XNextEvent(display_, &found);
            if (wanted(found)) {
                seen = true;
                break;
            }
            aside.push_back(found);
        }
        pending_.insert(pending_.end(), aside.begin(), aside.end());
        return seen;
    }

    // One format of the clipboard's owner, whole (an incremental transfer is not copied).
    std::optional<Saved> convert(Atom target, Time time) {
        XDeleteProperty(display_, window_, copy_);
        XConvertSelection(display_, clipboard_, target, copy_, window_, time);
        XEvent event;
        if (!await([this, target](const XEvent& candidate) {
                return candidate.type == SelectionNotify && candidate.xselection.requestor == window_ &&
                       candidate.xselection.target == target;
            }, event, Steady::now() + std::chrono::seconds(2)) ||
            event.xselection.property == None)
            return std::nullopt;
        Atom type = None;
        int format = 0;
        unsigned long items = 0, remaining = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display_, window_, copy_, 0, 1 << 24, True, AnyPropertyType, &type, &format, &items,
                               &remaining, &data) != Success)
            return std::nullopt;
        Saved saved{type, {}};
        if (data) {
            const std::size_t unit = format == 32 ? sizeof(long) : static_cast<std::size_t>(format / 8);
            saved.bytes.assign(reinterpret_cast<char*>(data), items * unit);
            XFree(data);
        }
        if (type == incr_ || format != 8) return std::nullopt;
        return saved;
    }

    std::vector<Atom> atomsOf(Window window, Atom property) {
        Atom type = None;
        int format = 0;
        unsigned long items = 0, remaining = 0;
        unsigned char* data = nullptr;
        std::vector<Atom> atoms;
        if (XGetWindowProperty(display_, window, property, 0, 4096, False, XA_ATOM, &type, &format, &items, &remaining,
                               &data) == Success &&
            data && format == 32) {
            const auto* values = reinterpret_cast<const long*>(data);
            for (unsigned long index = 0; index < items; ++index) atoms.push_back(static_cast<Atom>(values[index]));
        }
        if (data) XFree(data);
        return atoms;
    }

    // Copies the formats of the clipboard that the requestor lists, or every one it offers.
    void save(const XSelectionRequestEvent& request) {
        std::vector<Atom> formats;
        if (request.property != None) formats = atomsOf(request.requestor, request.property);
        const Time time = now();
        if (formats.empty())
            if (auto listed = convert(targets_, time)) {
                const auto* values = reinterpret_cast<const long*>(listed->bytes.data());
                for (std::size_t index = 0; index < listed->bytes.size() / sizeof(long); ++index)
                    formats.push_back(static_cast<Atom>(values[index]));
            }
        saved_.clear();
        for (Atom format : formats) {
            if (format == targets_ || format == multiple_ || format == timestamp_ || format == saveTargets_) continue;
            if (auto data = convert(format, time)) saved_[format] = *data;
        }
        savedFrom_ = XGetSelectionOwner(display_, clipboard_);
        reply(request, saved_.empty() ? None : (request.property == None ? request.target : request.property));
        std::printf("saved %zu\n", saved_.size());
        std::fflush(stdout);
    }

    void reply(const XSelectionRequestEvent& request, Atom property) {
        tarvish::testing::replyToConversion(display_, request, property);
    }

    // What we offer of the clipboard once its owner handed it over and left.
    void offer(const XSelectionRequestEvent& request) {
        const Atom property = request.property == None ? request.target : request.property;
        if (request.target == targets_) {
            std::vector<long> listed = {static_cast<long>(targets_)};
            for (const auto& [format, data] : saved_) listed.push_back(static_cast<long>(format));
            XChangeProperty(display_, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(listed.data()), static_cast<int>(listed.size()));
            return reply(request, property);
        }
        auto found = saved_.find(request.target);
        if (found == saved_.end()) return reply(request, None);
        XChangeProperty(display_, request.requestor, property, found->second.type, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(found->second.bytes.data()),
                        static_cast<int>(found->second.bytes.size()));
        reply(request, property);
    }

    void handle(const XEvent& event) {
        if (event.type == SelectionRequest) {
            const XSelectionRequestEvent& request = event.xselectionrequest;
            if (request.selection == manager_ && request.target == saveTargets_) return save(request);
            if (request.selection == clipboard_ && offering_) return offer(request);
            return reply(request, None);
        }
        if (event.type == SelectionClear && event.xselectionclear.selection == clipboard_) {
            offering_ = false;
            saved_.clear();
            return;
        }
        if (event.type != fixesEvents_ + XFixesSelectionNotify) return;
        const auto& notify = reinterpret_cast<const XFixesSelectionNotifyEvent&>(event);
        if (notify.owner == window_) return;
        // The owner that handed its clipboard over is gone: the copy takes its place.
        if (notify.subtype != XFixesSetSelectionOwnerNotify || notify.owner == None) {
            if (!saved_.empty() && savedFrom_ != None) {
                XSetSelectionOwner(display_, clipboard_, window_, now());
                offering_ = XGetSelectionOwner(display_, clipboard_) == window_;
                savedFrom_ = None;
                std::printf(offering_ ? "offering\n" : "not offering\n");
                std::fflush(stdout);
            }
            return;
        }
        // A new owner: its text is read at once, as clipboard histories do.
        savedFrom_ = None;
        XConvertSelection(display_, clipboard_, utf8_, copy_, window_, notify.selection_timestamp);
        XEvent answer;
        if (await([this](const XEvent& candidate) {
                return candidate.type == SelectionNotify && candidate.xselection.requestor == window_;
            }, answer, Steady::now() + std::chrono::seconds(2)) &&
            answer.xselection.property != None) {
            Atom type = None;
            int format = 0;
            unsigned long items = 0, remaining = 0;
            unsigned char* data = nullptr;
            XGetWindowProperty(display_, window_, copy_, 0, 1 << 20, True, AnyPropertyType, &type, &format, &items,
                               &remaining, &data);
            if (data) XFree(data);
            std::printf("read %lu\n", items);
            std::fflush(stdout);
        }
    }

    Display* display_;
    Window window_ = None;
    Atom clipboard_, manager_, saveTargets_, targets_, multiple_, timestamp_, incr_, utf8_, copy_;
    int fixesEvents_ = 0;
    std::deque<XEvent> pending_;
    std::map<Atom, Saved> saved_;
    Window savedFrom_ = None; // the owner whose clipboard was handed over, while it still owns it
    bool offering_ = false;
};

} // namespace

int main() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return 1;
    Manager manager(display);
    if (!manager.start()) return 1;
    std::printf("ready\n");
    std::fflush(stdout);
    manager.run();
}
