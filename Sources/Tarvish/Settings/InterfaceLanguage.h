#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvish {

class UserDefaults;

// The language of the application's own texts, chosen on the General page. It is not part of the
// settings record: it is read at start-up, before any translation is installed, so a new choice takes
// effect by starting the application again.
enum class InterfaceLanguage { system, zhHans, zhHant, en };

namespace InterfaceLanguages {

// The picker's rows, in order.
const std::vector<InterfaceLanguage>& all();
// The stored language code ("system" is never stored).
std::string_view code(InterfaceLanguage language);
// Exactly the four codes; a regional variant such as "zh-Hans-CN" is none of them.
std::optional<InterfaceLanguage> fromCode(std::string_view code);
// The row's text: each language in its own name, whatever the interface language.
std::string title(InterfaceLanguage language);

// The key in the application's own defaults domain: a list holding one language code.
inline constexpr const char* key = "AppleLanguages";

// The language the next start uses; anything stored that is not one of the codes counts as `system`
// and is left in place.
InterfaceLanguage current(const UserDefaults& defaults);

// Whether the English catalogue is installed: for English, and for `system` on a desktop whose language
// is not Chinese. A Chinese choice never loads it, whatever the desktop's language.
bool usesEnglishCatalogue(InterfaceLanguage language, bool desktopIsChinese);

// How the application starts itself again.
struct Restart {
    // Starts a new instance, which waits until this one has ended; gives why it could not be started.
    std::function<std::optional<std::string>()> launch;
    // Ends this instance the normal way.
    std::function<void()> quit;
};

// Stores a new choice and restarts the application. Nothing happens when it is already in effect. When
// the choice cannot be saved or the new instance cannot be started, this one keeps running and the
// returned note says why; otherwise nothing is returned and this instance quits.
std::optional<std::string> set(InterfaceLanguage language, UserDefaults& defaults, const Restart& restart);

} // namespace InterfaceLanguages

} // namespace tarvish
