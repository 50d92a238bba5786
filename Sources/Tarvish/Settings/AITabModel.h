#pragma once

#include "Tarvish/Settings/KeychainSave.h"
#include "TarvishCore/Storage/SettingsEnums.h"
#include "TarvishCore/Rewrite/RewriteModel.h"
#include "TarvishCore/Support/Executor.h"
#include "TarvishCore/Support/Observers.h"
#include "TarvishCore/Support/Lifetime.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarvish {

class CleanupServiceApp;

// The cleanup-service page: where transcripts go to be cleaned up, the credentials of that service and
// the connection test. It keeps only what is being typed and the last test result; everything else is
// read from the application model when asked.
class AITabModel {
public:
    struct SourceChoice {
        ProviderKind value;
        std::string label;
    };
    struct ModelChoice {
        RewriteModel value;
        std::string label;
    };
    // Runs blocking work off the main thread.
    using Background = std::function<void(Task)>;

    AITabModel(CleanupServiceApp& app, MainThreadExecutor& main, Background background = runOnItsOwnThread,
               std::chrono::milliseconds keychainLimit = Secrets::writeTimeLimit);
    ~AITabModel();

    // The three sources, in order: a model service, the proxy, none; named in the interface's language.
    static std::vector<SourceChoice> sources();
    // Claude and the vendors share the first choice.
    ProviderKind source() const;
    // Writes the settings at most once; the model service comes back as Claude when a Claude key is stored.
    void chooseSource(ProviderKind choice);
    ProviderKind provider() const;
    bool showsServicePicker() const;

    static const std::vector<ModelChoice>& claudeModels();
    RewriteModel claudeModel() const;
    void setClaudeModel(RewriteModel model);

    const std::string& key() const { return key_; }
    void setKey(std::string key);
    bool keyStored() const;
    std::string keyPlaceholder() const;
    // Stores the trimmed Claude key and tests the connection; an empty key is kept in the field, and so
    // is a key the keychain did not take.
    void saveKey();
    void deleteKey();

    std::string proxyURL() const;
    void setProxyURL(const std::string& address);
    const std::string& token() const { return token_; }
    void setToken(std::string token);
    bool tokenStored() const;
    std::string tokenPlaceholder() const;
    // Stores the token without its surrounding white space; a token with a line break inside it is
    // refused, since it would end the request header it travels in.
    void saveToken();
    // Why the last token was not saved; cleared by typing.
    const std::optional<std::string>& tokenProblem() const { return tokenProblem_; }
    // The keychain writes of the key and the token.
    const KeychainSave& keychain() const { return keychain_; }

    // The test row is left out when nothing is sent anywhere.
    bool showsTest() const;
    bool canTest() const;
    bool testing() const { return testing_; }
    const std::optional<std::string>& testResult() const { return testResult_; }
    std::string testButtonTitle() const;
    // Tests the current back-end; a test started while another runs replaces it, so the page always
    // ends with the result of the later one.
    void test();

    // Told when what the page holds itself changes: typed texts, the test.
    [[nodiscard]] Observers<>::Subscription observe(Observers<>::Observer observer) {
        return changed_.add(std::move(observer));
    }

    static void runOnItsOwnThread(Task task);

private:
    void testEnded(std::uint64_t generation, std::string result);
    void writeProvider(ProviderKind provider);

    CleanupServiceApp& app_;
    MainThreadExecutor& main_;
    Background background_;
    std::string key_;
    std::string token_;
    std::optional<std::string> tokenProblem_;
    std::optional<std::string> testResult_;
    bool testing_ = false;
    std::uint64_t testGeneration_ = 0;
    KeychainSave keychain_;
    // Results of tests that end after the page has gone find it gone.
    Lifetime lifetime_;
    Observers<> changed_;
};

} // namespace tarvish
