// The phone rows, the voice-print section and the enrolment sheet on a real X server, each in its
// states, in light and dark. The pictures are kept in the build folder (Tests/Tarvish/screenshots) to
// be looked at; the test checks only that each state drew its own texts.
#include "AppModelHarness.h"
#include "FakeEnrollmentServices.h"
#include "FakeVoicePrintSource.h"
#include "Support/EventLoopWatch.h"
#include "Support/FakeAudioHardware.h"
#include "Support/FakeAudioInput.h"
#include "Support/ManualExecutor.h"
#include "Support/VirtualClock.h"
#include "Tarvish/DesignSystem/Appearance.h"
#include "Tarvish/Phone/PhoneMicRowsView.h"
#include "Tarvish/Voice/AppVoicePrint.h"
#include "Tarvish/Voice/OnlyMyVoiceSectionView.h"
#include "Tarvish/Voice/VoiceEnrollmentSheet.h"
#include "TarvishCore/Models/IsolationManifest.h"
#include "TarvishCore/Support/Files.h"
#include "TarvishCore/Support/Localization.h"
#include "TestApplication.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace tarvish {
namespace {

using namespace std::chrono_literals;
using testing::screenshotFolder;
using testing::spinEventLoop;

// Every text the widget shows, labels and buttons.
QStringList texts(const QWidget& widget) {
    // Visibility is asked relative to `widget`, not to the screen, so the texts can still be read
    // after shoot has hidden the window, while labels and buttons the view itself hides are left
    // out.
    QStringList found;
    for (const QLabel* label : widget.findChildren<QLabel*>())
        if (label->isVisibleTo(&widget)) found << label->text();
    for (const QAbstractButton* button : widget.findChildren<QAbstractButton*>())
        if (button->isVisibleTo(&widget)) found << button->text();
    return found;
}

// Shows `content` in a small window of its own and saves it in both schemes.
void shoot(QWidget& content, const QString& name, int width = 560) {
    // The mode is set before the widget is shown and grabbed. The width is fixed before
    // adjustSize, so only the height follows the content, and the event loop then gets 150 ms to
    // lay out and paint.
    for (AppearanceMode mode : {AppearanceMode::light, AppearanceMode::dark}) {
        Appearance::shared().setMode(mode);
        content.setAutoFillBackground(true);
        content.setFixedWidth(width);
        content.show();
        content.adjustSize();
        spinEventLoop(150);
        const QString scheme = mode == AppearanceMode::light ? "light" : "dark";
        // Each call leaves two pictures: "phone-rows-empty" gives phone-rows-empty-light.png and
        // phone-rows-empty-dark.png. A failed save fails the test but does not stop it.
        EXPECT_TRUE(content.grab().save(screenshotFolder() + "/" + name + "-" + scheme + ".png"));
    }
    content.hide();
    // The appearance is shared by the whole process, so without this the next test would start in
    // dark, the last mode of the loop.
    Appearance::shared().setMode(AppearanceMode::system);
}

// A frame with the margins of a settings page around a view.
std::unique_ptr<QWidget> page(QWidget* view) {
    // Adding the view to the layout makes it a child of the frame, so the frame deletes it. The
    // tests create their views with new and never delete them; a view's pointer is good only as
    // long as its frame.
    auto frame = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(frame.get());
    layout->setContentsMargins(20, 16, 20, 16);
    layout->addWidget(view);
    return frame;
}

// Qt needs an application object before the first widget is made, so the fixture's constructor
// asks for it ahead of each test body.
class Screens : public ::testing::Test {
protected:
    Screens() { testing::testApplication(); }
};

TEST_F(Screens, PhoneRowsInEachState) {
    // The view is given this fixed time instead of reading a clock, so the time left is the same
    // in each run: the paired case ends 754 s later, 12 min 34 s, which the row shows as 13
    // minutes.
    const Clock::TimePoint now = Clock::TimePoint{} + 1'800'000'000s;
    const PairedPhone pixel{"aaaaaaaaaaaaaaaa", "Pixel 8"};
    const PairedPhone old{"bbbbbbbbbbbbbbbb", "旧手机"};
    struct Case {
        const char* name;
        PhoneMicRows::State state;
        QString expected;
    };
    // The states are filled in by position, so a member added in the middle of PhoneMicRows::State
    // shifts the values after it in each row here. Members left as {} are empty.
    const Case cases[] = {
        {"phone-rows-empty", {}, "还没有配对的 iPhone"},
        {"phone-rows-pairing", {{}, {}, {}, true, {}, false, {}}, "正在用这台电脑的扬声器播放配对声音…"},
        {"phone-rows-asking", {{pixel}, {}, {}, true, "Pixel 8", true, {}}, "「Pixel 8」想用作这台电脑的麦克风"},
        {"phone-rows-paired", {{pixel, old}, pixel.id, now + 754s, false, {}, false, {}}, "待命中 · 还剩 13 分钟"},
        {"phone-rows-problem",
         {{pixel}, {}, {}, false, {}, false, "没有手机来配对。确认手机上的Corvane正在「与 Mac 配对」，并放在这台电脑旁边。"},
         "未待命 · 这时用这台电脑的麦克风（在手机「Mac」页点开始待命）"},
    };
    for (const Case& c : cases) {
        // The state is read through a callback that refers to `c`, which outlives the frame and
        // its view. Actions go nowhere, since only the drawing is tested.
        auto* rows = new PhoneMicRowsView([&] { return c.state; }, [](PhoneMicRows::Action, const std::optional<std::string>&) {}, now);
        auto frame = page(rows);
        shoot(*frame, c.name);
        EXPECT_TRUE(texts(*frame).contains(c.expected)) << c.name << ": " << texts(*frame).join(" | ").toStdString();
    }
}

TEST_F(Screens, VoicePrintSectionInEachState) {
    using testing::profile;
    // Each case changes a new source through `setUp` before the section is built on it, so no
    // state leaks from one case to the next, and names one text that must then be visible.
    struct Case {
        const char* name;
        std::function<void(testing::FakeVoicePrintSource&)> setUp;
        QString expected;
    };
    const Case cases[] = {
        {"voice-section-hint", [](auto& s) { s.installed = false; }, "开启时会下载声纹模型（141.6 MB），只需一次，之后完全在本机运行。"},
        {"voice-section-download",
         [](auto& s) {
             s.installed = false;
             s.on = true;
             // The fraction is shown as a whole percentage: 0.42 becomes the expected "42%".
             s.download = ModelManager::Progress{0.42, "下载声纹模型"};
         },
         "42%"},
        {"voice-section-failure",
         [](auto& s) {
             s.installed = false;
             s.on = true;
             s.failure = DownloadFailure(std::make_exception_ptr(std::runtime_error("x")));
             // The message is replaced after construction so that the picture shows a realistic
             // text rather than whatever is derived from the exception "x".
             s.failure->message = "网络连接中断，稍后重试。";
         },
         "声纹模型没有下载完"},
        {"voice-section-installed",
         [](auto& s) {
             // The current device is the phone, which has no print among the two profiles below.
             // Its row therefore shows the learning state with 0 of 5, beside the rows of the
             // enrolled microphones.
             s.current = EnrollTarget{EnrollTarget::phoneUID, "Pixel 8", AudioDevices::Kind::phoneApp};
             s.profiles = {profile("builtin", "内置麦克风", std::nullopt, 200), profile("usb", "USB 麦克风", true, 100)};
             VoiceIsolation::Decision decision;
             decision.stage = VoiceIsolation::Decision::Stage::extracted;
             decision.otherSeconds = 3.2f;
             s.decision = decision;
         },
         "当前输入设备 · 正在学习（0/5），正常听写即可"},
        {"voice-section-on",
         [](auto& s) {
             s.on = true;
             // The device's uid is the same as the profile's, so a single row carries both the
             // enrolment date and the note that this is the current input.
             s.current = EnrollTarget{"builtin", "内置麦克风", AudioDevices::Kind::builtIn};
             s.profiles = {profile("builtin", "内置麦克风", std::nullopt, 200)};
         },
         "2026年12月1日 录入 · 当前输入设备"},
    };
    for (const Case& c : cases) {
        // Declared before the frame, so the source is still there when the frame deletes the
        // section that refers to it.
        testing::FakeVoicePrintSource source;
        c.setUp(source);
        auto* section = new OnlyMyVoiceSectionView(source);
        auto frame = page(section);
        // The section's requests for the folder's size wait in `measuring` until the test answers
        // them, here with 52,300,000 bytes, so the picture never depends on real files. With no
        // request waiting, the loop does nothing.
        for (auto& measure : source.measuring) measure(52'300'000);
        shoot(*frame, c.name);
        EXPECT_TRUE(texts(*frame).contains(c.expected)) << c.name << ": " << texts(*frame).join(" | ").toStdString();
    }
}

// The section's rows change while its question is open (here: the folder's size arrives); the
// question stays one box.
TEST_F(Screens, AChangeWhileTheQuestionIsOpenOpensNoSecondBox) {
    testing::FakeVoicePrintSource source;
    source.installed = true;
    auto* section = new OnlyMyVoiceSectionView(source);
    auto frame = page(section);
    frame->show();
    // Counts only message boxes that are on screen; a closed box that Qt has not deleted yet is
    // still a top-level widget and must not count.
    const auto openBoxes = [] {
        int count = 0;
        for (QWidget* window : QApplication::topLevelWidgets())
            count += qobject_cast<QMessageBox*>(window) && window->isVisible();
        return count;
    };
    int boxesSeen = 0;
    // Both timers are set up before the question opens, so they fire from the event loop that runs
    // while it is open. The outer one delivers the folder's size; the inner one counts the boxes
    // afterwards.
    QTimer::singleShot(0, [&] {
        // Queued first: with a second box, the change below returns only once that box is closed.
        QTimer::singleShot(0, [&] {
            boxesSeen = openBoxes();
            // Rejects each visible box, not just the first, so that a run with two boxes fails on
            // the count instead of hanging in a box nobody closes.
            for (QWidget* window : QApplication::topLevelWidgets())
                if (auto* box = qobject_cast<QMessageBox*>(window); box && box->isVisible()) box->reject();
        });
        for (auto& measure : source.measuring) measure(52'300'000);
    });
    // `rows` is the test's own list, and `model` points into it. It stays valid while the section
    // rebuilds its rows during the question.
    const auto rows = section->model().rows();
    const auto model = std::ranges::find_if(rows, [](const auto& row) { return row.kind == VoicePrintSection::Row::Kind::model; });
    ASSERT_NE(model, rows.end());
    section->model().perform(*model, VoicePrintSection::Action::deleteModels);
    // Lets timers still queued run before the count is checked, in case perform came back without
    // running them.
    testing::spinEventLoop(50);
    EXPECT_EQ(boxesSeen, 1);
    EXPECT_FALSE(section->model().confirmation()) << "dismissed";
}

TEST_F(Screens, EnrolmentSheetInEachState) {
    testing::FakeAudioHardware hardware;
    testing::FakeAudioInput input{hardware};
    // This executor is never run here: the target is the phone, so the takes are driven by calling
    // the fake services directly.
    testing::ManualExecutor mainThread;
    testing::VirtualClock clock;
    const EnrollTarget phone{EnrollTarget::phoneUID, "Pixel 8", AudioDevices::Kind::phoneApp};
    struct Case {
        const char* name;
        std::function<void(VoiceEnrollment&, testing::FakeEnrollmentServices&)> steps;
        QString expected;
    };
    // One take is a press to start, the phone's audio, a press to stop and the phone's completion,
    // in that order. Stopping short of the last steps leaves the sheet in a state between, which
    // the cases below use.
    auto takes = [](VoiceEnrollment& e, testing::FakeEnrollmentServices& s, int count) {
        for (int i = 0; i < count; ++i) {
            e.main();
            s.phoneAudio(std::vector<float>(30000, 0.1f));
            e.main();
            s.phoneCompletion();
        }
    };
    const Case cases[] = {
        {"enrol-first", [](auto&, auto&) {}, QString::fromStdString(VoiceEnrollment::sentences[0])},
        {"enrol-recording",
         [&](auto& e, auto& s) {
             // Two whole takes and the first press of a third: the sheet is left listening.
             takes(e, s, 2);
             e.main();
         },
         "正在听…"},
        {"enrol-too-short",
         [](auto& e, auto& s) {
             // The same presses as a normal take but with no audio between them, so the completion
             // finds too little sound and the sheet asks for the sentence again.
             e.main();
             e.main();
             s.phoneCompletion();
         },
         "没有录到足够的声音，请再念一次"},
        {"enrol-saving", [&](auto& e, auto& s) { takes(e, s, 5); }, "正在生成声纹…"},
    };
    for (const Case& c : cases) {
        // The services are shared, so the test can go on feeding audio after the enrolment has
        // taken them. They are made ready before the enrolment is built on them.
        auto services = std::make_shared<testing::FakeEnrollmentServices>();
        services->ready = true;
        auto recorder = std::make_shared<AudioRecorder>(hardware, input, mainThread, clock);
        VoiceEnrollmentSheet sheet(std::make_unique<VoiceEnrollment>(services, recorder, phone));
        c.steps(sheet.enrollment(), *services);
        shoot(sheet, c.name, 520);
        EXPECT_TRUE(texts(sheet).contains(c.expected)) << c.name << ": " << texts(sheet).join(" | ").toStdString();
    }
}

// The section over the application model with an audio server that takes 2 s to list its devices: the
// section never waits for it, shows the microphone once the list is in, and lists again only when the
// settings change, not per row or per redraw.
TEST_F(Screens, TheVoicePrintSectionListsTheMicrophonesOffTheGUIThreadOncePerChange) {
    testing::AppModelHarness home;
    AppModel& model = home.start();
    // The isolation models and the voice-activity model on disk, so that the section shows its rows.
    const std::filesystem::path isolation = model.models().isolationDir();
    std::filesystem::create_directories(isolation);
    // One byte per file is enough, as this test never loads a model; the files only have to be
    // there.
    for (const auto& file : IsolationManifest::current().files) Files::writeAtomically(isolation / file.name, "x");
    Files::writeAtomically(isolation / ".complete", "");
    Files::writeAtomically(model.models().vadModel(), "x");
    testing::FakeAudioHardware audio;
    AudioDeviceRecord microphone;
    microphone.id = 1;
    microphone.uid = "alsa_input.usb-studio";
    microphone.name = "Studio USB";
    microphone.channels = 1;
    microphone.bus = "usb";
    // Copied from the microphone and then given its own id, uid, name and bus; the single channel
    // is kept. The bus is what makes it a Bluetooth device.
    AudioDeviceRecord buds = microphone;
    buds.id = 2;
    buds.uid = "bluez_input.buds";
    buds.name = "Buds";
    buds.bus = "bluetooth";
    audio.setDevices(AudioDirection::input, {microphone, buds});
    audio.setDefault(AudioDirection::input, microphone.uid);
    audio.answerAfter(2s);
    // A voice print of the headset: its row shows the kind of its device.
    VoiceProfile print = VoiceProfile::make(std::vector<float>(VoiceProfile::embeddingSize, 0.07f),
                                            std::vector<float>(VoiceProfile::embeddingSize, 0.07f), 12);
    // The uid ties the print to the headset. The print is given only a uid and a name, so the
    // emoji in `budsTitle` can be right only once the device list has come in.
    print.deviceUID = buds.uid;
    print.deviceName = buds.name;
    print.save(model.models().voiceProfileURL(buds.uid));
    // The print was saved straight to disk, so the model has to read the folder again before the
    // section can show it.
    model.reloadVoiceProfiles();
    ASSERT_EQ(model.voiceProfiles().size(), 1u);
    const QString budsTitle = QString::fromStdString(std::string(AudioDevices::emoji(AudioDevices::Kind::bluetooth)) + " Buds");
    // Waits up to 20 s, ten times the server's delay. The harness's main executor runs nothing by
    // itself, so it is emptied at each check; without that, answers posted to it would never reach
    // the section.
    const auto spinUntil = [&](const std::function<bool()>& done) {
        return testing::spinEventLoopUntil([&] {
            home.main.runUntilIdle();
            return done();
        }, 20'000);
    };
    const auto showsMicrophone = [](QWidget& view) {
        return std::ranges::any_of(texts(view), [](const QString& text) { return text.contains("Studio USB"); });
    };

    // Starts before the source and the view are built, so a wait for the audio server in their
    // constructors would count too, and lasts until the end of the test.
    testing::EventLoopWatch watch("the section lists the microphones");
    AppVoicePrintSource source(model, audio, home.main);
    auto* view = new OnlyMyVoiceSectionView(source);
    followModel(*view, source, model);
    int answers = 0;
    // Wraps the handler already in place, so this must come after the view is connected. The
    // capture copies the old handler before the assignment replaces it; without calling it, the
    // list would arrive but the section would not redraw.
    source.onDevices = [&answers, redraw = source.onDevices] {
        ++answers;
        redraw();
    };
    auto frame = page(view);
    frame->setFixedWidth(560);
    frame->show();
    ASSERT_TRUE(spinUntil([&] { return showsMicrophone(*view); }));
    EXPECT_EQ(answers, 1);
    EXPECT_TRUE(texts(*view).contains(budsTitle)) << texts(*view).join(" | ").toStdString();
    // Later checks compare with this count rather than a fixed number, so they measure only the
    // listings that redraws or the settings change add.
    const int listings = audio.inputListings();
    for (int redraw = 0; redraw < 5; ++redraw) view->refresh();
    // A change in the model that is not a settings change: it may redraw the section but must not
    // list the devices again.
    model.setLastIsolation(VoiceIsolation::Decision{});
    spinEventLoop(100);
    EXPECT_EQ(audio.inputListings(), listings) << "redraws use the list they have";
    EXPECT_TRUE(frame->grab().save(screenshotFolder() + "/voice-print-section-listed.png"));

    home.edit([](TarvishSettings& settings) { settings.microphoneUID = "alsa_input.usb-studio"; });
    // The listing and its answer are waited for separately: the audio side counts the first, while
    // `answers` goes up only when the result has come back to the source.
    ASSERT_TRUE(spinUntil([&] { return audio.inputListings() > listings; }));
    // The list read for the change is in before the executor it answers on goes.
    ASSERT_TRUE(spinUntil([&] { return answers == 2; }));
    EXPECT_TRUE(spinUntil([&] { return showsMicrophone(*view); })) << texts(*view).join(" | ").toStdString();
}

// The sheet over the application's services with an audio server that takes 2 s to list its inputs:
// asking for a take never holds the GUI thread, the sheet says it is looking for the device meanwhile,
// and the take starts once the list is in.
TEST_F(Screens, TheEnrolmentSheetLooksForItsDeviceOffTheGUIThread) {
    testing::AppModelHarness home;
    AppModel& model = home.start();
    testing::FakeAudioHardware audio;
    testing::FakeAudioInput input{audio};
    AudioDeviceRecord microphone;
    microphone.id = 1;
    microphone.uid = "alsa_input.usb-studio";
    microphone.name = "Studio USB";
    microphone.channels = 1;
    microphone.sampleRate = 48000;
    microphone.bus = "usb";
    audio.setDevices(AudioDirection::input, {microphone});
    audio.answerAfter(2s);
    // The target has the uid of the listed device, which is how the check can find it. Its label
    // also goes into the text expected below.
    const EnrollTarget target{microphone.uid, microphone.name, AudioDevices::Kind::other};
    auto recorder = std::make_shared<AudioRecorder>(audio, input, home.main, home.clock);
    VoiceEnrollmentSheet sheet(std::make_unique<VoiceEnrollment>(
        std::make_shared<AppEnrollmentServices>(model, audio, home.main), recorder, target));
    VoiceEnrollment& enrollment = sheet.enrollment();
    const QString looking = QString::fromStdString(L10n::tr("正在确认「%@」已连接…", target.label()));

    testing::EventLoopWatch watch("asking for a take");
    // This call must return at once although the server needs 2 s; the check it starts is visible
    // only as checkingDevice, with the button disabled.
    enrollment.main();
    EXPECT_TRUE(enrollment.checkingDevice());
    EXPECT_FALSE(enrollment.mainEnabled()) << "a second press must not ask again";
    // The two pictures take about 300 ms of the 2 s, and home.main is not emptied meanwhile, so
    // the sheet is still looking for its device when the texts are read.
    shoot(sheet, "enrol-looking-for-device", 520);
    EXPECT_TRUE(texts(sheet).contains(looking)) << texts(sheet).join(" | ").toStdString();
    // The delay may be dropped only after the listing has been counted, or the check would no
    // longer be slow. It must be dropped before home.main runs, since the recording then opens the
    // device on this thread and would hold it for 2 s.
    ASSERT_TRUE(testing::spinEventLoopUntil([&] { return audio.inputListings() > 0; }, 20'000));
    audio.answerAfter(0ms); // the recording itself opens the device at once
    ASSERT_TRUE(testing::spinEventLoopUntil([&] {
        home.main.runUntilIdle();
        return enrollment.recording();
    }, 20'000));
    EXPECT_FALSE(enrollment.checkingDevice());
    EXPECT_FALSE(enrollment.error()) << *enrollment.error();
    // Ends the running take while the sheet, the recorder and the fake input are all still there.
    enrollment.cancel();
}

} // namespace
} // namespace tarvish
