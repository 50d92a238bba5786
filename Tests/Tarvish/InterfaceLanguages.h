#pragma once

#include "EnglishInterface.h"
#include "Tarvish/Localization/TraditionalChinese.h"

#include <array>
#include <memory>
#include <optional>

namespace tarvish::testing {

// The interface's three languages: the Chinese source texts, the English catalogue and the Traditional
// Chinese converted as it is looked up.
enum class ShownLanguage { simplified, english, traditional };

inline constexpr std::array<ShownLanguage, 3> shownLanguages{
    ShownLanguage::simplified, ShownLanguage::english, ShownLanguage::traditional};

// For screenshot names and failure messages.
inline const char* code(ShownLanguage language) {
    switch (language) {
    case ShownLanguage::simplified: return "zh";
    case ShownLanguage::english: return "en";
    case ShownLanguage::traditional: return "zh-hant";
    }
    return "?";
}

// `language` installed as the application installs it, for the life of the object.
class InterfaceIn {
public:
    explicit InterfaceIn(ShownLanguage language) {
        if (language == ShownLanguage::english) english_.emplace();
        if (language != ShownLanguage::traditional) return;
        traditional_ = TraditionalChineseTranslator::make();
        EXPECT_TRUE(traditional_) << "the conversion's data";
        if (!traditional_) return;
        QCoreApplication::installTranslator(traditional_.get());
        L10n::setTranslator(L10n::UseTranslator([](std::string_view use, const std::string& source) {
            return QCoreApplication::translate(contextOf(use).c_str(), source.c_str()).toStdString();
        }));
    }
    ~InterfaceIn() {
        if (!traditional_) return;
        L10n::setTranslator(nullptr);
        QCoreApplication::removeTranslator(traditional_.get());
    }
    InterfaceIn(const InterfaceIn&) = delete;
    InterfaceIn& operator=(const InterfaceIn&) = delete;

private:
    std::optional<EnglishInterface> english_;
    std::unique_ptr<TraditionalChineseTranslator> traditional_;
};

} // namespace tarvish::testing
