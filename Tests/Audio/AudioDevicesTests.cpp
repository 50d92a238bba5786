/*
 * Checks how device records from the audio server are sorted into kinds, listed as inputs, looked
 * up by UID and asked whether another app is recording. The calls take the hardware as an argument
 * and keep nothing between them here, so a test changes the fake's devices, default or streams and
 * asks again. The fixture's device list mixes usable inputs with ones that must be left out.
 * Lookups of a UID that is not found go on to the default input, which is why the default is a
 * Bluetooth device, easy to tell from the rest.
 */
#include "TarvishCore/Audio/AudioDevices.h"

#include "Support/FakeAudioHardware.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace tarvish {
namespace {

using AudioDevices::Kind;
using testing::FakeAudioHardware;

// The defaults, USB with no port type, give Kind::other, and one channel makes the device usable.
// Records for outputs are built with it too, since the direction comes from the list they are put
// in and not from the record.
AudioDeviceRecord input(std::uint32_t id, std::string uid, std::string name, std::string bus = "usb",
                        std::string portType = "") {
    AudioDeviceRecord device;
    device.id = id;
    device.uid = std::move(uid);
    device.name = std::move(name);
    device.channels = 1;
    device.sampleRate = 48000;
    device.bus = std::move(bus);
    device.portType = std::move(portType);
    return device;
}

AudioDeviceRecord monitor(std::uint32_t id, std::string uid) {
    auto device = input(id, std::move(uid), "Monitor of Speakers", "pci");
    device.monitor = true;
    return device;
}

// Of the six inputs only 2, 3 and 6 are usable: 1 is a monitor, 4 has an empty name and 5 has no
// channels. The default, 3, is the only Bluetooth one, so an answer of Bluetooth shows that the
// default was used.
class AudioDevicesTest : public ::testing::Test {
protected:
    AudioDevicesTest() {
        auto unnamed = input(4, "alsa_input.nameless", "");
        auto silent = input(5, "alsa_input.no-channels", "No Channels");
        silent.channels = 0;
        hardware.setDevices(AudioDirection::input, {monitor(1, "alsa_output.pci.analog-stereo.monitor"),
                                                    input(2, "alsa_input.pci.analog-stereo", "Built-in Audio", "pci", "mic"),
                                                    input(3, "bluez_input.headset", "Headset", "bluetooth"),
                                                    unnamed, silent, input(6, "alsa_input.usb-mic", "USB Mic")});
        hardware.setDefault(AudioDirection::input, "bluez_input.headset");
    }
    FakeAudioHardware hardware;
};

TEST(AudioDeviceKind, FollowsHowTheServerSaysTheDeviceIsAttached) {
    // The three strings are what the kind is worked out from; the other fields of the record keep
    // their initial values.
    struct Case {
        std::string bus, formFactor, portType;
        Kind expected;
    };
    const std::vector<Case> cases = {
        {"pci", "", "speaker", Kind::builtIn},
        {"pci", "", "headphones", Kind::builtIn},
        {"platform", "", "mic", Kind::builtIn},
        {"usb", "internal", "", Kind::builtIn},
        // A graphics card's outputs to a monitor, however the card is attached or describes itself.
        {"pci", "", "hdmi", Kind::other},
        {"pci", "internal", "displayport", Kind::other},
        // A capture card's input, and a sound card that does not say where its port leads.
        {"pci", "", "line", Kind::other},
        {"pci", "", "", Kind::other},
        {"bluetooth", "headset", "headset", Kind::bluetooth},
        {"usb", "webcam", "mic", Kind::other},
        {"usb", "", "", Kind::other},
        {"", "", "", Kind::other}, // virtual devices (null, pipe, filters) report no bus
    };
    for (const auto& test : cases) {
        AudioDeviceRecord device;
        device.bus = test.bus;
        device.formFactor = test.formFactor;
        device.portType = test.portType;
        // For pci the port type decides: "speaker" is built in, "line" or none is not. An
        // "internal" form factor makes even a USB device built in, but a display port overrules
        // it, as the pci/internal/displayport case shows.
        EXPECT_EQ(AudioDevices::kind(device), test.expected) << test.bus << "/" << test.formFactor << "/" << test.portType;
    }
}

TEST(AudioDeviceKind, ReadsAndWritesItsCaseNames) {
    for (Kind kind : {Kind::builtIn, Kind::continuity, Kind::bluetooth, Kind::phoneApp, Kind::other})
        EXPECT_EQ(AudioDevices::kindFromString(AudioDevices::toString(kind)), kind);
    EXPECT_EQ(AudioDevices::kindFromString("phoneApp"), Kind::phoneApp);
    // Names must match exactly; a part of one with other capitals gives no kind, not Kind::other.
    EXPECT_EQ(AudioDevices::kindFromString("Phone"), std::nullopt);
    EXPECT_EQ(AudioDevices::emoji(Kind::bluetooth), "\U0001F3A7");
    // The trailing U+FE0F is the Unicode variation selector that asks for the emoji form. It is
    // part of the string, so the comparison fails without it.
    EXPECT_EQ(AudioDevices::emoji(Kind::other), "\U0001F399\uFE0F");
}

TEST(AudioDevice, EqualityCoversEveryFieldButIdentityIsTheUID) {
    AudioDevices::Device first{"uid-1", "Mic", Kind::other};
    AudioDevices::Device renamed{"uid-1", "Renamed Mic", Kind::other};
    EXPECT_NE(first, renamed);
    EXPECT_EQ(first.id(), renamed.id());
    EXPECT_FALSE(first.continuity());
    // The extra parentheses keep the commas inside the braces from being read as separators of
    // macro arguments.
    EXPECT_TRUE((AudioDevices::Device{"phone", "Phone", Kind::continuity}.continuity()));
}

TEST_F(AudioDevicesTest, InputsLeaveOutMonitorsAndDevicesThatCannotBeDescribed) {
    // The order is that of the hardware's list, and the comparison depends on it.
    const std::vector<AudioDevices::Device> expected = {
        {"alsa_input.pci.analog-stereo", "Built-in Audio", Kind::builtIn},
        {"bluez_input.headset", "Headset", Kind::bluetooth},
        {"alsa_input.usb-mic", "USB Mic", Kind::other},
    };
    EXPECT_EQ(AudioDevices::inputs(hardware), expected);
    EXPECT_EQ(AudioDevices::builtInInputUID(hardware), "alsa_input.pci.analog-stereo");
}

TEST_F(AudioDevicesTest, ResolveFallsBackToTheDefaultInput) {
    EXPECT_EQ(AudioDevices::resolve(hardware, "alsa_input.usb-mic")->name, "USB Mic");
    // A UID that is not found is no error: the result is the default headset.
    EXPECT_EQ(AudioDevices::resolve(hardware, "alsa_input.unplugged")->uid, "bluez_input.headset");
    EXPECT_EQ(AudioDevices::resolve(hardware, std::nullopt)->kind, Kind::bluetooth);

    // Without a microphone the server makes an output's monitor the default: no input then.
    hardware.setDefault(AudioDirection::input, "alsa_output.pci.analog-stereo.monitor");
    EXPECT_EQ(AudioDevices::resolve(hardware, std::nullopt), std::nullopt);
    // A monitor is refused as the default but accepted when asked for by its UID, so the filter
    // applies only to the fallback.
    EXPECT_EQ(AudioDevices::resolve(hardware, "alsa_output.pci.analog-stereo.monitor")->name, "Monitor of Speakers");

    hardware.setDefault(AudioDirection::input, "alsa_input.nameless"); // a default without a name
    EXPECT_EQ(AudioDevices::resolve(hardware, std::nullopt), std::nullopt);
    // With neither the chosen device nor a default there is nothing left to fall back to.
    hardware.setDefault(AudioDirection::input, std::nullopt);
    EXPECT_EQ(AudioDevices::resolve(hardware, "alsa_input.unplugged"), std::nullopt);
}

TEST_F(AudioDevicesTest, DeviceIDMatchesTheUIDExactlyMonitorsIncluded) {
    EXPECT_EQ(AudioDevices::deviceID(hardware, "alsa_output.pci.analog-stereo.monitor"), 1u);
    EXPECT_EQ(AudioDevices::deviceID(hardware, "alsa_input.usb-mic"), 6u);
    // The start of a UID is not enough, although just one device's UID begins this way.
    EXPECT_EQ(AudioDevices::deviceID(hardware, "alsa_input.usb"), std::nullopt);
}

TEST_F(AudioDevicesTest, QuestionsAboutAnInputAnswerForTheDefaultWhenItIsNotFound) {
    // The unplugged UID falls back to the default headset, so the answer is true for a device that
    // is not there.
    EXPECT_TRUE(AudioDevices::isBluetoothInput(hardware, "alsa_input.unplugged"));
    EXPECT_FALSE(AudioDevices::isBluetoothInput(hardware, "alsa_input.usb-mic"));
    // Device 3 is the default headset, so the question without a UID sees it running while the USB
    // microphone stays idle.
    hardware.change(AudioDirection::input, 3, [](auto& device) { device.running = true; });
    EXPECT_TRUE(AudioDevices::inputInUseElsewhere(hardware, std::nullopt));
    EXPECT_FALSE(AudioDevices::inputInUseElsewhere(hardware, "alsa_input.usb-mic"));
    hardware.setDefault(AudioDirection::input, std::nullopt);
    // Without a default the answer is a plain false, not an error.
    EXPECT_FALSE(AudioDevices::isBluetoothInput(hardware, std::nullopt));
    EXPECT_FALSE(AudioDevices::inputInUseElsewhere(hardware, std::nullopt));
}

TEST_F(AudioDevicesTest, BuiltInDevicesAreAbsentOnMachinesWithoutThem) {
    hardware.setDevices(AudioDirection::input, {input(6, "alsa_input.usb-mic", "USB Mic")});
    EXPECT_EQ(AudioDevices::builtInInputUID(hardware), std::nullopt);

    // The graphics card's HDMI output comes first and has channels, as on most machines with a monitor.
    auto hdmi = input(10, "alsa_output.pci-0000_01_00.1.hdmi-stereo", "HDMI", "pci", "hdmi");
    // Two channels make the HDMI output usable, so only its port type can rule it out.
    hdmi.channels = 2;
    auto mute = input(12, "alsa_output.pci.analog-surround", "No Channels", "pci", "speaker");
    mute.channels = 0;
    auto speakers = input(11, "alsa_output.pci.analog-stereo", "Speakers", "pci", "speaker");
    // The speakers come last on purpose of the check: the three before them fail for different
    // reasons, the DAC by its bus, HDMI by its port and the surround output by its zero channels.
    // Taking the first pci device would give the wrong UID.
    hardware.setDevices(AudioDirection::output, {input(9, "alsa_output.usb-dac", "DAC"), hdmi, mute, speakers});
    EXPECT_EQ(AudioDevices::builtInOutputUID(hardware), "alsa_output.pci.analog-stereo");
    hardware.setDevices(AudioDirection::output, {input(9, "alsa_output.usb-dac", "DAC")});
    EXPECT_EQ(AudioDevices::builtInOutputUID(hardware), std::nullopt);
}

TEST_F(AudioDevicesTest, OtherAppRecordingSkipsThisProductAndIdleOrInternalStreams) {
    // The real process number is needed, as streams of the calling process are skipped by number
    // even when they carry no application name.
    const std::int32_t own = ::getpid();
    using Recording = AudioDevices::Recording;
    // A stream is given as process number, application, whether it is running and, where present,
    // whether it records an output.
    struct Case {
        std::vector<CaptureStreamRecord> streams;
        Recording expected;
    };
    const std::vector<Case> cases = {
        {{}, {false, std::nullopt}},
        {{{own, "app.corvane.Corvane", true}}, {false, std::nullopt}},
        {{{own + 1, "app.corvane.Corvane", true}, {own + 2, "app.tarvish.Tarvish", true}}, {false, std::nullopt}},
        {{{std::nullopt, "", true}}, {false, std::nullopt}}, // the server's own loopback
        {{{4242, "org.example.Call", false}}, {false, std::nullopt}}, // paused
        {{{4242, "", true}}, {true, "pid 4242"}},
        {{{own, "", true}, {4242, "org.example.Call", true}}, {true, "org.example.Call"}},
        {{{4243, "org.example.LevelMeter", true, true}}, {false, std::nullopt}}, // records an output
    };
    for (const auto& test : cases) {
        // Streams of other processes are skipped when they carry one of the two application names
        // above. A skipped stream does not end the search: with {own, ""} first, the call in 4242
        // is still found. A stream without an application name is reported by number, as "pid
        // 4242".
        hardware.setCaptureStreams(test.streams);
        EXPECT_EQ(AudioDevices::otherAppRecording(hardware, std::nullopt), test.expected);
    }
}

TEST_F(AudioDevicesTest, OtherAppRecordingFallsBackToTheInputsStateWithoutAStreamList) {
    // No list differs from an empty one: an empty list means nobody records, while nullopt sends
    // the question to the running flag of the input. That flag cannot say who records, so the name
    // stays empty.
    hardware.setCaptureStreams(std::nullopt);
    EXPECT_EQ(AudioDevices::otherAppRecording(hardware, "alsa_input.usb-mic"), (AudioDevices::Recording{false, {}}));
    hardware.change(AudioDirection::input, 6, [](auto& device) { device.running = true; });
    EXPECT_EQ(AudioDevices::otherAppRecording(hardware, "alsa_input.usb-mic"), (AudioDevices::Recording{true, {}}));
}

} // namespace
} // namespace tarvish
