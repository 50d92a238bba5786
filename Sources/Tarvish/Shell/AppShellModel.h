/*
 * Declares the shell's view of the application model. Most methods pass straight through, so the
 * adapter keeps no copy of the state and a getter gives what the model holds at that moment.
 * Failures and fallbacks that the model describes in detail are reduced here to yes or no.
 */
#pragma once

#include "Tarvish/App/AppModel.h"
#include "Tarvish/Shell/ShellModel.h"
#include "TarvishCore/Support/Lifetime.h"
#include "TarvishCore/Support/SerialQueue.h"

namespace tarvish {

// The application model as the shell uses it.
class AppShellModel final : public ShellModel {
public:
    // Both arguments are kept by reference and must outlive this object.
    AppShellModel(AppModel& app, MainThreadExecutor& mainThread);
    ~AppShellModel() override;

    const TarvishSettings& settings() const override { return app_.settings(); }
    void setSettings(const TarvishSettings& settings) override { app_.setSettings(settings); }
    bool microphoneAuthorized() const override;
    bool accessibilityTrusted() const override { return app_.permissions().accessibility; }
    // The plain number of the enumerator. The shell writes it to the launch line, so reordering
    // the enumeration changes what the log says.
    int microphoneStatus() const override { return static_cast<int>(app_.permissions().microphone); }
    void refreshPermissions() override { app_.refreshPermissions(); }
    bool permissionsKnown() const override { return app_.permissionsKnown(); }
    bool engineReady() const override { return app_.engineState().isReady(); }
    std::string engineStatusMessage() const override;
    // Not the opposite of engineReady(): an engine in some other state, such as loading, is
    // neither ready nor failed.
    bool engineFailed() const override { return app_.engineState().kind == EngineState::Kind::failed; }
    std::string speechModelHelp() const override;
    std::optional<std::string> englishModelHelp() const override;
    bool isOnline() const override { return app_.isOnline(); }
    bool rewriteConfigured() const override { return app_.rewriteConfigured(); }
    // Hands the model's own optional on by reference; a caller that needs the value beyond the
    // next change has to copy it.
    const std::optional<std::string>& pendingText() const override { return app_.pendingText(); }
    void setPendingText(const std::optional<std::string>& text) override { app_.setPendingText(text); }
    const std::optional<HistoryItem>& lastResult() const override { return app_.lastResult(); }
    bool lastResultStored() const override { return app_.lastResultStored(); }
    // Only whether there is a failure; its details stay with the application model.
    bool historyWriteFailing() const override { return app_.historyWriteFailure().has_value(); }
    bool historyInTemporaryFolder() const override { return app_.historyFallback().has_value(); }
    bool historyWaitsForRoom() const override { return app_.historyWaitsForRoom(); }
    // Returns at once; `done` gets the figures later, by way of the main-thread executor.
    void todayStats(std::chrono::system_clock::time_point start, std::function<void(HistoryStats)> done) override;
    std::vector<std::string> addTerms(const std::vector<std::string>& terms, TermOrigin::Source source,
                                      const std::vector<std::string>& evidence) override {
        return app_.addTerms(terms, source, evidence);
    }
    void prepareEngines() override { app_.prepareEngines(); }
    void applyAppearance() override { app_.applyAppearance(); }
    void setEngineInUse(bool inUse) override { app_.setEngineInUse(inUse); }

private:
    AppModel& app_;
    MainThreadExecutor& mainThread_;
    // Guards the callbacks of todayStats(); the destructor ends it explicitly before any member is
    // destroyed.
    Lifetime lifetime_;
    // Last, so that a count still running finishes before the rest goes.
    SerialQueue stats_{"corvane.panel.stats"};
};

} // namespace tarvish
