#pragma once

#include "EnglishInterface.h"
#include "Tarvish/Localization/TraditionalChinese.h"

#include <array>
#include <memory>
#include <optional>

namespace tarvish::testing {

// The interface's three languages: the Chinese source texts, the English catalogue and the Traditional
// Chinese converted as it is looked up.
enum class InterfaceLanguage { simplified, english, traditional };

inline constexpr std::array<InterfaceLanguage, 3> interfaceLanguages{
    InterfaceLanguage::simplified, InterfaceLanguage::english, InterfaceLanguage::traditional};

// For screenshot names and failure messages.
inline const char* code(InterfaceLanguage language) {
    switch (language) {
    case InterfaceLanguage::simplified: return "zh";
    case InterfaceLanguage::english: return "en";
    case InterfaceLanguage::traditional: return "zh-hant";
    }
    return "?";
}

// `language` installed as the application installs it, for the life of the object.
class InterfaceIn {
public:
    explicit InterfaceIn(InterfaceLanguage language) {
        if (language == InterfaceLanguage::english) english_.emplace();
        if (language != InterfaceLanguage::traditional) return;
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
