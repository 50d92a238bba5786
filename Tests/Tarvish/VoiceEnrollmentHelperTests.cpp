// Enrolment end to end: five espeak-ng takes read into the simulated phone, through the phone service
// over loopback TCP, the enrolment sheet and the real helper built with the test isolator; the new
// voice print is then on disk and listed by the voice-print section.
#include "Engine/HelperConnection.h"
#include "FakeVoicePrintSource.h"
#include "Support/FakeAudioHardware.h"
#include "Support/FakeAudioInput.h"
#include "Support/InMemoryKeychain.h"
#include "Support/ManualExecutor.h"
#include "Support/SimulatedPhone.h"
#include "Support/SpeechFixtures.h"
#include "Support/VirtualClock.h"
#include "Tarvish/Phone/PhoneMicService.h"
#include "Tarvish/Voice/VoiceEnrollment.h"
#include "TarvishCore/Engine/RemoteEngine.h"
#include "TarvishCore/Support/Base64.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace tarvish {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Connects the enrolment sheet to the real phone service and the real engine, turning each call of
// the sheet into theirs. Both are held by reference, so nothing may ask this object about the
// phone or the engine once they are gone.
class PhoneAndHelper final : public VoiceEnrollment::Services {
public:
    PhoneAndHelper(PhoneMicService& phone, RemoteEngine& engine) : phone_(phone), engine_(engine) {}
    // Answers at once and with no device. The test enrols the phone, whose availability comes from
    // phoneReady rather than from this list.
    void inputs(std::function<void(std::vector<AudioDevices::Device>)> done) override { done({}); }
    bool phoneReady() override { return phone_.ready(); }
    bool phoneBegin(std::function<void(const std::vector<float>&)> onAudio) override {
        // The service delivers each batch by value while the sheet takes a const reference, hence
        // the small bridge. The sheet's callback is moved into it and lives as long as the service
        // keeps the bridge.
        return phone_.begin([onAudio = std::move(onAudio)](std::vector<float> samples) { onAudio(samples); });
    }
    void phoneEnd(std::function<void()> completion) override { phone_.end(std::move(completion)); }
    void enroll(std::vector<float> samples, const std::string& device, const std::string& name,
                std::function<void(std::exception_ptr)> completion) override {
        // A null failure means success. The number in the outcome is dropped; the test reads the
        // enrolled seconds from the profile on disk instead.
        engine_.enroll(std::move(samples), device, name,
                       [completion = std::move(completion)](RemoteEngine::Outcome<double> outcome) { completion(outcome.failure); });
    }
    void enrolled() override { ++enrolments; }

    int enrolments = 0;

private:
    PhoneMicService& phone_;
    RemoteEngine& engine_;
};

TEST(VoiceEnrollmentThroughTheHelper, FivePhoneTakesMakeTheDevicesVoicePrint) {
    testing::HelperFolders folders;
    folders.installIsolation();
    // Has to be set before the engine starts the helper, as a process inherits the environment as
    // it is at its start.
    setenv("XDG_DATA_HOME", folders.data.path().c_str(), 1); // the helper finds its models there

    // A phone paired before: its entry in the store, its key in the keychain.
    const std::string key = MicLink::newKey();
    // The id is derived from the key, so the store's entry, the keychain's entry and the simulated
    // phone all have to use this same pair. The keychain holds the key in Base64, while the phone
    // connects with the raw one.
    const std::string id = PairedPhoneStore::identity(key);
    auto keychain = std::make_shared<testing::InMemoryKeychain>();
    keychain->write(Base64::encode(key), PairedPhoneStore::keychainService, id);
    Keychain::setStoreForTesting(keychain);
    // The inner braces make one JSON object of the id and name pairs and the pair of braces around
    // it makes an array, so "phones" is a list with one phone. Dropping a level would write an
    // object where a list is meant.
    Files::writeAtomically(folders.data / "phone-mic.json",
                           json{{"macID", "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0"}, {"phones", {{{"id", id}, {"name", "Pixel 8"}}}}}.dump(),
                           Files::ownerReadWrite);

    testing::ManualExecutor mainThread;
    testing::VirtualClock clock(std::chrono::system_clock::now());
    PhoneMicService::Platform platform{mainThread, clock};
    platform.storeFile = folders.data / "phone-mic.json";
    // Returns no advertiser, so the service is not announced on the network; the phone is given
    // the port directly below.
    platform.advertise = [](const ServiceAdvertiser::Service&, ServiceAdvertiser::Report) { return nullptr; };
    auto mic = std::make_unique<PhoneMicService>(std::move(platform));
    mic->update(true);
    // The predicate never holds, so this runs the main thread's work until the 10 ms are over. The
    // phone's waits use it, because the service's side of the exchange needs that executor to move
    // on.
    auto pump = [&] { mainThread.runUntil([] { return false; }, 10ms); };

    testing::SimulatedPhone phone;
    phone.connect(*mic->port(), id, key);
    phone.until("ready", pump);
    // Ten minutes ahead in seconds since the epoch, taken from the same virtual clock the service
    // reads, so the phone's readiness does not lapse during the takes.
    const double until = std::chrono::duration<double>((clock.now() + 600s).time_since_epoch()).count();
    phone.send({{"type", "hello"}, {"name", "Pixel 8"}, {"until", until}});
    ASSERT_TRUE(mainThread.runUntil([&] { return mic->ready(); }, 10s));

    RemoteEngine engine(testing::testIsolatorEngine, mainThread);
    auto services = std::make_shared<PhoneAndHelper>(*mic, engine);
    testing::FakeAudioHardware hardware;
    testing::FakeAudioInput input{hardware};
    // The recorder is required but stays idle: the fake hardware has no device set, and a phone
    // target gets its audio through phoneBegin.
    VoiceEnrollment enrollment(services, std::make_shared<AudioRecorder>(hardware, input, mainThread, clock),
                               {EnrollTarget::phoneUID, "Pixel 8", AudioDevices::Kind::phoneApp});
    const std::vector<float> hello = testing::recording("hello");
    std::vector<float> take; // long enough for one sentence
    for (int copy = 0; copy < 3; ++copy) take.insert(take.end(), hello.begin(), hello.end());
    ASSERT_GE(take.size(), VoiceEnrollment::minimumSamples);

    // One round is start, audio, stop and then the phone's own end. The order matters, as a phone
    // take is complete when the phone has said it is done, not when the sheet asks it to stop.
    for (int sentence = 0; sentence < VoiceEnrollment::sentenceCount; ++sentence) {
        enrollment.main();
        ASSERT_TRUE(enrollment.recording()) << enrollment.error().value_or("");
        EXPECT_EQ(phone.until("message", pump).back()["message"]["type"], "start");
        // Sends batches of 8000 samples, the last one shorter if the take is not a multiple of
        // that. The upper bound is clamped so that the slice never runs past the end.
        for (std::size_t from = 0; from < take.size(); from += 8000) {
            const auto to = std::min(take.size(), from + 8000);
            phone.send({{"type", "audio"}, {"samples", std::vector<float>(take.begin() + from, take.begin() + to)}});
        }
        enrollment.main();
        EXPECT_EQ(phone.until("message", pump).back()["message"]["type"], "stop");
        phone.send({{"type", "end"}});
        // Also stops waiting on an error, so that a failure shows its own text on the next line
        // instead of using up the timeout. After the first round, sentence 0, one take is
        // expected.
        ASSERT_TRUE(mainThread.runUntil([&] { return enrollment.taken() == sentence + 1 || enrollment.error(); }, 10s));
        ASSERT_FALSE(enrollment.error()) << *enrollment.error();
    }
    // Nothing is pressed after the fifth take: its end starts the enrolment by itself. The wait is
    // longer here because the helper does real work on the joined audio.
    ASSERT_TRUE(mainThread.runUntil([&] { return services->enrolments == 1 || enrollment.error(); }, 60s));
    ASSERT_FALSE(enrollment.error()) << *enrollment.error();

    const auto profiles = folders.models.voiceProfiles();
    ASSERT_EQ(profiles.size(), 1u);
    EXPECT_EQ(profiles[0].deviceUID, EnrollTarget::phoneUID);
    // Checks that all five takes reached the helper joined: the seconds are five times one take's
    // samples divided by the sample rate, within a tenth of a second.
    EXPECT_NEAR(profiles[0].enrolledSeconds, 5.0 * double(take.size()) / testing::sampleRate, 0.1);
    testing::FakeVoicePrintSource source;
    source.profiles = profiles;
    VoicePrintSection section(source);
    const auto rows = section.rows();
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0].title, "\U0001F4F1 Pixel 8");
    EXPECT_NE(rows[0].subtitle.find(" 录入"), std::string::npos);

    // The service is destroyed while the in-memory keychain is still in place. The store is global
    // to the process, so it is then unset for the tests that follow.
    mic.reset();
    Keychain::setStoreForTesting(nullptr);
}

} // namespace
} // namespace tarvish
