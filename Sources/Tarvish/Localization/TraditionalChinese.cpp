#include "Tarvish/Localization/TraditionalChinese.h"

#include "Tarvish/Localization/QtTranslation.h"

#include <opencc/opencc.h>

#include <cstring>
#include <utility>

namespace tarvish {

namespace {

// The phrase table speaks of computing in general; a few of its phrases turn the interface's own terms
// into other words. What it makes of them, and what the term is.
const std::pair<const char*, const char*> ownTerms[] = {
    {"擴音", "免持"},         // hands-free dictation, not a speakerphone
    {"許可權", "權限"},       // a permission the desktop grants, as the rest of the interface says
    {"鑰匙串專案", "鑰匙串項目"}, // an item in the keyring, not a project
    {"透過校驗", "通過校驗"}, // a download that passed its check
};

QString withOwnTerms(QString text) {
    for (const auto& [converted, term] : ownTerms) text.replace(QString::fromUtf8(converted), QString::fromUtf8(term));
    return text;
}

} // namespace

std::unique_ptr<TraditionalChineseTranslator> TraditionalChineseTranslator::make(QObject* parent) {
    opencc_t converter = opencc_open("s2twp.json");
    if (converter == reinterpret_cast<opencc_t>(-1)) return nullptr;
    return std::unique_ptr<TraditionalChineseTranslator>(new TraditionalChineseTranslator(converter, parent));
}

TraditionalChineseTranslator::TraditionalChineseTranslator(void* converter, QObject* parent)
    : QTranslator(parent), converter_(converter) {}

TraditionalChineseTranslator::~TraditionalChineseTranslator() { opencc_close(static_cast<opencc_t>(converter_)); }

QString TraditionalChineseTranslator::translate(const char* context, const char* sourceText, const char*, int) const {
    if (!context || !sourceText || !isOwnContext(context)) return {};
    const QString source = QString::fromUtf8(sourceText);
    std::lock_guard guard(lock_);
    if (auto found = converted_.constFind(source); found != converted_.constEnd()) return *found;
    char* text = opencc_convert_utf8(static_cast<opencc_t>(converter_), sourceText, std::strlen(sourceText));
    if (!text) return {};
    const QString result = withOwnTerms(QString::fromUtf8(text));
    opencc_convert_utf8_free(text);
    converted_.insert(source, result);
    return result;
}

} // namespace tarvish
