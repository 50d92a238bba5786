#include "Tarvish/Dictionary/RecentlyLearned.h"

#include "Tarvish/Dictionary/DictionaryApp.h"
#include "Tarvish/Dictionary/TermMatching.h"
#include "TarvishCore/Storage/DictionaryTerm.h"
#include "TarvishCore/Support/Localization.h"

#include <QDateTime>
#include <QLocale>

#include <algorithm>

namespace tarvish {

std::vector<RecentlyLearned::Row> RecentlyLearned::learned() const {
    const auto dictionary = app_.settings().dictionary;
    std::vector<Row> rows;
    for (auto& entry : app_.recentlyLearned(limit)) {
        const auto written = std::find_if(dictionary.begin(), dictionary.end(), [&](const std::string& term) {
            return DictionaryTerm::key(term) == entry.term;
        });
        if (written == dictionary.end()) continue;
        rows.push_back({entry.term, *written, std::move(entry.origin)});
    }
    return rows;
}

std::vector<RecentlyLearned::Row> RecentlyLearned::rows() const {
    auto all = learned();
    if (!showAll_ && all.size() > collapsedRows) all.resize(collapsedRows);
    return all;
}

std::string RecentlyLearned::countText() const {
    return L10n::tr("%lld 个", static_cast<std::int64_t>(learned().size()));
}

bool RecentlyLearned::showsToggle() const { return learned().size() > collapsedRows; }

std::string RecentlyLearned::toggleText() const {
    if (showAll_) return L10n::tr("收起");
    return L10n::tr("显示全部 %lld 个", static_cast<std::int64_t>(learned().size()));
}

void RecentlyLearned::remove(const std::string& term) {
    auto settings = app_.settings();
    std::erase_if(settings.dictionary,
                  [&](const std::string& entry) { return TermMatching::equalIgnoringCase(entry, term); });
    app_.setSettings(settings);
}

std::string RecentlyLearned::dateText(VocabularyMemory::Date date) {
    const QLocale locale;
    // Numeric month and day in the order of the locale's short date.
    const QString shortFormat = locale.dateFormat(QLocale::ShortFormat);
    const QString format = shortFormat.indexOf('d') < shortFormat.indexOf('M') ? QStringLiteral("d/M") : QStringLiteral("M/d");
    const auto when = QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count());
    return locale.toString(when.date(), format).toStdString();
}

std::string RecentlyLearned::evidenceLine(const TermOrigin& origin) {
    return origin.evidence.empty() ? std::string() : origin.evidence.back();
}

std::string RecentlyLearned::tooltip(const TermOrigin& origin) {
    std::string text;
    for (const auto& example : origin.evidence) {
        if (!text.empty()) text += '\n';
        text += example;
    }
    return text;
}

} // namespace tarvish
