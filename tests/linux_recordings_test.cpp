// The readers of Linux recordings: what `libinput record` and `evemu-record`
// wrote in the virtual machine while quillo-pen drew on its own tablet and
// touchscreen replays to the strokes drawn; a Wacom tablet's ranges map as
// libinput maps them; bad recordings are refused with their line.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "formats/evemu_reader.h"
#include "formats/formats.h"
#include "formats/libinput_recording_reader.h"
#include "formats/pointer_events_reader.h"

namespace {

using namespace quillo::pen;
using quillo::PenState;

std::string fixture(const std::string& name) {
    return std::string(QUILLO_LINUX_FIXTURES) + "/" + name;
}

std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The area the machine's devices spanned: one screen of 1280 x 800.
ReadOptions machineScreen() {
    ReadOptions options;
    options.area = Area{"screen 0", {{0, 0, 1280, 800}}};
    return options;
}

ReadResult readFile(FormatReader read, const std::string& name, const ReadOptions& options) {
    std::ifstream in(fixture(name), std::ios::binary);
    return read(in, name, options);
}

ReadResult readText(FormatReader read, const std::string& text, const std::string& name) {
    std::istringstream in(text);
    return read(in, name, {});
}

// The strokes quillo-pen drew while the recorders listened.
const ReadResult& drawn() {
    static const ReadResult read = readFile(readPointerEvents, "drawn.jsonl", machineScreen());
    return read;
}

// Pen samples alike within the devices' steps: a pixel, one of 1024 of
// pressure, a degree of tilt (57 units a radian) and of rotation; the same
// buttons and tool. Times are the kernel's, so only their order is kept.
void expectPenAsDrawn(const PenSequence& replayed) {
    const PenSequence& expected = drawn().samples;
    ASSERT_EQ(replayed.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("pen sample " + std::to_string(i));
        const PenState& e = expected[i].state;
        const PenState& r = replayed[i].state;
        EXPECT_NEAR(r.X, e.X, 1);
        EXPECT_NEAR(r.Y, e.Y, 1);
        EXPECT_NEAR(r.Pressure, e.Pressure, 1);
        EXPECT_NEAR(r.TiltX, e.TiltX, 1);
        EXPECT_NEAR(r.TiltY, e.TiltY, 1);
        EXPECT_NEAR(r.Rotation, e.Rotation, 1);
        EXPECT_EQ(r.Barrel, e.Barrel);
        EXPECT_EQ(r.InRange, e.InRange);
        // Out of range, the tool's end tells nothing.
        if (e.InRange) {
            EXPECT_EQ(r.Eraser, e.Eraser);
        }
        if (i > 0) {
            EXPECT_GE(replayed[i].tNs, replayed[i - 1].tNs);
        }
    }
}

void expectTouchAsDrawn(const TouchSequence& replayed) {
    const TouchSequence& expected = drawn().touch;
    ASSERT_EQ(replayed.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("touch sample " + std::to_string(i));
        const TouchSample::Contact& e = expected[i].contact;
        const TouchSample::Contact& r = replayed[i].contact;
        EXPECT_EQ(r.Id, e.Id);
        EXPECT_EQ(replayed[i].ends, expected[i].ends);
        EXPECT_NEAR(r.X, e.X, 1);
        EXPECT_NEAR(r.Y, e.Y, 1);
        EXPECT_NEAR(r.Width, e.Width, 1);
        EXPECT_NEAR(r.Height, e.Height, 1);
        if (!replayed[i].ends) {
            EXPECT_NEAR(r.Pressure, e.Pressure, 1);
        }
    }
}

TEST(LinuxRecordings, DrawnStrokesHoldEverythingTheRecordingsShouldCarry) {
    const ReadResult& d = drawn();
    ASSERT_FALSE(d.error) << d.error.Text();
    bool barrel = false, eraser = false, tilted = false, turned = false;
    for (const PenSample& s : d.samples) {
        barrel |= s.state.Barrel && s.state.Pressure > 0;
        eraser |= s.state.Eraser && s.state.Pressure > 0;
        tilted |= s.state.TiltX != 0 && s.state.TiltY != 0;
        turned |= s.state.Rotation != 0;
    }
    EXPECT_TRUE(barrel && eraser && tilted && turned);
    EXPECT_EQ(tally(d.touch).atOnce, 2u);
}

TEST(LinuxRecordings, LibinputRecordingOfBothDevicesReplaysThePenAndTheFingers) {
    const ReadResult read = readFile(readLibinputRecording, "recording.yml", machineScreen());
    ASSERT_FALSE(read.error) << read.error.Text();
    expectPenAsDrawn(read.samples);
    expectTouchAsDrawn(read.touch);
    // Pen and fingers share the recording's clock: the pinch follows the
    // strokes as it was drawn.
    ASSERT_FALSE(read.touch.empty());
    EXPECT_GT(read.touch.front().tNs, read.samples.back().tNs);
    EXPECT_NEAR(static_cast<double>(read.touch.front().tNs - read.samples.front().tNs),
                static_cast<double>(drawn().touch.front().tNs - drawn().samples.front().tNs), 30e6);
    ASSERT_EQ(read.sources.size(), 2u);
    EXPECT_EQ(read.sources[0].rfind("pen: device 0 \"quillo pen\"", 0), 0u) << read.sources[0];
    EXPECT_EQ(read.sources[1].rfind("fingers: device 1 \"quillo touchscreen\"", 0), 0u)
        << read.sources[1];
    // The touchscreen's single-touch axes restate its slots.
    EXPECT_GT(read.skipped.unplayedEvents, 0u);
    EXPECT_EQ(read.skipped.otherDevices, 0u);
}

TEST(LinuxRecordings, EvemuRecordingsOfEachDeviceReplayTheirPart) {
    const ReadResult tablet = readFile(readEvemu, "tablet.evemu", machineScreen());
    ASSERT_FALSE(tablet.error) << tablet.error.Text();
    expectPenAsDrawn(tablet.samples);
    EXPECT_TRUE(tablet.touch.empty());
    const ReadResult screen = readFile(readEvemu, "touchscreen.evemu", machineScreen());
    ASSERT_FALSE(screen.error) << screen.error.Text();
    EXPECT_TRUE(screen.samples.empty());
    expectTouchAsDrawn(screen.touch);
}

TEST(LinuxRecordings, TheFormatIsToldByContentWhereTheNameDoesNot) {
    for (const auto& [file, format] :
         {std::pair{"recording.yml", "libinput"}, std::pair{"intuos-pro-m.yml", "libinput"},
          std::pair{"tablet.evemu", "evemu"}, std::pair{"touchscreen.evemu", "evemu"}}) {
        SCOPED_TRACE(file);
        const std::string start = contents(fixture(file)).substr(0, formatSniffBytes);
        const FormatEntry* found = formatOfContent(start);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->name, format);
    }
    EXPECT_EQ(formatOfContent(contents(fixture("drawn.jsonl")).substr(0, formatSniffBytes)),
              nullptr);
    EXPECT_EQ(formatOfContent("# a note\nversion: 1\nkind: other\n"), nullptr);
    EXPECT_EQ(formatOfExtension(".YML")->name, "libinput");
    EXPECT_EQ(formatOfExtension(".evemu")->name, "evemu");
}

// A Wacom Intuos Pro M's pen, mapped onto a screen of 1920 x 1080 as libinput
// maps it; its touchpad is skipped.
TEST(LinuxRecordings, AWacomTabletMapsAsLibinputReadsItsAxes) {
    ReadOptions options;
    options.area = Area{"screen 0", {{0, 0, 1920, 1080}}};
    const ReadResult read = readFile(readLibinputRecording, "intuos-pro-m.yml", options);
    ASSERT_FALSE(read.error) << read.error.Text();
    ASSERT_EQ(read.samples.size(), 5u);
    const auto& s = read.samples;
    // X 22400 of 0..44800: 22400 × 1920 / 44801 pixels; Y 14800 of 0..29600.
    EXPECT_EQ(s[0].state.X, 959);
    EXPECT_EQ(s[0].state.Y, 539);
    EXPECT_EQ(s[0].state.Pressure, 0u);  // hovering: no BTN_TOUCH
    EXPECT_TRUE(s[0].state.InRange);
    // 57 units a radian: 57 is 57.3 degrees, -28 is -28.1.
    EXPECT_EQ(s[0].state.TiltX, 57);
    EXPECT_EQ(s[0].state.TiltY, -28);
    // ABS_Z -900..899 a whole turn, a quarter turn from the Art Pen's
    // neutral position: its minimum is 90 degrees, its middle 270.
    EXPECT_EQ(s[0].state.Rotation, 90u);
    EXPECT_EQ(s[1].tNs, 5'000'000);
    EXPECT_EQ(s[1].state.Pressure, 512u);  // 4096 of 8191
    EXPECT_EQ(s[2].state.X, 1439);
    EXPECT_EQ(s[2].state.Pressure, 1024u);
    EXPECT_EQ(s[2].state.Rotation, 270u);
    EXPECT_TRUE(s[2].state.Barrel);
    // BTN_STYLUS2 has nothing to play: the frame changes nothing; the lift
    // hovers, and the tool's key released leaves range.
    EXPECT_EQ(s[3].tNs, 20'000'000);
    EXPECT_EQ(s[3].state.Pressure, 0u);
    EXPECT_FALSE(s[3].state.Barrel);
    EXPECT_TRUE(s[3].state.InRange);
    EXPECT_FALSE(s[4].state.InRange);
    EXPECT_TRUE(read.touch.empty());
    EXPECT_EQ(read.skipped.otherDevices, 10u);  // the touchpad's events
    EXPECT_EQ(read.skipped.noChange, 1u);       // the SYN_REPORT of the BTN_STYLUS2 frame
    // ABS_DISTANCE, ABS_MISC, MSC_SERIAL, BTN_STYLUS2.
    EXPECT_EQ(read.skipped.unplayedEvents, 11u);
    ASSERT_EQ(read.sources.size(), 2u);
    EXPECT_EQ(read.sources[1],
              "skipped: device 1 \"Wacom Intuos Pro M Finger\" (/dev/input/event18), a "
              "touchpad: 10 events");
}

// Tilt as libinput reads it: by its resolution in units a radian where the
// range has 0 inside it, else its range onto -64..64 degrees.
TEST(LinuxRecordings, TiltIsInDegreesAsLibinputReadsIt) {
    const struct {
        int minimum, maximum, resolution, value, degrees;
    } cases[] = {
        {-64, 63, 57, 57, 57},  // 1 radian
        {-64, 63, 57, -28, -28},
        {-90, 90, 0, 45, 32},  // three quarters of the range
        {0, 127, 0, 127, 64},
        {0, 127, 57, 0, -64},  // a resolution, but no range either side of 0
    };
    for (const auto& c : cases) {
        const std::string range = std::to_string(c.minimum) + ", " + std::to_string(c.maximum);
        SCOPED_TRACE(range + " at " + std::to_string(c.resolution));
        const std::string text =
            "version: 1\nndevices: 1\ndevices:\n- node: /dev/input/event3\n"
            "  evdev:\n    name: Pen\n    codes:\n      1: [320]\n"
            "      3: [0, 1, 26]\n    absinfo:\n"
            "      0: [0, 999, 0, 0, 10]\n      1: [0, 999, 0, 0, 10]\n"
            "      26: [" +
            range + ", 0, 0, " + std::to_string(c.resolution) +
            "]\n  events:\n  - evdev:\n    - [0, 0, 1, 320, 1]\n"
            "    - [0, 0, 3, 26, " +
            std::to_string(c.value) + "]\n    - [0, 0, 0, 0, 0]\n";
        const ReadResult read = readText(readLibinputRecording, text, "tilt.yml");
        ASSERT_FALSE(read.error) << read.error.Text();
        ASSERT_EQ(read.samples.size(), 1u);
        EXPECT_EQ(read.samples[0].state.TiltX, c.degrees);
    }
}

// On the desktop the tablet spans the screens' bounding box; a place in a
// gap between screens moves to the nearest screen.
TEST(LinuxRecordings, OnTheDesktopATabletSpansEveryScreen) {
    ReadOptions options;
    options.area = Area{"the desktop", {{0, 0, 1920, 1080}, {1920, 0, 3200, 1024}}};
    const std::string text = R"(version: 1
ndevices: 1
devices:
- node: /dev/input/event3
  evdev:
    name: Pen
    codes:
      1: [320]
      3: [0, 1]
    absinfo:
      0: [0, 999, 0, 0, 10]
      1: [0, 999, 0, 0, 10]
  events:
  - evdev:
    - [0, 0, 3, 0, 600]
    - [0, 0, 3, 1, 500]
    - [0, 0, 1, 320, 1]
    - [0, 0, 0, 0, 0]
  - evdev:
    - [0, 10, 3, 0, 999]
    - [0, 10, 3, 1, 999]
    - [0, 10, 0, 0, 0]
)";
    std::istringstream in(text);
    const ReadResult read = readLibinputRecording(in, "desktop.yml", options);
    ASSERT_FALSE(read.error) << read.error.Text();
    ASSERT_EQ(read.samples.size(), 2u);
    // 600 × 3200 / 1000 and 500 × 1080 / 1000.
    EXPECT_EQ(read.samples[0].state.X, 1920);
    EXPECT_EQ(read.samples[0].state.Y, 540);
    // The axes' maximum lands at (3196, 1078), 999 × 3200 / 1000 and
    // 999 × 1080 / 1000: below the second screen.
    EXPECT_EQ(read.samples[1].state.X, 3196);
    EXPECT_EQ(read.samples[1].state.Y, 1023);
}

// The devices of the hand-made recordings below.
const std::string libinputHead = R"(version: 1
ndevices: 1
devices:
- node: /dev/input/event3
  evdev:
    name: Pen
    codes:
      1: [320, 321, 330, 331] # EV_KEY
      3: [0, 1, 24] # EV_ABS
    absinfo:
      0: [0, 999, 0, 0, 10]
      1: [0, 999, 0, 0, 10]
      24: [0, 1023, 0, 0, 0]
    properties: [1]
  events:
  - evdev:
    - [0, 100, 1, 320, 1]
    - [0, 100, 0, 0, 0]
)";

const std::string evemuHead = R"(# EVEMU 1.3
N: Pen
I: 0003 056a 0357 0110
P: 02 00 00 00 00 00 00 00
B: 00 0b 00 00 00 00 00 00 00
B: 01 00 00 00 00 00 00 00 00
B: 01 00 00 00 00 00 00 00 00
B: 01 00 00 00 00 00 00 00 00
B: 01 00 00 00 00 00 00 00 00
B: 01 00 00 00 00 00 00 00 00
B: 01 03 0c 00 00 00 00 00 00
B: 03 03 00 00 01 00 00 00 00
A: 00 0 999 0 0 10
A: 01 0 999 0 0 10
A: 18 0 1023 0 0 0
E: 0.000100 0001 0140 0001
E: 0.000100 0000 0000 0000
)";

// The records `--with-hidraw` and `--with-libinput` add beside the evdev
// frames are passed over, each of their lines counted.
TEST(LinuxRecordings, RecordsBesideTheKernelsEventsAreSkippedAndCounted) {
    const std::string text = libinputHead +
                             "  - hid:\n"
                             "     time: [ 0, 150]\n"
                             "     hidraw0: [1, 2, 3, 4]\n"
                             "  # Current time is 10:15:02\n"
                             "  - libinput:\n"
                             "    - {time: 0.000150, type: TABLET_TOOL_PROXIMITY, proximity: in}\n"
                             "  - evdev:\n"
                             "    - [0, 200, 3, 0, 500]\n"
                             "    - [0, 200, 0, 0, 0]\n";
    const ReadResult read = readText(readLibinputRecording, text, "records.yml");
    ASSERT_FALSE(read.error) << read.error.Text();
    ASSERT_EQ(read.samples.size(), 2u);
    EXPECT_EQ(read.samples[1].state.X, 960);  // 500 of 0..999 onto 1920 pixels
    EXPECT_EQ(read.skipped.unplayedEvents, 5u);
    EXPECT_EQ(read.skipped.total(), 5u);
}

// What libinput record writes of a real device beside its evdev description:
// the HID report descriptor, a flow sequence over several lines whose
// closing bracket stands at its key's own column, then udev's properties,
// quirks and libinput's view of the device.
TEST(LinuxRecordings, ADevicesOtherDescriptionsArePassedOver) {
    const std::string described =
        "    properties: [1]\n"
        "  hid: [\n"
        "    0x05, 0x0d, 0x09, 0x02, 0xa1, 0x01, 0x85, 0x02,\n"
        "    0x09, 0x20, 0xc0\n"
        "  ]\n"
        "  udev:\n"
        "    properties:\n"
        "    - ID_INPUT=1\n"
        "    - ID_INPUT_TABLET=1\n"
        "  quirks:\n"
        "  libinput:\n"
        "    size: [100, 100]\n"
        "    capabilities: [tablet]\n";
    std::string text = libinputHead;
    text.replace(text.find("    properties: [1]\n"), 20, described);
    const ReadResult read = readText(readLibinputRecording, text, "described.yml");
    ASSERT_FALSE(read.error) << read.error.Text();
    EXPECT_EQ(read.samples.size(), 1u);
    EXPECT_EQ(read.skipped.total(), 0u);
}

TEST(LinuxRecordings, BadRecordingsAreRefusedWithTheirLine) {
    struct Case {
        FormatReader read;
        std::string text;
        std::string message;
    };
    const std::string name = "bad";
    const std::vector<Case> cases{
        {readLibinputRecording, "version: 2\nndevices: 1\n",
         "bad:1:10: version 2: only version 1 of libinput's recordings is read"},
        {readLibinputRecording, "ndevices: 1\n",
         "bad:1:1: not a libinput recording: expected \"version: 1\" first"},
        {readLibinputRecording,
         "version: 1\nndevices: 1\ndevices:\n- node: /dev/input/event0\n  evdev:\n    name: "
         "Keys\n    codes:\n      1: [1, 2, 30]\n  events:\n  - evdev:\n    - [0, 0, 1, 30, "
         "1]\n",
         "bad:4:1: no pen tablet or touchscreen among the devices recorded (a keyboard)"},
        {readLibinputRecording, libinputHead + "    - [0, 200, 3, 0]\n",
         "bad:19:7: expected an event: [seconds, microseconds, type, code, value]"},
        {readLibinputRecording, libinputHead + "  - evdev:\n    - [0, 50, 3, 0, 5]\n",
         "bad:20:7: time goes back: 0.000050 s after 0.000100 s on device 0 \"Pen\" "
         "(/dev/input/event3)"},
        {readLibinputRecording, libinputHead + "  - evdev:\n    - [0, 200, 0, 3, 0]\n",
         "bad:20:7: the kernel dropped events here (SYN_DROPPED): what device 0 \"Pen\" "
         "(/dev/input/event3) did next is not known, so the recording is not played; record "
         "it again"},
        {readLibinputRecording, libinputHead + "  - evdev:\n    - [0, 1000000, 3, 0, 5]\n",
         "bad:20:7: expected seconds and microseconds (0 to 999999)"},
        {readLibinputRecording, libinputHead + "  - evdev:\n\t- [0, 200, 3, 0, 5]\n",
         "bad:20:1: expected spaces, not a tab, to indent"},
        {readLibinputRecording, libinputHead + "  - evdev: &anchor\n",
         "bad:19:12: expected no value here, only what is indented below"},
        {readLibinputRecording, "version: 1\nndevices: 1\nunread: [1, [2,\n  3]]\nother: {a: [\n",
         "bad:5:1: a \"[\" or \"{\" opened here is never closed"},
        {readLibinputRecording, "version: 1\nndevices: 2\n" + libinputHead.substr(23),
         "bad:18:1: ndevices is 2 but 1 device is recorded"},
        {readEvemu, "# EVEMU 2.0\nN: Pen\n",
         "bad:1:9: version 2.0: only version 1 of evemu's files is read"},
        {readEvemu, evemuHead + "E: 0.000200 0003 0000\n",
         "bad:18:3: expected an event: seconds.microseconds, type, code and value"},
        {readEvemu, evemuHead + "E: 0.000050 0003 0000 5\n",
         "bad:18:3: time goes back: 0.000050 s after 0.000100 s on device 0 \"Pen\""},
        {readEvemu, evemuHead + "A: 02 0 9 0 0 0\n",
         "bad:18:1: expected only events (E: lines) after the first event"},
        {readEvemu, "N: Mouse\nB: 00 07 00 00 00 00 00 00 00\nB: 02 03 00 00 00 00 00 00 00\n",
         "bad:1:1: the device recorded is a mouse, not a pen tablet or touchscreen"},
        {readEvemu, "I: 0003 056a 0357 0110\n",
         "bad:1:1: not an evemu file: expected the device's name (an N: line) first"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const ReadResult read = readText(c.read, c.text, name);
        EXPECT_EQ(read.error.Text(), c.message);
        EXPECT_TRUE(read.samples.empty() && read.touch.empty());
    }
    // The same heads, whole, are read.
    EXPECT_FALSE(readText(readLibinputRecording, libinputHead, name).error);
    EXPECT_FALSE(readText(readEvemu, evemuHead, name).error);
}

// A contact's size is in the surface's units by the size axis's own
// resolution, against the position's, scaled onto pixels as positions are:
// 1000 units onto 1920 x 1080 is 1.44 pixels a unit (the mean of the two),
// and at 5 units a millimetre against 10, twice that. Its orientation, a
// signed quarter turn clockwise from north, becomes degrees clockwise from
// the x axis: turned right by 45 degrees, its axis runs north-east.
TEST(LinuxRecordings, AContactsSizeAndOrientationAreTheSurfaces) {
    const std::string text = R"(version: 1
ndevices: 1
devices:
- node: /dev/input/event4
  evdev:
    name: Screen
    codes:
      1: [330]
      3: [47, 48, 49, 52, 53, 54, 57]
    absinfo:
      47: [0, 9, 0, 0, 0]
      48: [0, 100, 0, 0, 5]
      49: [0, 100, 0, 0, 5]
      52: [-90, 90, 0, 0, 0]
      53: [0, 999, 0, 0, 10]
      54: [0, 999, 0, 0, 10]
      57: [0, 65535, 0, 0, 0]
    properties: [1]
  events:
  - evdev:
    - [0, 0, 3, 57, 1]
    - [0, 0, 3, 53, 500]
    - [0, 0, 3, 54, 500]
    - [0, 0, 3, 48, 10]
    - [0, 0, 3, 49, 5]
    - [0, 0, 3, 52, 45]
    - [0, 0, 0, 0, 0]
)";
    const ReadResult read = readText(readLibinputRecording, text, "size.yml");
    ASSERT_FALSE(read.error) << read.error.Text();
    ASSERT_EQ(read.touch.size(), 1u);
    const TouchSample::Contact& c = read.touch[0].contact;
    EXPECT_EQ(c.X, 960);
    EXPECT_EQ(c.Y, 540);
    EXPECT_EQ(c.Width, 29u);   // 10 × 2.88
    EXPECT_EQ(c.Height, 14u);  // 5 × 2.88
    EXPECT_EQ(c.Orientation, 135u);
}

// Type-B slots: a contact replaced in its slot ends and another comes
// down; a palm cancels its finger; fingers beyond the device's slots and
// the library's contacts are refused.
TEST(LinuxRecordings, TouchscreenSlotsBecomeFingers) {
    const std::string head = R"(version: 1
ndevices: 1
devices:
- node: /dev/input/event4
  evdev:
    name: Screen
    codes:
      1: [330]
      3: [47, 53, 54, 55, 57]
    absinfo:
      47: [0, 11, 0, 0, 0]
      53: [0, 1919, 0, 0, 0]
      54: [0, 1079, 0, 0, 0]
      55: [0, 2, 0, 0, 0]
      57: [0, 65535, 0, 0, 0]
    properties: [1]
  events:
)";
    const auto frame = [](int usec, const std::vector<std::pair<int, int>>& events) {
        std::string text = "  - evdev:\n";
        for (const auto& [code, value] : events) {
            text += "    - [0, " + std::to_string(usec) + ", 3, " + std::to_string(code) + ", " +
                    std::to_string(value) + "]\n";
        }
        return text + "    - [0, " + std::to_string(usec) + ", 0, 0, 0]\n";
    };
    const std::string text =
        head + frame(0, {{47, 0}, {57, 1}, {53, 100}, {54, 200}, {47, 1}, {57, 2}, {53, 300}}) +
        frame(10, {{47, 0}, {57, 3}, {53, 110}}) + frame(20, {{47, 1}, {55, 2}}) +
        frame(30, {{47, 0}, {57, -1}, {47, 1}, {57, -1}});
    const ReadResult read = readText(readLibinputRecording, text, "screen.yml");
    ASSERT_FALSE(read.error) << read.error.Text();
    struct Seen {
        std::int64_t tUs;
        std::uint32_t id;
        std::int32_t x, y;
        bool ends, canceled;
        bool operator==(const Seen&) const = default;
    };
    std::vector<Seen> seen;
    for (const TouchSample& s : read.touch) {
        seen.push_back(
            {s.tNs / 1000, s.contact.Id, s.contact.X, s.contact.Y, s.ends, s.contact.Canceled});
    }
    const std::vector<Seen> expected{
        {0, 0, 100, 200, false, false},  {0, 1, 300, 0, false, false},
        {10, 2, 110, 200, false, false}, {10, 0, 100, 200, true, false},
        {20, 1, 300, 0, true, true},     {30, 2, 110, 200, true, false},
    };
    EXPECT_EQ(seen, expected);

    const ReadResult beyond = readText(readLibinputRecording, head + frame(0, {{47, 12}}), "s");
    EXPECT_EQ(beyond.error.Text(),
              "s:19:7: slot 12 is beyond the 12 slots of device 0 \"Screen\" (/dev/input/event4)");
    std::vector<std::pair<int, int>> eleven;
    for (int slot = 0; slot <= 10; ++slot) {
        eleven.insert(eleven.end(), {{47, slot}, {57, slot + 1}});
    }
    const ReadResult many = readText(readLibinputRecording, head + frame(0, eleven), "s");
    EXPECT_EQ(many.error.Text(),
              "s:41:7: more than 10 fingers down at once on device 0 \"Screen\" "
              "(/dev/input/event4)");
}

}  // namespace
