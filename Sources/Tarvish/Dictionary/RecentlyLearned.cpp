/*
 * Joins the application's learned terms with the dictionary's spellings and prepares the texts for
 * showing them. learned() caches the joined rows, and a change notice from the application drops
 * the cache, so the next call builds it anew. The other list methods all go through learned().
 */
#include "Tarvish/Dictionary/RecentlyLearned.h"

#include "Tarvish/Dictionary/DictionaryApp.h"
#include "Tarvish/Dictionary/TermMatching.h"
#include "TarvishCore/Storage/DictionaryTerm.h"
#include "TarvishCore/Support/Localization.h"

#include <QDateTime>
#include <QLocale>

#include <map>

namespace tarvish {

RecentlyLearned::RecentlyLearned(DictionaryApp& app)
    : app_(app), changes_(app.observeChanges([this] { learned_.reset(); })) {}

const std::vector<RecentlyLearned::Row>& RecentlyLearned::learned() const {
    if (learned_) return *learned_;
    // Each dictionary entry's key once, the first entry of a key being the one shown.
    std::map<std::string, const std::string*> written;
    // The map points into this copy, so it must outlive the map and stay unmodified.
    const auto dictionary = app_.settings().dictionary;
    for (const std::string& term : dictionary) written.try_emplace(DictionaryTerm::key(term), &term);
    std::vector<Row> rows;
    for (auto& entry : app_.recentlyLearned(limit)) {
        const auto found = written.find(entry.term);
        // A learned term no longer in the dictionary is left out, so there may be fewer rows than
        // limit.
        if (found == written.end()) continue;
        rows.push_back({entry.term, *found->second, std::move(entry.origin)});
    }
    learned_ = std::move(rows);
    return *learned_;
}

std::vector<RecentlyLearned::Row> RecentlyLearned::rows() const {
    auto all = learned();
    if (!showAll_ && all.size() > collapsedRows) all.resize(collapsedRows);
    return all;
}

std::string RecentlyLearned::countText() const {
    return L10n::tr("%lld 个", static_cast<std::int64_t>(learned().size()));
}

// Counts the full list, not rows(), so the toggle remains once everything is shown.
bool RecentlyLearned::showsToggle() const { return learned().size() > collapsedRows; }

std::string RecentlyLearned::toggleText() const {
    if (showAll_) return L10n::tr("收起");
    return L10n::tr("显示全部 %lld 个", static_cast<std::int64_t>(learned().size()));
}

void RecentlyLearned::remove(const std::string& term) {
    auto settings = app_.settings();
    // Letter case is ignored here, unlike in DictionaryTabModel::remove(): removing "redis" takes
    // "Redis" along.
    std::erase_if(settings.dictionary,
                  [&](const std::string& entry) { return TermMatching::equalIgnoringCase(entry, term); });
    app_.setSettings(settings);
}

std::string RecentlyLearned::dateText(VocabularyMemory::Date date) {
    const QLocale locale;
    // Numeric month and day in the order of the locale's short date.
    const QString shortFormat = locale.dateFormat(QLocale::ShortFormat);
    // "dd.MM.yy" has its d first and gives "d/M"; "M/d/yy" and "yyyy/M/d" give "M/d".
    const QString format = shortFormat.indexOf('d') < shortFormat.indexOf('M') ? QStringLiteral("d/M") : QStringLiteral("M/d");
    const auto when = QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count());
    return locale.toString(when.date(), format).toStdString();
}

std::string RecentlyLearned::evidenceLine(const TermOrigin& origin) {
    // back() needs a non-empty list, hence the test.
    return origin.evidence.empty() ? std::string() : origin.evidence.back();
}

std::string RecentlyLearned::tooltip(const TermOrigin& origin) {
    std::string text;
    for (const auto& example : origin.evidence) {
        // The break goes before each example but the first, so the text does not end in an empty
        // line.
        if (!text.empty()) text += '\n';
        text += example;
    }
    return text;
}

} // namespace tarvish
