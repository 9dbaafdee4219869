// The simulated desktop itself: its settings, its handles and errors, how it
// reads frames, and its trace lines.
#include "simulated/simulated_desktop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "support/desktop_fixture.h"
#include "support/json.h"
#include "windows/platform_functions.h"
#include "windows/windows_records.h"

namespace {

using namespace quillo::sim;
using quillo::platform::platformFunctions;

// A record's bytes as a test lays them out by hand, one field at its offset.
struct RecordBytes {
    // Starts all zero, so a field that a test does not put reads as 0. The array spans one whole
    // record, as the decoders are handed nothing but a pointer to its first byte.
    unsigned char bytes[pointerTypeInfoSize] = {};

    // The type of `value` sets how many bytes are written, so callers spell it out: put(32,
    // std::uint64_t{...}) fills bytes 32 to 39, while a plain int literal would fill four. Nothing
    // checks the range; `at` plus the size of T must stay within the array.
    template <class T>
    void put(std::size_t at, T value) {
        // Copying bytes works at any offset, whatever the alignment of T, and keeps the machine's
        // own byte order.
        std::memcpy(bytes + at, &value, sizeof value);
    }
};

// An injection whose numbers are all at their widest, for a frame or
// records to be added.
Call widestInjection() {
    // An unsigned 64-bit maximum takes 20 digits and a 32-bit one 10, the most that each field can
    // need. The fields left out belong to a Create call and keep their defaults.
    return Call{.kind = Call::Kind::Inject,
                .tNs = std::numeric_limits<std::uint64_t>::max(),
                .device = std::numeric_limits<std::uint64_t>::max(),
                .count = std::numeric_limits<std::uint32_t>::max(),
                .result = std::numeric_limits<std::uint64_t>::max(),
                .lastError = std::numeric_limits<std::uint32_t>::max()};
}

// The line the formatter writes for `call` into its fixed buffer, parsed
// after checking that it ends in its newline (that nothing was cut).
testsupport::Json wholeLine(const Call& call) {
    // The buffer has room for a line of 256 contacts, so it is kept off the stack. It has to
    // outlive `line`, which is a view and owns no characters; the parse below is done before the
    // buffer goes.
    const auto buffer = std::make_unique<TraceLineBuffer>();
    const std::string_view line = formatTraceLine(call, *buffer);
    EXPECT_EQ(line.back(), '\n');
    return testsupport::parseJson(line);
}

TEST(SimulatedDesktopSettings, ReadsDisplayLists) {
    // An entry is WIDTHxHEIGHT@X,Y and entries are parted by ';'. A leading '~' sets the fifth
    // member of Display to false. Empty text is valid and gives no displays. The last case holds
    // the extremes: 4294967295 for an unsigned size, -2147483648 and 2147483647 for a signed
    // position.
    const struct {
        const char* text;
        std::vector<Display> displays;
    } cases[] = {
        {"", {}},
        {"1920x1080@0,0", {{1920, 1080, 0, 0}}},
        {"1920x1080@-1920,0;1280x1024@0,-1024", {{1920, 1080, -1920, 0}, {1280, 1024, 0, -1024}}},
        {"~800x600@5,6;4294967295x1@-2147483648,2147483647",
         {{800, 600, 5, 6, false}, {4294967295u, 1, -2147483648, 2147483647}}},
    };
    for (const auto& c : cases) {
        const auto parsed = parseDisplays(c.text);
        // The parser returns either the list or a message. The assertion ends the test on a
        // message, since std::get on the other alternative would throw.
        ASSERT_TRUE(std::holds_alternative<std::vector<Display>>(parsed)) << c.text;
        EXPECT_EQ(std::get<std::vector<Display>>(parsed), c.displays) << c.text;
    }
}

TEST(SimulatedDesktopSettings, RefusesMalformedDisplaysNamingTheEntry) {
    // `entry` is the one piece between semicolons that is refused, not the whole text:
    // "1x1@0,0;abc" blames "abc". A trailing or doubled ';' makes an empty entry, quoted as "".
    // The numeric cases lie one past the limits: 4294967296 no longer fits 32 unsigned bits,
    // 2147483648 no longer fits 32 signed ones.
    const struct {
        const char* text;
        const char* entry;
    } cases[] = {
        {"1920x1080", "1920x1080"},
        {"1920x1080@0,0;", ""},
        {"1920x1080@0,0;;800x600@0,0", ""},
        {"4294967296x1@0,0", "4294967296x1@0,0"},
        {"1x1@2147483648,0", "1x1@2147483648,0"},
        {"-1x1@0,0", "-1x1@0,0"},
        // No pixel: nothing the pen could reach.
        {"0x0@0,0", "0x0@0,0"},
        {"1x1@0,0;1920x0@0,0", "1920x0@0,0"},
        {"~0x1080@0,0", "~0x1080@0,0"},
        {"1x1@0,0,0", "1x1@0,0,0"},
        {" 1x1@0,0", " 1x1@0,0"},
        {"1x1@+5,0", "1x1@+5,0"},
        {"~~1x1@0,0", "~~1x1@0,0"},
        {"1920X1080@0,0", "1920X1080@0,0"},
        {"1x1@0,0;abc", "abc"},
    };
    for (const auto& c : cases) {
        const auto parsed = parseDisplays(c.text);
        ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << c.text;
        const std::string& message = std::get<std::string>(parsed);
        // The closing quote is part of the prefix, so a message that quoted more than the entry
        // would fail; the wording after it is left open.
        EXPECT_TRUE(
            message.starts_with("QUILLO_SIM_DISPLAYS: bad entry \"" + std::string(c.entry) + "\""))
            << message;
    }
}

TEST(SimulatedDesktopSettings, ReadsErrorCodesAndMissingFunctions) {
    // The first argument is the name of the setting, which the parser uses just to begin its
    // message; here any name will do.
    EXPECT_EQ(std::get<std::uint32_t>(parseErrorCode("X", "87")), 87u);
    EXPECT_EQ(std::get<std::uint32_t>(parseErrorCode("X", "4294967295")), 4294967295u);
    EXPECT_EQ(std::get<std::uint32_t>(parseMicroseconds("X", "150")), 150u);
    // The one message compared to its end, which pins the stated range as well as the quoted
    // value.
    EXPECT_EQ(std::get<std::string>(parseMicroseconds("QUILLO_SIM_NOT_READY_US", "0.1")),
              "QUILLO_SIM_NOT_READY_US: bad value \"0.1\" (expected microseconds of 0 to "
              "4294967295)");
    // Plain decimal digits alone are taken: no empty text, sign, hexadecimal or trailing space,
    // and nothing above 4294967295.
    for (const char* bad : {"", "-1", "4294967296", "0x10", "8 "}) {
        const auto parsed = parseErrorCode("QUILLO_SIM_INJECT_ERROR", bad);
        ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << bad;
        EXPECT_TRUE(std::get<std::string>(parsed).starts_with(
            "QUILLO_SIM_INJECT_ERROR: bad value \"" + std::string(bad) + "\""));
    }
    EXPECT_EQ(
        std::get<std::set<std::string>>(parseMissing("GetLastError,CreateSyntheticPointerDevice")),
        (std::set<std::string>{"GetLastError", "CreateSyntheticPointerDevice"}));
    // Unlike a number, an empty list is valid: no function is missing.
    EXPECT_TRUE(std::get<std::set<std::string>>(parseMissing("")).empty());
    // A name outside the known set, an empty entry after the last comma, and a name in the wrong
    // case are each refused.
    for (const char* bad : {"Sleep", "GetLastError,", "getlasterror"}) {
        EXPECT_TRUE(std::holds_alternative<std::string>(parseMissing(bad))) << bad;
    }
}

TEST(SimulatedDesktopSettings, QuotesTheRefusedEntryAsTheCommandLineDoes) {
    // Three characters: the byte 0xFF, a double quote and a newline. In the raw string below each
    // one is spelled as an escape, so `shown` is plain printable text with its outer quotes
    // included.
    const std::string raw = "\xff\"\n";
    const std::string shown = R"("\xff\"\n")";
    // A generic lambda, because each parser returns a different variant; the message is the
    // std::string alternative in all of them. If the text were accepted, std::get would throw and
    // fail the test.
    const auto message = [](const auto& parsed) { return std::get<std::string>(parsed); };
    EXPECT_TRUE(message(parseDisplays("1x1@0,0;" + raw))
                    .starts_with("QUILLO_SIM_DISPLAYS: bad entry " + shown + " "));
    EXPECT_TRUE(message(parseErrorCode("QUILLO_SIM_CREATE_ERROR", raw))
                    .starts_with("QUILLO_SIM_CREATE_ERROR: bad value " + shown + " "));
    EXPECT_TRUE(message(parseMissing("GetLastError," + raw))
                    .starts_with("QUILLO_SIM_MISSING: bad entry " + shown + " "));
}

// Gives the shared fixture a suite name of its own. Every test here that calls platformFunctions()
// runs on it; the plain TESTs do without.
class SimulatedDesktopTest : public testsupport::DesktopTest {};

// The arguments of a creation are the pointer type (3 for a pen, 2 for touch), the most contacts
// and the feedback mode. A handle of 0 means failure, so real handles must differ from 0 as well
// as from each other.
TEST_F(SimulatedDesktopTest, HandsOutDistinctDevicesAndRefusesUnknownOnes) {
    const auto& api = platformFunctions();
    const auto a = api.CreateSyntheticPointerDevice(3, 1, 2);
    const auto b = api.CreateSyntheticPointerDevice(3, 1, 2);
    EXPECT_NE(a, 0u);
    EXPECT_NE(b, 0u);
    EXPECT_NE(a, b);

    quillo::detail::_POINTER_TYPE_INFO frame{};
    frame._type = 3;
    frame.penInfo.pointerInfo.pointerFlags = quillo::detail::_POINTER_FLAG_NEW;
    EXPECT_EQ(api.InjectSyntheticPointerInput(a, &frame, 1), 1);
    // The device is valid here and just the count is wrong, so the error is 87, invalid parameter.
    // The error is read straight after the failing call, before another call can replace it.
    EXPECT_EQ(api.InjectSyntheticPointerInput(a, &frame, 0), 0);
    EXPECT_EQ(api.GetLastError(), 87u);
    api.DestroySyntheticPointerDevice(a);
    // A destroyed handle and one that was never handed out give the same error, 6, invalid handle.
    EXPECT_EQ(api.InjectSyntheticPointerInput(a, &frame, 1), 0);
    EXPECT_EQ(api.GetLastError(), 6u);
    EXPECT_EQ(api.InjectSyntheticPointerInput(0xdead, &frame, 1), 0);
    EXPECT_EQ(api.GetLastError(), 6u);
    frame._type = 2;  // a touch frame for a pen
    // Device b is still alive, so the 87 comes from the record's type and not from the handle.
    EXPECT_EQ(api.InjectSyntheticPointerInput(b, &frame, 1), 0);
    EXPECT_EQ(api.GetLastError(), 87u);
    EXPECT_EQ(api.CreateSyntheticPointerDevice(3, 2, 2), 0u);  // a pen has one contact
    EXPECT_EQ(api.GetLastError(), 87u);
    api.DestroySyntheticPointerDevice(b);
}

TEST_F(SimulatedDesktopTest, AcceptsAndRefusesRecordsAndModesAsThePlatformDoes) {
    const auto& api = platformFunctions();
    // The caller states the record's size in Cb before the call, and 840 is the size of the whole
    // record. A size of 0, as when the field was forgotten, or one byte too few is refused.
    for (const std::uint32_t cb : {0u, 839u, 840u}) {
        quillo::detail::_DISPLAY_DEVICE device{};
        device.Cb = cb;
        EXPECT_EQ(api.EnumDisplayDevicesW(nullptr, 0, &device, 0), cb == 840 ? 1 : 0) << cb;
    }

    // The escapes stand for \\.\DISPLAY1, the name of the first display.
    const std::u16string name = u"\\\\.\\DISPLAY1";
    // Each refused row differs from the accepted first row in one value, so the size and the mode
    // number are shown to be checked separately.
    const struct {
        std::uint16_t size;
        std::uint32_t mode;
        std::int32_t result;
    } settings[] = {
        {220, quillo::detail::_ENUM_CURRENT_SETTINGS, 1},
        {219, quillo::detail::_ENUM_CURRENT_SETTINGS, 0},
        {220, 0, 0},  // a numbered mode, not the current settings
    };
    for (const auto& c : settings) {
        quillo::detail::_DEVMODE mode{};
        mode.Size = c.size;
        EXPECT_EQ(api.EnumDisplaySettingsExW(name.c_str(), c.mode, &mode, 0), c.result)
            << c.size << " " << c.mode;
    }

    // Feedback modes: default, indirect and none.
    for (const std::uint32_t feedback : {0u, 1u, 2u, 3u, 4u}) {
        // The accepted modes are 1 to 3; 0 and 4 are the values just outside on either side.
        const auto device = api.CreateSyntheticPointerDevice(3, 1, feedback);
        EXPECT_EQ(device != 0, feedback >= 1 && feedback <= 3) << feedback;
        if (device != 0) api.DestroySyntheticPointerDevice(device);
    }
}

TEST(SimulatedDesktopModules, AreFoundByNameInAnyCase) {
    // The lookup ignores case but compares the whole name: leaving out ".dll" or adding a space
    // finds nothing and gives null.
    const auto user32 = findModule("user32.dll");
    const auto kernel32 = findModule("Kernel32.dll");
    // Both handles must be non-null before they are compared further down; otherwise two failed
    // lookups would count as equal.
    ASSERT_NE(user32, nullptr);
    ASSERT_NE(kernel32, nullptr);
    EXPECT_NE(user32, kernel32);
    EXPECT_EQ(findModule("USER32.DLL"), user32);
    EXPECT_EQ(findModule("User32.Dll"), user32);
    EXPECT_EQ(findModule("kernel32.dll"), kernel32);
    EXPECT_EQ(findModule("user32"), nullptr);
    EXPECT_EQ(findModule("user32.dll "), nullptr);
    // The handle found under the upper-case name is good for looking up functions too.
    EXPECT_NE(findFunction(findModule("KERNEL32.DLL"), "GetLastError"), nullptr);
    EXPECT_EQ(findFunction(kernel32, "getlasterror"), nullptr) << "function names keep their case";
}

TEST_F(SimulatedDesktopTest, KeepsTheLastErrorPerThread) {
    const auto& api = platformFunctions();
    // While a creation error is set, creating a device fails and leaves that code as the last
    // error. The setting is shared by all threads; just the last error is per thread.
    setCreateError(1450);
    EXPECT_EQ(api.CreateSyntheticPointerDevice(3, 1, 2), 0u);
    // Changed after this thread's failure, so the two threads fail with different codes, and a
    // last error shared between them would show as 5 at the end.
    setCreateError(5);
    std::uint32_t seenByOther = 0;
    std::thread other([&] {
        EXPECT_EQ(api.CreateSyntheticPointerDevice(3, 1, 2), 0u);
        seenByOther = api.GetLastError();
    });
    // The join comes before `seenByOther` is read, so the two threads never touch it at the same
    // time.
    other.join();
    EXPECT_EQ(seenByOther, 5u);
    // Still this thread's own 1450, though the other thread failed later with 5.
    EXPECT_EQ(api.GetLastError(), 1450u);
}

TEST_F(SimulatedDesktopTest, ReadsFramesAtThePlatformOffsets) {
    // The offsets follow the 64-bit layout: the type takes bytes 0 to 3, the pointer part starts
    // at 8 and the pen's own fields at 104. So pointerFlags, 12 bytes into the pointer part, lies
    // at 20. Writing the bytes by hand keeps the test independent of the structs the program
    // fills, so an error in a struct cannot hide one in the decoder.
    RecordBytes record;
    record.put(0, std::uint32_t{3});
    record.put(20, std::uint32_t{0x22016});
    record.put(32, std::uint64_t{0x1234567890});
    // The coordinates differ from each other and one is negative, so swapped axes, a mix-up of the
    // plain and the raw location, or a lost sign would show.
    record.put(40, std::int32_t{-7});
    record.put(44, std::int32_t{9});
    record.put(56, std::int32_t{11});
    record.put(60, std::int32_t{12});
    record.put(88, std::uint64_t{0xFFFFFFFFFFFFFFFF});
    record.put(108, std::uint32_t{0xD});
    record.put(112, std::uint32_t{32767});
    record.put(120, std::int32_t{-30});
    record.put(124, std::int32_t{45});
    const PenFrame f = decodePenFrame(record.bytes);
    EXPECT_EQ(f.type, 3u);
    EXPECT_EQ(f.pointerFlags, 0x22016u);
    EXPECT_EQ(f.hwndTarget, 0x1234567890u);
    EXPECT_EQ(f.ptPixelLocation[0], -7);
    EXPECT_EQ(f.ptPixelLocation[1], 9);
    EXPECT_EQ(f.ptPixelLocationRaw[0], 11);
    EXPECT_EQ(f.ptPixelLocationRaw[1], 12);
    EXPECT_EQ(f.PerformanceCount, 0xFFFFFFFFFFFFFFFFu);
    EXPECT_EQ(f.penMask, 0xDu);
    EXPECT_EQ(f.pressure, 32767u);
    EXPECT_EQ(f.tiltX, -30);
    EXPECT_EQ(f.tiltY, 45);
}

// Every number at its widest still gives a whole line: the formatter's
// fixed buffer must not cut it.
TEST(SimulatedDesktopTrace, TheWidestLineIsWrittenWhole) {
    constexpr auto u32 = std::numeric_limits<std::uint32_t>::max();
    constexpr auto u64 = std::numeric_limits<std::uint64_t>::max();
    // The minimum and not the maximum, because the minus sign makes it one character longer:
    // -2147483648 takes 11.
    constexpr auto i32 = std::numeric_limits<std::int32_t>::min();
    Call inject = widestInjection();
    inject.frame = PenFrame{
        {u32, u32, u32, u32, u32, u64, u64, {i32, i32}, {i32, i32}, u32, u32, i32, u32, u64, i32},
        u32,
        u32,
        u32,
        u32,
        i32,
        i32};
    // Flags with every bit set include the cancelled bit 0x8000, so the line also carries its
    // "canceled" member and is as long as it can get.
    const auto json = wholeLine(inject);
    // tiltY is the last value in the initialiser, so reading it back also shows that the values
    // before it landed in their places.
    EXPECT_EQ(json.at("frame").at("tiltY").get<std::int64_t>(), i32);
    EXPECT_EQ(json.at("t_ns").get<std::uint64_t>(), u64);
}

TEST(SimulatedDesktopTrace, WritesOneJsonObjectPerCall) {
    // The calls are compared as exact text, which fixes the order of the members and shows that
    // fields of other kinds of call are left out: a Create line has no device, a Destroy line no
    // result. The lines from traceLine carry no newline, unlike those from formatTraceLine.
    Call create{.kind = Call::Kind::Create,
                .tNs = 5,
                .pointerType = 3,
                .maxCount = 1,
                .mode = 2,
                .result = 4096};
    EXPECT_EQ(
        traceLine(create),
        R"({"call":"CreateSyntheticPointerDevice","t_ns":5,"pointerType":3,"maxCount":1,"mode":2,"result":4096})");
    EXPECT_EQ(traceLine(Call{.kind = Call::Kind::Destroy, .tNs = 9, .device = 4096}),
              R"({"call":"DestroySyntheticPointerDevice","t_ns":9,"device":4096})");

    PenFrame frame;
    frame.type = 3;
    frame.ptPixelLocation[0] = 960;
    frame.ptPixelLocation[1] = 540;
    frame.tiltX = -15;
    // Above the largest signed 64-bit value, so a formatter that treated the count as signed would
    // write -1.
    frame.PerformanceCount = 0xFFFFFFFFFFFFFFFF;
    Call inject{.kind = Call::Kind::Inject,
                .tNs = 7,
                .device = 4096,
                .count = 1,
                .result = 0,
                .lastError = 87,
                .frame = frame};
    const auto json = testsupport::parseJson(traceLine(inject));
    EXPECT_EQ(json.at("call").get<std::string>(), "InjectSyntheticPointerInput");
    EXPECT_EQ(json.at("t_ns").get<std::int64_t>(), 7);
    EXPECT_EQ(json.at("device").get<std::int64_t>(), 4096);
    EXPECT_EQ(json.at("count").get<std::int64_t>(), 1);
    EXPECT_EQ(json.at("result").get<std::int64_t>(), 0);
    EXPECT_EQ(json.at("lastError").get<std::int64_t>(), 87);
    const auto& f = json.at("frame");
    std::vector<std::string> keys;
    // The loop collects names alone; `value` is there because the structured binding needs both
    // parts.
    for (const auto& [key, value] : f.items()) keys.push_back(key);
    // The names are compared in the order the parsed object yields them, which is byte order with
    // capitals first. A field added to the line has to be inserted here at its sorted place.
    EXPECT_EQ(keys, (std::vector<std::string>{"ButtonChangeType",
                                              "InputData",
                                              "PerformanceCount",
                                              "dwKeyStates",
                                              "dwTime",
                                              "frameId",
                                              "historyCount",
                                              "hwndTarget",
                                              "penFlags",
                                              "penMask",
                                              "pointerFlags",
                                              "pointerId",
                                              "pointerType",
                                              "pressure",
                                              "ptPixelLocation",
                                              "ptPixelLocationRaw",
                                              "rotation",
                                              "sourceDevice",
                                              "tiltX",
                                              "tiltY",
                                              "type"}));
    EXPECT_EQ(f.at("ptPixelLocation").at(0).get<std::int64_t>(), 960);
    EXPECT_EQ(f.at("ptPixelLocation").at(1).get<std::int64_t>(), 540);
    EXPECT_EQ(f.at("tiltX").get<std::int64_t>(), -15);
    // Unsigned 64-bit values are written as such.
    EXPECT_EQ(f.at("PerformanceCount").get<std::uint64_t>(), 0xFFFFFFFFFFFFFFFFu);
    // The member is left out altogether when the flag is not set, rather than written as false.
    EXPECT_FALSE(json.contains("canceled"));

    // A cancelled interaction is said outright, beside its flags.
    inject.frame->pointerFlags = 0x8000 | 0x40000 | 0x2;
    // Of the flags set above, 0x8000 is the cancelled bit; 0x40000 (up) and 0x2 (in range) come
    // along as in a real cancelled frame.
    EXPECT_TRUE(testsupport::parseJson(traceLine(inject)).at("canceled").get<bool>());
}

namespace touch {

// Pointer flags and touch masks, named as the platform names them.
constexpr std::uint32_t INRANGE = 0x2, INCONTACT = 0x4, FIRSTBUTTON = 0x10, PRIMARY = 0x2000,
                        CANCELED = 0x8000, DOWN = 0x10000, UPDATE = 0x20000, UP = 0x40000;
// All three bits together are 7, so 0x8 is the lowest bit that no mask value names.
constexpr std::uint32_t CONTACTAREA = 0x1, ORIENTATION = 0x2, PRESSURE = 0x4;
// The usual states of a contact: hover is 0x20002, down 0x10006, moves 0x20006 and upToHover
// 0x40002. Two more are written out where needed: a bare UP lifts the contact and takes it out of
// range at once, and a bare UPDATE ends a hover.
constexpr std::uint32_t hover = INRANGE | UPDATE, down = INRANGE | INCONTACT | DOWN,
                        moves = INRANGE | INCONTACT | UPDATE, upToHover = INRANGE | UP;

// One contact as a test writes it by hand; the contact area is the point
// unless `rect` says otherwise.
struct Raw {
    // The first four fields are also filled by position, as in {0, down, 5, -1} for id, flags, x
    // and y, so their order must stay. The id and the flags are given in every case; the rest
    // default to a valid contact.
    std::uint32_t id;
    std::uint32_t flags;
    std::int32_t x = 0;
    std::int32_t y = 7;
    // The contact area is off by default, so `rect` is not looked at unless a case asks for it in
    // the mask.
    std::uint32_t mask = PRESSURE | ORIENTATION;
    std::uint32_t orientation = 0;
    std::uint32_t pressure = 512;
    // Left, top, right and bottom. It is either empty or has exactly four values, as inject()
    // indexes all four without a check.
    std::vector<std::int32_t> rect = {};
    std::uint32_t touchFlags = 0;
    // The type of the record and the pointer type inside it are separate fields, so that a case
    // can spoil one while the other stays at touch.
    std::uint32_t type = 2;
    std::uint32_t pointerType = 2;
    // Zero means that the timestamp is not given. A frame may carry one of the two, not both.
    std::uint32_t dwTime = 0;
    std::uint64_t performanceCount = 0;
};
using Frame = std::vector<Raw>;

// Turns the contacts into platform records, in order, and returns what the injection returned: 1
// when accepted, 0 when refused. A caller can read the reason with GetLastError right after.
int inject(quillo::detail::_HSYNTHETICPOINTERDEVICE device, const Frame& frame) {
    // The vector zeroes its records, so platform fields that Raw has no member for go in as 0.
    std::vector<quillo::detail::_POINTER_TYPE_INFO> records(frame.size());
    for (std::size_t i = 0; i < frame.size(); ++i) {
        const Raw& r = frame[i];
        auto& record = records[i];
        record._type = r.type;
        auto& t = record.touchInfo;
        t.pointerInfo.pointerType = r.pointerType;
        t.pointerInfo.pointerId = r.id;
        t.pointerInfo.pointerFlags = r.flags;
        t.pointerInfo.ptPixelLocation = {r.x, r.y};
        t.pointerInfo.ptPixelLocationRaw = {r.x, r.y};
        t.pointerInfo.dwTime = r.dwTime;
        t.pointerInfo.PerformanceCount = r.performanceCount;
        t.touchFlags = r.touchFlags;
        t.touchMask = r.mask;
        // Without a rectangle all edges lie on the point itself: x 5 and y 7 give {5, 7, 5, 7},
        // which still holds the point when the mask does ask for the area.
        t.rcContact = r.rect.empty()
                          ? quillo::detail::_RECT{r.x, r.y, r.x, r.y}
                          : quillo::detail::_RECT{r.rect[0], r.rect[1], r.rect[2], r.rect[3]};
        t.rcContactRaw = t.rcContact;
        t.orientation = r.orientation;
        t.pressure = r.pressure;
    }
    return platformFunctions().InjectSyntheticPointerInput(
        device, records.data(), static_cast<std::uint32_t>(records.size()));
}

}  // namespace touch

TEST_F(SimulatedDesktopTest, RefusesTouchFramesThePlatformRulesOut) {
    using namespace touch;
    // Each refused frame breaks one rule and is otherwise valid. On the right edge, for example,
    // 1919 is the last column of a 1920-wide display, so 1920 is refused. In the contact area case
    // the point is 50,7: the area 0 to 10 misses it, and 45 to 55 by 2 to 12 holds it.
    const struct {
        const char* name;
        std::vector<Frame> before;  // accepted
        Frame refused;              // with 87
        // The two cases of a misplaced UP are the exception: there the refusal cancels every
        // contact, and `after` shows it by putting a contact down again. In the second one the
        // contact went down at 10 and moved to 12, so lifting at 10 is misplaced: the last
        // position counts, not the first.
        Frame after;                // accepted: the state is that of the frames before
    } cases[] = {
        {"a record of another type", {}, {{.id = 0, .flags = down, .type = 3}}, {{0, down}}},
        {"a pen's pointer type", {}, {{.id = 0, .flags = down, .pointerType = 3}}, {{0, down}}},
        {"INRANGE | INCONTACT with no event", {}, {{0, INRANGE | INCONTACT}}, {{0, down}}},
        {"PRIMARY, which the table does not give", {}, {{0, down | PRIMARY}}, {{0, down}}},
        {"a button", {}, {{0, down | FIRSTBUTTON}}, {{0, down}}},
        {"DOWN without INCONTACT", {}, {{0, INRANGE | DOWN}}, {{0, down}}},
        {"UP with INCONTACT", {{{0, down}}}, {{0, INRANGE | INCONTACT | UP}}, {{0, upToHover}}},
        {"CANCELED with DOWN", {}, {{0, down | CANCELED}}, {{0, down}}},
        {"CANCELED alone", {{{0, hover}}}, {{0, CANCELED}}, {{0, hover}}},
        {"touch flags", {}, {{.id = 0, .flags = down, .touchFlags = 1}}, {{0, down}}},
        {"an unknown mask bit", {}, {{.id = 0, .flags = down, .mask = 0x8}}, {{0, down}}},
        {"orientation 360", {}, {{.id = 0, .flags = down, .orientation = 360}}, {{0, down}}},
        {"pressure 1025", {}, {{.id = 0, .flags = down, .pressure = 1025}}, {{0, down}}},
        // "If both dwTime and PerformanceCount are specified in the
        // injection, it will fail with ERROR_INVALID_PARAMETER"; only the
        // first record's timestamp is read.
        {"both timestamps",
         {},
         {{.id = 0, .flags = down, .dwTime = 5, .performanceCount = 9}},
         {{.id = 0, .flags = down, .dwTime = 5},
          {.id = 1, .flags = down, .x = 5, .dwTime = 5, .performanceCount = 9}}},
        {"a contact area beside the point",
         {},
         {{.id = 0, .flags = down, .x = 50, .mask = CONTACTAREA, .rect = {0, 0, 10, 10}}},
         {{.id = 0, .flags = down, .x = 50, .mask = CONTACTAREA, .rect = {45, 2, 55, 12}}}},
        // On the one 1920x1080 display.
        {"a contact at the desktop's right edge",
         {},
         {{0, down, 1919}, {1, down, 1920}},
         {{0, down, 1919}, {1, down, 1919}}},
        {"a contact moved to the desktop's bottom edge",
         {{{0, down, 5}}},
         {{0, moves, 5, 1080}},
         {{0, moves, 5, 1079}}},
        {"a contact left of the desktop", {}, {{0, hover, -1}}, {{0, hover, 0}}},
        {"a contact above the desktop", {}, {{0, down, 5, -1}}, {{0, down, 5, 0}}},
        {"the same pointer id twice", {}, {{0, down}, {0, down, 5}}, {{0, down}, {1, down, 5}}},
        {"more records than the device's contacts",
         {},
         {{0, down}, {1, down}, {2, down}, {3, down}},
         {{0, down}, {1, down}, {2, down}}},
        {"a contact in range missing",
         {{{0, down}, {1, hover}}},
         {{0, moves}},
         {{0, moves}, {1, hover}}},
        {"DOWN for a contact already down", {{{0, down}}}, {{0, down}}, {{0, moves}}},
        {"a contact UPDATE for a contact never down", {}, {{0, moves}}, {{0, down}}},
        {"a contact UPDATE for a hovering contact", {{{0, hover}}}, {{0, moves}}, {{0, down}}},
        {"INRANGE | UP for a hovering contact", {{{0, hover}}}, {{0, upToHover}}, {{0, hover}}},
        {"UP for a contact never in range", {}, {{0, UP}}, {{0, down}}},
        {"a hover UPDATE for a contact that is down", {{{0, down}}}, {{0, hover}}, {{0, moves}}},
        {"a hover end for a contact that is down", {{{0, down}}}, {{0, UPDATE}}, {{0, UP}}},
        {"a hover end for a contact never in range", {}, {{0, UPDATE}}, {{0, hover}}},
        {"a hover UPDATE cancelled for a contact that is down",
         {{{0, down}}},
         {{0, UPDATE | CANCELED}},
         {{0, UP | CANCELED}}},
        {"a contact cancelled is gone: its UPDATE is refused",
         {{{0, down}, {1, hover}}, {{0, UP | CANCELED}, {1, UPDATE | CANCELED}}},
         {{0, moves}},
         {{1, down}}},
        {"a contact that ended is gone: its hover end is refused",
         {{{0, down}}, {{0, UP}}},
         {{0, UPDATE}},
         {{0, hover}}},
        // "... Otherwise, the injection fails with ERROR_INVALID_PARAMETER
        // and all active injection contacts are cancelled."
        {"UP not where the contact was: every contact of the device cancelled",
         {{{0, down, 10}, {1, down, 20}, {2, hover, 30}}},
         {{0, UP, 11}, {1, moves, 20}, {2, hover, 30}},
         {{1, down, 20}}},
        {"INRANGE | UP not where the contact was",
         {{{0, down, 10}}, {{0, moves, 12}}},
         {{0, upToHover, 10}},
         {{0, down, 10}}},
    };
    const auto& api = platformFunctions();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new touch device for each case, so no contact carries over from the one before. It
        // allows three contacts, which the case with four records exceeds.
        const auto device = api.CreateSyntheticPointerDevice(2, 3, 1);
        ASSERT_NE(device, 0u);
        for (const Frame& frame : c.before) EXPECT_EQ(touch::inject(device, frame), 1);
        EXPECT_EQ(touch::inject(device, c.refused), 0);
        // Read before the next injection, which could replace the error.
        EXPECT_EQ(api.GetLastError(), 87u);
        // The proof that the refused frame changed nothing. After "DOWN for a contact already
        // down", for example, the UPDATE is accepted because the contact is still down.
        EXPECT_EQ(touch::inject(device, c.after), 1) << api.GetLastError();
        api.DestroySyntheticPointerDevice(device);
    }
}

// A pen frame at x (0 unless given) with the given flags and timestamps.
int injectPen(quillo::detail::_HSYNTHETICPOINTERDEVICE device, std::uint32_t flags,
              std::uint32_t dwTime = 0, std::uint64_t performanceCount = 0, std::int32_t x = 0) {
    // The record is zeroed first, so pressure, tilt and the other fields not set below are 0.
    quillo::detail::_POINTER_TYPE_INFO frame{};
    frame._type = 3;
    auto& info = frame.penInfo.pointerInfo;
    // The pointer type is given twice, in the record and in its pointer part, as in the touch
    // helper.
    info.pointerType = 3;
    info.pointerFlags = flags;
    info.dwTime = dwTime;
    info.PerformanceCount = performanceCount;
    info.ptPixelLocation = {x, 0};
    info.ptPixelLocationRaw = {x, 0};
    frame.penInfo.penMask = 0xD;
    return platformFunctions().InjectSyntheticPointerInput(device, &frame, 1);
}

TEST_F(SimulatedDesktopTest, RefusesAPenFrameWithBothTimestampsAndAnUpWithoutContact) {
    // Built from the platform's flags: down is DOWN, PRIMARY, FIRSTBUTTON, INCONTACT and INRANGE;
    // lift is UP, PRIMARY and INRANGE; hover is UPDATE, PRIMARY and INRANGE. The pen takes PRIMARY
    // and the button, which the touch cases above refuse.
    constexpr std::uint32_t down = 0x12016, lift = 0x42002, hover = 0x22002;
    const auto& api = platformFunctions();
    const auto pen = api.CreateSyntheticPointerDevice(3, 1, 2);
    EXPECT_EQ(injectPen(pen, hover, 5, 9), 0);
    EXPECT_EQ(api.GetLastError(), 87u);
    // Each timestamp is accepted when it comes alone, so the refusal above is due to the pair.
    EXPECT_EQ(injectPen(pen, hover, 5), 1);
    EXPECT_EQ(injectPen(pen, hover, 0, 9), 1);
    // The pen is in range from the hovers just accepted, but that is not enough: UP needs a
    // contact to end.
    EXPECT_EQ(injectPen(pen, lift), 0) << "a pen that never touched";
    EXPECT_EQ(api.GetLastError(), 87u);
    EXPECT_EQ(injectPen(pen, down), 1);
    EXPECT_EQ(injectPen(pen, lift), 1);
    // The first lift ended the contact, so the same frame a second time has nothing to lift.
    EXPECT_EQ(injectPen(pen, lift), 0) << "lifted already";
    api.DestroySyntheticPointerDevice(pen);
}

// A misplaced UP: "all active injection contacts are cancelled"; "All
// active contacts are cancelled when a WM_DISPLAYCHANGE is received"; and a
// contact not sent again within about a second is cancelled.
TEST_F(SimulatedDesktopTest, CancelsContactsOnAMisplacedUpADisplayChangeAndASilence) {
    using namespace touch;
    // penMoves is penDown with UPDATE in place of DOWN. It is accepted just while the pen is in
    // contact, which makes it the probe for a cancelled contact.
    constexpr std::uint32_t penDown = 0x12016, penMoves = 0x22016, penLift = 0x42002;
    const auto& api = platformFunctions();
    const auto fingers = [&](std::uint32_t contacts) {
        return api.CreateSyntheticPointerDevice(2, contacts, 1);
    };
    // Run once from each side, as the cancelling crosses devices: the pen's mistake must end the
    // finger's contact and the finger's mistake the pen's.
    for (const bool penLifts : {true, false}) {
        SCOPED_TRACE(penLifts ? "the pen's misplaced UP: every contact of every device"
                              : "a finger's misplaced UP: every contact of every device");
        const auto pen = api.CreateSyntheticPointerDevice(3, 1, 2);
        const auto a = fingers(1);
        ASSERT_EQ(injectPen(pen, penDown), 1);
        ASSERT_EQ(touch::inject(a, {{0, down, 10}}), 1);
        if (penLifts) {
            // The pen went down at x 0 and lifts at x 5.
            EXPECT_EQ(injectPen(pen, penLift, 0, 0, 5), 0);
        } else {
            // The finger went down at x 10 and lifts at x 11.
            EXPECT_EQ(touch::inject(a, {{0, UP, 11}}), 0);
        }
        // Both devices are probed, the one that made the mistake and the other: an UPDATE in
        // contact is refused on each, since neither contact exists any more.
        EXPECT_EQ(injectPen(pen, penMoves), 0);
        EXPECT_EQ(touch::inject(a, {{0, moves, 10}}), 0);
        // A new DOWN is accepted, which it would not be for a contact still down. So the contacts
        // are really gone and the devices remain usable.
        EXPECT_EQ(injectPen(pen, penDown), 1);
        EXPECT_EQ(touch::inject(a, {{0, down, 10}}), 1);
        for (const auto device : {pen, a}) api.DestroySyntheticPointerDevice(device);
    }
    {
        SCOPED_TRACE("a display change: every contact of every device");
        const auto pen = api.CreateSyntheticPointerDevice(3, 1, 2);
        const auto a = fingers(2);
        const auto b = fingers(1);
        ASSERT_EQ(injectPen(pen, penDown), 1);
        // One contact down and one hovering, so that both states are seen to be cancelled.
        ASSERT_EQ(touch::inject(a, {{0, down}, {1, hover}}), 1);
        ASSERT_EQ(touch::inject(b, {{0, down}}), 1);
        changeDisplay();
        EXPECT_EQ(injectPen(pen, penMoves), 0);
        EXPECT_EQ(injectPen(pen, penDown), 1);
        // Refused because contact 0 is no longer down. It says nothing about the hover, which the
        // next line probes by itself.
        EXPECT_EQ(touch::inject(a, {{0, moves}, {1, hover}}), 0);
        EXPECT_EQ(touch::inject(a, {{1, UPDATE}}), 0) << "the hover is gone too";
        // Contact 1 is left out of this frame on purpose: were it still in range, the frame would
        // be refused for missing it.
        EXPECT_EQ(touch::inject(a, {{0, down}}), 1) << "and no contact is missing";
        EXPECT_EQ(touch::inject(b, {{0, down}}), 1);
        for (const auto device : {pen, a, b}) api.DestroySyntheticPointerDevice(device);
    }
    {
        SCOPED_TRACE("a silence: the device's contacts, unless sent again in time");
        // Shortens the silence after which a contact is cancelled, so that the test need not wait
        // a whole second.
        setCancelSilentMilliseconds(100);
        const auto pen = api.CreateSyntheticPointerDevice(3, 1, 2);
        const auto kept = fingers(1);
        const auto dropped = fingers(1);
        ASSERT_EQ(injectPen(pen, penDown), 1);
        ASSERT_EQ(touch::inject(kept, {{0, down}}), 1);
        ASSERT_EQ(touch::inject(dropped, {{0, down}}), 1);
        // Twelve rounds of at least 10 ms add up to 120 ms or more, longer than the limit of 100.
        // The contact lives on because each accepted frame starts its time anew. The step is far
        // below the limit, which leaves room for sleeps that run long.
        for (int i = 0; i < 12; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            EXPECT_EQ(touch::inject(kept, {{0, moves}}), 1) << "sent again every 10 ms";
        }
        // By now neither the pen nor `dropped` has sent a frame since its DOWN, at least 240 ms
        // ago, so both are past the limit.
        std::this_thread::sleep_for(std::chrono::milliseconds(120));
        EXPECT_EQ(injectPen(pen, penMoves), 0);
        EXPECT_EQ(injectPen(pen, penDown), 1);
        EXPECT_EQ(touch::inject(dropped, {{0, moves}}), 0);
        EXPECT_EQ(touch::inject(dropped, {{0, down}}), 1);
        // The limit is a setting of the desktop and not of a device, so destroying the devices
        // would not take it back.
        setCancelSilentMilliseconds(std::nullopt);
        for (const auto device : {pen, kept, dropped}) api.DestroySyntheticPointerDevice(device);
    }
}

TEST_F(SimulatedDesktopTest, BoundsTouchContactsByTheAttachedDisplaysInTheFlatSpace) {
    using namespace touch;
    // In the flat space the left display is at 0,0 and the primary at
    // 1280,200: the box is 3200x1280, with a gap beneath the left display.
    // The detached display lies beyond it.
    setDisplays({{1920, 1080, 0, 0}, {1280, 1024, -1280, -200}, {800, 600, 3200, 0, false}});
    // The left display's corner at -1280,-200 becomes 0,0, so every position shifts by 1280,200.
    // The corner 3199,1279 is the last point inside; 3200 and 1280 are the first outside. 100,1100
    // lies in the gap below the left display, yet is accepted because the whole box counts.
    // 4500,300 falls on the detached display, now at 4480,200, and is refused because that display
    // does not widen the box.
    const struct {
        std::int32_t x, y;
        bool accepted;
    } cases[] = {
        {0, 0, true},     {3199, 1279, true}, {100, 1100, true},
        {3200, 5, false}, {5, 1280, false},   {4500, 300, false},
    };
    const auto& api = platformFunctions();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        // A device of its own for each point, so every DOWN starts without a contact and the
        // position alone decides.
        const auto device = api.CreateSyntheticPointerDevice(2, 1, 1);
        ASSERT_NE(device, 0u);
        EXPECT_EQ(touch::inject(device, {{0, down, c.x, c.y}}), c.accepted ? 1 : 0);
        api.DestroySyntheticPointerDevice(device);
    }
    // Back to the single 1920x1080 display that other tests count on for their edges.
    setDisplays({{1920, 1080, 0, 0}});
}

TEST_F(SimulatedDesktopTest, AcceptsTouchFramesPerDeviceWithUnmaskedValuesUnread) {
    using namespace touch;
    const auto& api = platformFunctions();
    // Device a holds just two contacts, yet takes the id 1000 below: the limit is on how many
    // there are, not on their ids.
    const auto a = api.CreateSyntheticPointerDevice(2, 2, 1);
    const auto b = api.CreateSyntheticPointerDevice(2, 256, 3);
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    // The count may be 1 to 256; one more and none at all are both refused.
    EXPECT_EQ(api.CreateSyntheticPointerDevice(2, 257, 1), 0u);
    EXPECT_EQ(api.CreateSyntheticPointerDevice(2, 0, 1), 0u);
    // These run in order on device a, each building on the one before. Contact 0 goes down, moves
    // to x 5, lifts to a hover there and is cancelled, so the last frame may leave it out. Contact
    // 1000 hovers, goes down, moves and lifts. The second frame has every mask bit set and its
    // values at their limits, 359 and 1024.
    const Frame accepted[] = {
        // Unmasked values are not read.
        {{.id = 0,
          .flags = down,
          .mask = 0,
          .orientation = 360,
          .pressure = 5000,
          .rect = {9, 9, 1, 1}}},
        {{.id = 0,
          .flags = moves,
          .x = 5,
          .mask = 7,
          .orientation = 359,
          .pressure = 1024,
          .rect = {5, 7, 5, 7}},
         {1000, hover}},
        {{0, upToHover, 5}, {1000, INRANGE | INCONTACT | DOWN}},
        {{0, hover | CANCELED, 5}, {1000, INRANGE | INCONTACT | UPDATE}},
        {{1000, UP}},
    };
    for (const Frame& frame : accepted) {
        EXPECT_EQ(touch::inject(a, frame), 1) << api.GetLastError();
        // Another device's contacts are its own.
        EXPECT_EQ(touch::inject(b, {{7, down}}), 1) << api.GetLastError();
        // Lifting contact 7 in each round lets it go down again in the next, and leaves device b
        // without contacts for the full frame below.
        EXPECT_EQ(touch::inject(b, {{7, UP}}), 1) << api.GetLastError();
    }
    // 256 contacts in one frame, each read.
    Frame many;
    // Each contact has its id as its x, 0 to 255, which is within the display and tells the
    // records apart afterwards.
    for (std::uint32_t id = 0; id < 256; ++id)
        many.push_back({id, down, static_cast<std::int32_t>(id)});
    // Drops the calls recorded so far, so the injection that follows is the sole entry.
    clearCalls();
    EXPECT_EQ(touch::inject(b, many), 1) << api.GetLastError();
    const auto recorded = calls();
    ASSERT_EQ(recorded.size(), 1u);
    // The sizes are asserted before the last contact is indexed. Its x of 255 then shows that the
    // records were read one after another and not the first one repeatedly.
    ASSERT_EQ(recorded[0].touchFrames.size(), 256u);
    EXPECT_EQ(recorded[0].touchFrames[255].ptPixelLocation[0], 255);
    EXPECT_FALSE(recorded[0].frame) << "a touch injection has no pen frame";
    api.DestroySyntheticPointerDevice(a);
    api.DestroySyntheticPointerDevice(b);
}

TEST_F(SimulatedDesktopTest, ReadsTouchRecordsAtThePlatformOffsets) {
    // The pointer part is laid out as for a pen. The touch fields follow from 104: flags, mask,
    // the two rectangles of 16 bytes each at 112 and 128, then orientation at 144 and pressure at
    // 148.
    RecordBytes record;
    record.put(0, std::uint32_t{2});
    record.put(8, std::uint32_t{2});
    record.put(12, std::uint32_t{9});
    record.put(20, std::uint32_t{0x10006});
    record.put(40, std::int32_t{-7});
    record.put(44, std::int32_t{9});
    record.put(104, std::uint32_t{0xA});
    record.put(108, std::uint32_t{0x7});
    // One edge in each round, 4 bytes apart: the contact area gets 100 to 103 at 112, 116, 120 and
    // 124, and the raw one gets -200 to -203 from 128. All eight values differ, so a swapped edge
    // or rectangle would show.
    for (std::size_t i = 0; i < 4; ++i) {
        record.put(112 + 4 * i, static_cast<std::int32_t>(100 + i));
        record.put(128 + 4 * i, static_cast<std::int32_t>(-200 - static_cast<std::int32_t>(i)));
    }
    record.put(144, std::uint32_t{359});
    record.put(148, std::uint32_t{1024});
    const TouchFrame f = decodeTouchFrame(record.bytes);
    EXPECT_EQ(f.type, 2u);
    EXPECT_EQ(f.pointerType, 2u);
    EXPECT_EQ(f.pointerId, 9u);
    EXPECT_EQ(f.pointerFlags, 0x10006u);
    EXPECT_EQ(f.ptPixelLocation[0], -7);
    EXPECT_EQ(f.ptPixelLocation[1], 9);
    EXPECT_EQ(f.touchFlags, 0xAu);
    EXPECT_EQ(f.touchMask, 0x7u);
    // The edges are copied into a vector because plain arrays would be compared by address and not
    // by content.
    EXPECT_EQ(std::vector<std::int32_t>(f.rcContact, f.rcContact + 4),
              (std::vector<std::int32_t>{100, 101, 102, 103}));
    EXPECT_EQ(std::vector<std::int32_t>(f.rcContactRaw, f.rcContactRaw + 4),
              (std::vector<std::int32_t>{-200, -201, -202, -203}));
    EXPECT_EQ(f.orientation, 359u);
    EXPECT_EQ(f.pressure, 1024u);
}

TEST(SimulatedDesktopTrace, WritesEachTouchContactOfAnInjection) {
    TouchFrame lifted;
    lifted.type = 2;
    lifted.pointerId = 1;
    lifted.pointerFlags = 0x40000 | 0x8000;  // UP | CANCELED
    lifted.rcContact[2] = -5;
    lifted.rcContactRaw[3] = 8;
    // A copy, so this contact has the same rectangles as the lifted one; the new flags are UPDATE,
    // INCONTACT and INRANGE, without the cancelled bit.
    TouchFrame moving = lifted;
    moving.pointerId = 2;
    moving.pointerFlags = 0x20006;
    moving.orientation = 90;
    const Call inject{.kind = Call::Kind::Inject,
                      .tNs = 7,
                      .device = 4096,
                      .count = 2,
                      .result = 1,
                      .touchFrames = {lifted, moving}};
    const auto json = testsupport::parseJson(traceLine(inject));
    // Touch contacts are written as an array named "frames", even when there is one; "frame" is
    // kept for the pen's single record.
    EXPECT_FALSE(json.contains("frame"));
    const auto& frames = json.at("frames");
    ASSERT_EQ(frames.size(), 2u);
    std::vector<std::string> keys;
    // Taken from the second contact, as the first is cancelled and would have "canceled" among its
    // names. The expected list is again in byte order.
    for (const auto& [key, value] : frames.at(1).items()) keys.push_back(key);
    EXPECT_EQ(keys,
              (std::vector<std::string>{"ButtonChangeType", "InputData",       "PerformanceCount",
                                        "dwKeyStates",      "dwTime",          "frameId",
                                        "historyCount",     "hwndTarget",      "orientation",
                                        "pointerFlags",     "pointerId",       "pointerType",
                                        "pressure",         "ptPixelLocation", "ptPixelLocationRaw",
                                        "rcContact",        "rcContactRaw",    "sourceDevice",
                                        "touchFlags",       "touchMask",       "type"}));
    EXPECT_TRUE(frames.at(0).at("canceled").get<bool>());
    EXPECT_EQ(frames.at(0).at("rcContact").at(2).get<std::int64_t>(), -5);
    EXPECT_EQ(frames.at(0).at("rcContactRaw").at(3).get<std::int64_t>(), 8);
    EXPECT_EQ(frames.at(1).at("pointerId").get<std::int64_t>(), 2);
    EXPECT_EQ(frames.at(1).at("orientation").get<std::int64_t>(), 90);
}

// The platform's most contacts, every number at its widest: the line is
// still whole.
TEST(SimulatedDesktopTrace, TheWidestTouchLineIsWrittenWhole) {
    constexpr auto u32 = std::numeric_limits<std::uint32_t>::max();
    constexpr auto u64 = std::numeric_limits<std::uint64_t>::max();
    constexpr auto i32 = std::numeric_limits<std::int32_t>::min();
    // The inner braces fill the fields that pen and touch frames share, with the same values as in
    // the pen's test. After them come flags, mask, the two rectangles, orientation and pressure.
    const TouchFrame widest{
        {u32, u32, u32, u32, u32, u64, u64, {i32, i32}, {i32, i32}, u32, u32, i32, u32, u64, i32},
        u32,
        u32,
        {i32, i32, i32, i32},
        {i32, i32, i32, i32},
        u32,
        u32};
    Call inject = widestInjection();
    // 256 is the most contacts a device can be created with, so no accepted injection has a longer
    // list.
    inject.touchFrames = std::vector<TouchFrame>(256, widest);
    const auto json = wholeLine(inject);
    ASSERT_EQ(json.at("frames").size(), 256u);
    // The last field of the last contact: a line cut anywhere in the array would not get this far.
    EXPECT_EQ(json.at("frames").at(255).at("pressure").get<std::uint64_t>(), u32);
    // Follows from pointerFlags having every bit set, so the extra member is written for all 256
    // contacts and counts towards the longest line.
    EXPECT_TRUE(json.at("frames").at(255).at("canceled").get<bool>());
}

}  // namespace
