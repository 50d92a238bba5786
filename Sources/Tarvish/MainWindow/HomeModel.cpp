/*
 * Feeds the home page: it reads the history list, words the title and tips to suit the settings,
 * and builds the actions that the rows call. Reads and rewrites run through background_, and their
 * results return to the main thread through main_.post before they touch the model. The usual
 * cycle is that an action writes to the store, reload reads the list again, and itemsChanged tells
 * the page. The constructor starts no read itself. Background tasks hold the history weakly and
 * refer to main_, so the executor must outlive them.
 */
#include "Tarvish/MainWindow/HomeModel.h"

#include "Tarvish/App/AppModel.h"
#include "TarvishCore/Engine/DictationEngine.h"
#include "TarvishCore/Storage/CorrectionMemory.h"
#include "TarvishCore/Storage/HistoryStore.h"
#include "TarvishCore/Storage/Hotkey.h"
#include "TarvishCore/Support/Localization.h"
#include "TarvishCore/Support/Log.h"

namespace tarvish {

namespace {

// No result maps to no id, so going from none to none compares as equal.
std::optional<std::string> idOf(const std::optional<HistoryItem>& item) {
    return item ? std::optional(item->id) : std::nullopt;
}

} // namespace

// lastResultID_ starts with the result already present, so only a later dictation triggers a
// reload.
HomeModel::HomeModel(AppModel& app, MainThreadExecutor& main, std::function<void(Task)> background, QObject* parent)
    : QObject(parent), app_(app), main_(main), background_(std::move(background)), lastResultID_(idOf(app.lastResult())) {
    // A dictation delivered while the page is open shows up at once.
    connect(&app_, &AppModel::lastResultChanged, this, [this] {
        const auto id = idOf(app_.lastResult());
        // The signal can come again for the same entry; without this check the list would be read
        // again for nothing.
        if (id == lastResultID_) return;
        lastResultID_ = id;
        reload();
    });
    connect(&app_, &AppModel::settingsChanged, this, &HomeModel::settingsChanged);
    // The history tells of a lost recording after the entry was announced: its row says so on a reload.
    connect(&app_, &AppModel::recordingsNotKeptChanged, this, &HomeModel::reload);
}

bool HomeModel::recordingNotKept(const std::string& id) const { return app_.recordingNotKept(id); }

HomeModel::~HomeModel() = default;

std::string HomeModel::title() const { return L10n::tr("说话，就是打字。"); }

std::string HomeModel::subtitle() const {
    const TarvishSettings& settings = app_.settings();
    return settings.tapToToggle ? L10n::tr("在任何 App 里按 %@ 开始说，再按一下插入。", settings.hotkeyLabel())
                                : L10n::tr("在任何 App 里按住 %@ 说话，松开插入。", settings.hotkeyLabel());
}

// The tips say what the keys do with the settings as they are: the key mode, and a command only where
// shift can be added to the key.
std::vector<HomeModel::Tip> HomeModel::tips() const {
    const TarvishSettings& settings = app_.settings();
    const std::string key = settings.hotkeyLabel();
    // tapToToggle is asked first, so doubleTapHandsFree matters only when it is off.
    const std::string startAndEnd = settings.tapToToggle ? L10n::tr("按一下开始说，再按一下插入；按住说、松开插入也可以。")
                                    : settings.doubleTapHandsFree
                                        ? L10n::tr("按住说、松开插入；快速按两下可以不用一直按住，再按一下插入。")
                                        : L10n::tr("按住说、松开插入；只按一下会取消。");
    std::vector<Tip> tips{{{key}, L10n::tr("开始与结束"), startAndEnd}};
    // The command tip needs a hotkey that can be combined with shift. Without one the list has two
    // tips instead of three.
    if (settings.hotkey().takesShiftForCommand())
        tips.push_back({{Hotkey::modifierName(Hotkey::shift), key}, L10n::tr("指令"),
                        L10n::tr("选中文字后说「改正式一点」「翻成英文」；不选中时直接让它写。")});
    tips.push_back({{Hotkey::escape.label()}, L10n::tr("取消也不丢"), L10n::tr("说到一半取消，说过的话照样识别好存进下面的历史。")});
    return tips;
}

// The first signal goes out before the new list is there, because emptyText already depends on the
// query. The limit raised by showMore stays in force for the new search.
void HomeModel::setQuery(std::string query) {
    query_ = std::move(query);
    emit itemsChanged();
    reload();
}

// Reads the list again from the top with a higher limit instead of appending a page, so entries
// added or removed meanwhile cannot cause gaps or repeats.
void HomeModel::showMore() {
    shown_ += pageStep;
    reload();
}

// An empty list has two meanings: a search without matches, or no entries yet, where the hint
// follows the key mode.
std::optional<std::string> HomeModel::emptyText() const {
    if (!items_.empty()) return std::nullopt;
    if (!query_.empty()) return L10n::tr("没有匹配的记录，换个关键词试试。");
    const TarvishSettings& settings = app_.settings();
    return settings.tapToToggle ? L10n::tr("还没有听写记录。点一下任意输入框，按 %@ 说一句试试。", settings.hotkeyLabel())
                                : L10n::tr("还没有听写记录。点一下任意输入框，按住 %@ 说一句试试。", settings.hotkeyLabel());
}

// Several reads may be under way at once and finish in any order. Each takes a number, and a
// result older than the one on show is dropped: if read 6 lands before read 5, read 5 is ignored.
// If 5 lands first, it shows until 6 replaces it.
void HomeModel::reload() {
    const std::uint64_t generation = ++reloadGeneration_;
    auto read = lifetime_.guard([this, generation](std::vector<HistoryItem> found) {
        if (generation < shownGeneration_) return;
        shownGeneration_ = generation;
        items_ = std::move(found);
        emit itemsChanged();
    });
    // The limit and the query are copied, so the task never reads members that the main thread may
    // be changing.
    background_([read, history = std::weak_ptr(app_.sharedHistory()), &main = main_, limit = shown_, search = query_] {
        // The store is held only for this read; if it is already gone, the list stays as it was.
        const auto store = history.lock();
        if (!store) return;
        auto found = store->recent(limit, search);
        main.post([read, found = std::move(found)]() mutable { read(std::move(found)); });
    });
}

// A re-clean needs the recognised text to start from and a provider other than offline. Outcomes
// that begin with "command" are excluded.
bool HomeModel::canRedo(const HistoryItem& item) const {
    return !item.rawText.empty() && item.outcome.rfind("command", 0) != 0 &&
           app_.settings().provider != ProviderKind::offline;
}

void HomeModel::redo(const HistoryItem& item, std::function<void(RedoResult)> done) {
    // Answers within the call, before any task starts, so the caller must be ready for a reply
    // before redo returns.
    if (!app_.isOnline()) {
        done({RedoResult::Failed{L10n::tr("没有网络，联网后再试")}});
        return;
    }
    DictationContext context;
    context.appName = item.appName;
    context.bundleID = item.bundleID;
    const Transcript primary{item.rawText, std::nullopt, "sensevoice", 0};
    // The rewrite may outlast the model: the task keeps its own engine, and the history only while it
    // writes to it.
    background_([this, alive = lifetime_.token(), item, primary, context, options = app_.engineOptions(), engine = app_.engine(),
                 history = std::weak_ptr(app_.sharedHistory()), &main = main_, done = std::move(done)] {
        // Runs off the main thread and uses only captured values; this is not touched until the
        // posted step below.
        DictationOutput output = engine.finish(primary, std::nullopt, context, options);
        // An edit saved while the rewrite ran is newer: the result is then only offered.
        std::optional<HistoryStore::TextUpdate> update;
        // update stays empty when nothing was to be written, after an error or with the same text.
        // The store writes only if the entry still holds item.text, the text the rewrite started
        // from. A store that is gone counts as a failed write.
        if (!output.rewriteError && output.text != item.text) {
            const auto store = history.lock();
            update = store ? store->updateTextIfUnchanged(item.id, item.text, output.text, "redone")
                           : HistoryStore::TextUpdate::failed;
        }
        main.post([this, alive, update, output = std::move(output), done] {
            if (output.rewriteError) {
                done({RedoResult::Failed{L10n::tr("整理失败：%@", output.rewriteError->description)}});
                return;
            }
            // Errors were answered above, so an empty update can only mean that the rewrite gave
            // the same text.
            if (!update) {
                done({RedoResult::Same{}});
                return;
            }
            // The steps below may call reload and so need the model. The two replies above use
            // only captured values and are given even when it is gone.
            if (!alive) return;
            switch (*update) {
            case HistoryStore::TextUpdate::failed:
                Log::info("re-cleaned a history entry but could not store the result");
                done({RedoResult::Failed{L10n::tr("已重新整理，但没能存进历史")}});
                return;
            case HistoryStore::TextUpdate::newerText:
                Log::info("re-cleaned a history entry edited meanwhile; the result is offered");
                done({RedoResult::Offered{output.text}});
                return;
            case HistoryStore::TextUpdate::written:
                Log::info("re-cleaned a history entry");
                // Starts the read before the reply; the list itself arrives later, so the row
                // still holds the old item when it hears of the change.
                reload();
                done({RedoResult::Changed{}});
                return;
            }
        });
    });
}

bool HomeModel::learns() const { return app_.settings().learnFromEdits; }

// The entry may name a file that is no longer on disk, so its presence is checked. The error_code
// form does not throw, and a failed check counts as no recording.
std::optional<std::filesystem::path> HomeModel::audioOf(const HistoryItem& item) const {
    if (!item.audioFile) return std::nullopt;
    std::filesystem::path file = app_.history().directory() / *item.audioFile;
    std::error_code error;
    if (!std::filesystem::exists(file, error)) return std::nullopt;
    return file;
}

// Only a rating of 1 stores the pair as liked, and only while learning is on. A rating of 0 or -1
// removes it even with learning off, so a like given earlier can still be withdrawn.
void HomeModel::rate(const HistoryItem& item, int rating) {
    app_.history().setRating(item.id, rating);
    if (rating == 1 && learns()) app_.corrections().like(item.rawText, item.text);
    if (rating != 1) app_.corrections().unlike(item.text);
    Log::info("rated a result " + std::to_string(rating));
    reload();
}

// Builds the actions for one row. The closures copy what they need of the entry, because items_ is
// replaced on reload, but they refer to this and must not be called once the model is gone.
// correct and redo are left empty when learning is off or canRedo refuses, and the row then hides
// those controls.
HistoryRowModel::Actions HomeModel::actionsFor(const HistoryItem& item) {
    HistoryRowModel::Actions actions;
    actions.remove = [this, id = item.id] {
        app_.history().deleteItem(id);
        reload();
    };
    actions.rate = [this, item](int rating) { rate(item, rating); };
    if (learns())
        actions.correct = [this, text = item.text](const std::string& better) {
            app_.corrections().add(text, better);
            Log::info("correction from a 👎 rating");
        };
    if (canRedo(item))
        actions.redo = [this, item](HistoryRowModel::Reply<RedoResult> done) { redo(item, std::move(done)); };
    // Writes without comparing the stored text first, unlike the re-clean: here the user has
    // chosen to replace it.
    actions.restore = [this, id = item.id](const std::string& text, const std::string& outcome) {
        app_.history().updateText(id, text, outcome);
        Log::info("restored a history entry after re-cleaning");
        reload();
    };
    actions.edit = [this, item](const std::string& edited, HistoryRowModel::Reply<std::optional<std::string>> note) {
        // The answer may come after the model is gone, so reload depends on the token, while the
        // note is passed on in either case. An empty status means there is nothing to tell.
        app_.learnFromHistoryEdit(item, edited, [this, alive = lifetime_.token(), note](std::string status) {
            if (alive) reload();
            note(status.empty() ? std::nullopt : std::optional(status));
        });
    };
    return actions;
}

} // namespace tarvish
