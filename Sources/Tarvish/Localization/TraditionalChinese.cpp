#include "Tarvish/Localization/TraditionalChinese.h"

#include "Tarvish/Localization/QtTranslation.h"

#include <opencc/opencc.h>

#include <cstring>

namespace tarvish {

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
    const QString result = QString::fromUtf8(text);
    opencc_convert_utf8_free(text);
    converted_.insert(source, result);
    return result;
}

} // namespace tarvish
