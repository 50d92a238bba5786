// The enrolment sheet's takes, checks and enrolment, with a real recorder over fake audio devices.
#include "Support/FakeAudioHardware.h"
#include "Support/Eventually.h"
#include "Support/FakeAudioInput.h"
#include "Support/ManualExecutor.h"
#include "Support/VirtualClock.h"
#include "FakeEnrollmentServices.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace tarvish {
namespace {

// Gives each test one USB microphone, a real recorder over fakes and services whose completions
// the test calls by hand. Takes from the microphone run without a thread of their own, so a test
// can check the sheet's state right after each step.
class VoiceEnrollmentTest : public ::testing::Test {
protected:
    VoiceEnrollmentTest() {
        // The device has to be known twice under one uid: to the hardware, for the recorder to
        // open it, and to the services' list, for the sheet to find it connected.
        AudioDeviceRecord usb;
        usb.id = 1;
        usb.uid = "mic.usb";
        usb.name = "USB";
        usb.channels = 1;
        usb.sampleRate = 16000;
        hardware.setDevices(AudioDirection::input, {usb});
        hardware.setDefault(AudioDirection::input, "mic.usb");
        services->devices = {{"mic.usb", "USB", AudioDevices::Kind::other}};
    }

    std::unique_ptr<VoiceEnrollment> sheet(EnrollTarget target) {
        // The close callback captures the fixture, so a sheet must not outlive it. Handing out a
        // unique_ptr lets a test destroy the sheet in the middle of a take or an enrolment.
        auto made = std::make_unique<VoiceEnrollment>(services, recorder, std::move(target));
        made->onClose = [this] { ++closes; };
        return made;
    }

    // One take of `samples` samples read into the Mac device.
    void take(VoiceEnrollment& enrollment, std::size_t samples) {
        // The same button starts and stops a take, so the two calls to main have to stay in a pair
        // around the delivery. A failed ASSERT in between leaves this helper but not the test that
        // called it.
        enrollment.main();
        ASSERT_TRUE(enrollment.recording()) << enrollment.error().value_or("");
        input.deliver(std::vector<float>(samples, 0.1f));
        enrollment.main();
    }

    testing::FakeAudioHardware hardware;
    testing::FakeAudioInput input{hardware};
    testing::ManualExecutor mainThread;
    testing::VirtualClock clock;
    // Built from the four members above it, so it has to be declared after them: members are
    // initialised in the order of their declaration.
    std::shared_ptr<AudioRecorder> recorder = std::make_shared<AudioRecorder>(hardware, input, mainThread, clock);
    std::shared_ptr<testing::FakeEnrollmentServices> services = std::make_shared<testing::FakeEnrollmentServices>();
    int closes = 0;
};

const EnrollTarget usb{"mic.usb", "USB", AudioDevices::Kind::other};

TEST_F(VoiceEnrollmentTest, FiveLongEnoughTakesAreEnrolledJoinedAndTheSheetCloses) {
    auto enrollment = sheet(usb);
    EXPECT_EQ(enrollment->countText(), "1 / 5");
    EXPECT_FALSE(enrollment->showsReread());
    // One sample below the minimum of 24000, so the take is dropped and the sheet stays on the
    // first sentence.
    take(*enrollment, 23999);
    EXPECT_EQ(enrollment->error(), "没有录到足够的声音，请再念一次");
    EXPECT_EQ(enrollment->index(), 0);
    take(*enrollment, 24000);
    EXPECT_FALSE(enrollment->error()) << "a new take clears the message";
    take(*enrollment, 30000);
    take(*enrollment, 30000);
    EXPECT_EQ(enrollment->taken(), 3);
    EXPECT_EQ(enrollment->countText(), "4 / 5");
    // Going back drops the last take kept, here the third one of 30000 samples, and shows that
    // sentence again. Takes of 24000 and 30000 samples remain.
    enrollment->reread();
    EXPECT_EQ(enrollment->taken(), 2);
    EXPECT_EQ(enrollment->card(), VoiceEnrollment::sentences[2]);
    // Two takes are left, so three more make five, and the fifth starts the enrolment. The joined
    // length is 24000 + 30000 + 72000 = 126000 samples; neither the short take nor the one read
    // again is in it.
    for (int i = 0; i < 3; ++i) take(*enrollment, 24000);
    EXPECT_TRUE(enrollment->saving());
    EXPECT_EQ(enrollment->card(), "正在生成声纹…");
    EXPECT_FALSE(enrollment->mainEnabled());
    EXPECT_FALSE(enrollment->showsLevel());
    EXPECT_EQ(services->enrolledSamples, 24000u + 30000u + 3 * 24000u);
    EXPECT_EQ(services->enrolledDevice, "mic.usb/USB");
    // The fake keeps the completion until the test calls it, which is what lets the saving state
    // above be looked at. A null exception reports success.
    services->enrolCompletion(nullptr);
    EXPECT_EQ(services->enrolments, 1);
    EXPECT_EQ(closes, 1);
}

TEST_F(VoiceEnrollmentTest, AFailedEnrolmentStartsAgainFromTheFirstSentence) {
    auto enrollment = sheet(usb);
    for (int i = 0; i < 5; ++i) take(*enrollment, 24000);
    // A failure discards all five takes and not just the last one, since the helper judged them as
    // one recording. The sheet stays open for another attempt.
    services->enrolCompletion(std::make_exception_ptr(UserFacingError("录音里的说话太少")));
    EXPECT_EQ(enrollment->error(), "录音里的说话太少");
    EXPECT_EQ(enrollment->index(), 0);
    EXPECT_EQ(enrollment->taken(), 0);
    EXPECT_FALSE(enrollment->saving());
    EXPECT_EQ(closes, 0);
}

TEST_F(VoiceEnrollmentTest, AnEnrolmentThatSucceedsAfterTheSheetClosedStillCounts) {
    auto enrollment = sheet(usb);
    for (int i = 0; i < 5; ++i) take(*enrollment, 24000);
    // Closed and destroyed while the enrolment is still running. The completion then must not
    // touch the sheet, yet has to tell the services that a voice print was made.
    enrollment->cancel();
    enrollment.reset();
    services->enrolCompletion(nullptr);
    EXPECT_EQ(services->enrolments, 1);
}

TEST_F(VoiceEnrollmentTest, AMissingDeviceOrAPhoneNotOnStandbyRecordsNothing) {
    // This uid is not in the services' list, so pressing the button gives an error naming the
    // device, and no recording starts.
    auto gone = sheet({"mic.dock", "Dock", AudioDevices::Kind::other});
    gone->main();
    EXPECT_EQ(gone->error(), "「\U0001F399\uFE0F Dock」没有连接。连上它再录入。");
    EXPECT_FALSE(gone->recording());
    auto phone = sheet({EnrollTarget::phoneUID, "Pixel", AudioDevices::Kind::phoneApp});
    phone->main();
    EXPECT_EQ(phone->error(), "iPhone 没有待命：在手机Corvane ›「Mac」里点「开始待命」再念。");
    EXPECT_FALSE(phone->recording());
}

TEST_F(VoiceEnrollmentTest, APhoneTakeEndsBeforeTheNextCanStart) {
    services->ready = true;
    auto enrollment = sheet({EnrollTarget::phoneUID, "Pixel", AudioDevices::Kind::phoneApp});
    enrollment->main();
    ASSERT_TRUE(enrollment->recording());
    // 20000 samples are below the minimum of 24000. The take counts below only because the 4000
    // that arrive after the stop are added to it, which makes exactly 24000.
    services->phoneAudio(std::vector<float>(20000, 0.1f));
    enrollment->main();
    EXPECT_TRUE(enrollment->ending());
    EXPECT_FALSE(enrollment->mainEnabled()) << "a take started now would be emptied by this one's completion";
    // A press while the take is ending is ignored: it neither starts a recording nor ends the
    // phone a second time.
    enrollment->main();
    EXPECT_FALSE(enrollment->recording());
    services->phoneAudio(std::vector<float>(4000, 0.1f)); // the phone's last audio, before its end
    services->phoneCompletion();
    EXPECT_EQ(enrollment->taken(), 1);
    EXPECT_TRUE(enrollment->mainEnabled());

    enrollment->main();
    ASSERT_TRUE(enrollment->recording());
    enrollment.reset(); // closed while the phone records: the phone is told to stop
    // The first end came from stopping the take above, the second from destroying the sheet during
    // a recording.
    EXPECT_EQ(services->phoneEnds, 2);
}

// The phone's audio comes on a thread of its own, and keeps coming for a while after the sheet closed.
TEST_F(VoiceEnrollmentTest, TheSheetClosesWhilePhoneAudioArrives) {
    services->ready = true;
    auto enrollment = sheet({EnrollTarget::phoneUID, "Pixel", AudioDevices::Kind::phoneApp});
    enrollment->main();
    ASSERT_TRUE(enrollment->recording());
    std::atomic<bool> arriving = true;
    std::atomic<int> batches = 0;
    // The thread has its own copy of the callback, so calling it stays valid after the sheet is
    // destroyed; what the callback reaches must cope with that too. The flag and the counter are
    // captured by reference and have to live until the join.
    std::thread phone([&, audio = services->phoneAudio] {
        while (arriving) {
            audio(std::vector<float>(160, 0.1f));
            ++batches;
            std::this_thread::sleep_for(std::chrono::milliseconds(2)); // paced like a phone, only faster
        }
    });
    // Counts from the batches seen so far, so each wait proves that 50 further calls returned,
    // first with the sheet open and then with it gone.
    const auto afterMore = [&](int more) {
        const int from = batches;
        return testing::eventually([&] { return batches >= from + more; });
    };
    // EXPECT rather than ASSERT, because an early return would destroy a thread that has not been
    // joined, and that terminates the process.
    EXPECT_TRUE(afterMore(50));
    enrollment.reset();
    EXPECT_TRUE(afterMore(50));
    arriving = false;
    phone.join();
    mainThread.runUntilIdle(); // a level reported before the close finds no sheet
    EXPECT_EQ(services->phoneEnds, 1);
}

} // namespace
} // namespace tarvish
