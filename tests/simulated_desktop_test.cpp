// The simulated desktop itself: its settings, its handles and errors, how it
// reads frames, and its trace lines.
#include "simulated/simulated_desktop.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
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

TEST(SimulatedDesktopSettings, ReadsDisplayLists) {
    const struct {
        const char* text;
        std::vector<Display> displays;
    } cases[] = {
        {"", {}},
        {"1920x1080@0,0", {{1920, 1080, 0, 0}}},
        {"1920x1080@-1920,0;1280x1024@0,-1024", {{1920, 1080, -1920, 0}, {1280, 1024, 0, -1024}}},
        {"~800x600@5,6;4294967295x0@-2147483648,2147483647",
         {{800, 600, 5, 6, false}, {4294967295u, 0, -2147483648, 2147483647}}},
    };
    for (const auto& c : cases) {
        const auto parsed = parseDisplays(c.text);
        ASSERT_TRUE(std::holds_alternative<std::vector<Display>>(parsed)) << c.text;
        EXPECT_EQ(std::get<std::vector<Display>>(parsed), c.displays) << c.text;
    }
}

TEST(SimulatedDesktopSettings, RefusesMalformedDisplaysNamingTheEntry) {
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
        EXPECT_TRUE(
            message.starts_with("QUILLO_SIM_DISPLAYS: bad entry \"" + std::string(c.entry) + "\""))
            << message;
    }
}

TEST(SimulatedDesktopSettings, ReadsErrorCodesAndMissingFunctions) {
    EXPECT_EQ(std::get<std::uint32_t>(parseErrorCode("X", "87")), 87u);
    EXPECT_EQ(std::get<std::uint32_t>(parseErrorCode("X", "4294967295")), 4294967295u);
    EXPECT_EQ(std::get<std::uint32_t>(parseMicroseconds("X", "150")), 150u);
    EXPECT_EQ(std::get<std::string>(parseMicroseconds("QUILLO_SIM_NOT_READY_US", "0.1")),
              "QUILLO_SIM_NOT_READY_US: bad value \"0.1\" (expected microseconds of 0 to "
              "4294967295)");
    for (const char* bad : {"", "-1", "4294967296", "0x10", "8 "}) {
        const auto parsed = parseErrorCode("QUILLO_SIM_INJECT_ERROR", bad);
        ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << bad;
        EXPECT_TRUE(std::get<std::string>(parsed).starts_with(
            "QUILLO_SIM_INJECT_ERROR: bad value \"" + std::string(bad) + "\""));
    }
    EXPECT_EQ(
        std::get<std::set<std::string>>(parseMissing("GetLastError,CreateSyntheticPointerDevice")),
        (std::set<std::string>{"GetLastError", "CreateSyntheticPointerDevice"}));
    EXPECT_TRUE(std::get<std::set<std::string>>(parseMissing("")).empty());
    for (const char* bad : {"Sleep", "GetLastError,", "getlasterror"}) {
        EXPECT_TRUE(std::holds_alternative<std::string>(parseMissing(bad))) << bad;
    }
}

TEST(SimulatedDesktopSettings, QuotesTheRefusedEntryAsTheCommandLineDoes) {
    const std::string raw = "\xff\"\n";
    const std::string shown = R"("\xff\"\n")";
    const auto message = [](const auto& parsed) { return std::get<std::string>(parsed); };
    EXPECT_TRUE(message(parseDisplays("1x1@0,0;" + raw))
                    .starts_with("QUILLO_SIM_DISPLAYS: bad entry " + shown + " "));
    EXPECT_TRUE(message(parseErrorCode("QUILLO_SIM_CREATE_ERROR", raw))
                    .starts_with("QUILLO_SIM_CREATE_ERROR: bad value " + shown + " "));
    EXPECT_TRUE(message(parseMissing("GetLastError," + raw))
                    .starts_with("QUILLO_SIM_MISSING: bad entry " + shown + " "));
}

class SimulatedDesktopTest : public testsupport::DesktopTest {};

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
    EXPECT_EQ(api.InjectSyntheticPointerInput(a, &frame, 0), 0);
    EXPECT_EQ(api.GetLastError(), 87u);
    api.DestroySyntheticPointerDevice(a);
    EXPECT_EQ(api.InjectSyntheticPointerInput(a, &frame, 1), 0);
    EXPECT_EQ(api.GetLastError(), 6u);
    EXPECT_EQ(api.InjectSyntheticPointerInput(0xdead, &frame, 1), 0);
    EXPECT_EQ(api.GetLastError(), 6u);
    frame._type = 2;  // a touch frame for a pen
    EXPECT_EQ(api.InjectSyntheticPointerInput(b, &frame, 1), 0);
    EXPECT_EQ(api.GetLastError(), 87u);
    EXPECT_EQ(api.CreateSyntheticPointerDevice(3, 2, 2), 0u);  // a pen has one contact
    EXPECT_EQ(api.GetLastError(), 87u);
    api.DestroySyntheticPointerDevice(b);
}

TEST_F(SimulatedDesktopTest, AcceptsAndRefusesRecordsAndModesAsThePlatformDoes) {
    const auto& api = platformFunctions();
    for (const std::uint32_t cb : {0u, 839u, 840u}) {
        quillo::detail::_DISPLAY_DEVICE device{};
        device.Cb = cb;
        EXPECT_EQ(api.EnumDisplayDevicesW(nullptr, 0, &device, 0), cb == 840 ? 1 : 0) << cb;
    }

    const std::u16string name = u"\\\\.\\DISPLAY1";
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
        const auto device = api.CreateSyntheticPointerDevice(3, 1, feedback);
        EXPECT_EQ(device != 0, feedback >= 1 && feedback <= 3) << feedback;
        if (device != 0) api.DestroySyntheticPointerDevice(device);
    }
}

TEST(SimulatedDesktopModules, AreFoundByNameInAnyCase) {
    const auto user32 = findModule("user32.dll");
    const auto kernel32 = findModule("Kernel32.dll");
    ASSERT_NE(user32, nullptr);
    ASSERT_NE(kernel32, nullptr);
    EXPECT_NE(user32, kernel32);
    EXPECT_EQ(findModule("USER32.DLL"), user32);
    EXPECT_EQ(findModule("User32.Dll"), user32);
    EXPECT_EQ(findModule("kernel32.dll"), kernel32);
    EXPECT_EQ(findModule("user32"), nullptr);
    EXPECT_EQ(findModule("user32.dll "), nullptr);
    EXPECT_NE(findFunction(findModule("KERNEL32.DLL"), "GetLastError"), nullptr);
    EXPECT_EQ(findFunction(kernel32, "getlasterror"), nullptr) << "function names keep their case";
}

TEST_F(SimulatedDesktopTest, KeepsTheLastErrorPerThread) {
    const auto& api = platformFunctions();
    setCreateError(1450);
    EXPECT_EQ(api.CreateSyntheticPointerDevice(3, 1, 2), 0u);
    setCreateError(5);
    std::uint32_t seenByOther = 0;
    std::thread other([&] {
        EXPECT_EQ(api.CreateSyntheticPointerDevice(3, 1, 2), 0u);
        seenByOther = api.GetLastError();
    });
    other.join();
    EXPECT_EQ(seenByOther, 5u);
    EXPECT_EQ(api.GetLastError(), 1450u);
}

TEST_F(SimulatedDesktopTest, ReadsFramesAtThePlatformOffsets) {
    unsigned char record[pointerTypeInfoSize] = {};
    const auto put = [&](std::size_t at, auto value) {
        std::memcpy(record + at, &value, sizeof value);
    };
    put(0, std::uint32_t{3});
    put(20, std::uint32_t{0x22016});
    put(32, std::uint64_t{0x1234567890});
    put(40, std::int32_t{-7});
    put(44, std::int32_t{9});
    put(56, std::int32_t{11});
    put(60, std::int32_t{12});
    put(88, std::uint64_t{0xFFFFFFFFFFFFFFFF});
    put(108, std::uint32_t{0xD});
    put(112, std::uint32_t{32767});
    put(120, std::int32_t{-30});
    put(124, std::int32_t{45});
    const PenFrame f = decodePenFrame(record);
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
    constexpr auto i32 = std::numeric_limits<std::int32_t>::min();
    const PenFrame frame{u32, u32, u32, u32, u32, u64, u64, {i32, i32}, {i32, i32}, u32, u32,
                         i32, u32, u64, i32, u32, u32, u32, u32,        i32,        i32};
    const Call inject{.kind = Call::Kind::Inject,
                      .tNs = u64,
                      .device = u64,
                      .count = u32,
                      .result = u64,
                      .lastError = u32,
                      .frame = frame};
    TraceLineBuffer buffer;
    const std::string_view line = formatTraceLine(inject, buffer);
    ASSERT_EQ(line.back(), '\n');
    const auto json = testsupport::parseJson(std::string(line));
    EXPECT_EQ(json.at("frame").at("tiltY").get<std::int64_t>(), i32);
    EXPECT_EQ(json.at("t_ns").get<std::uint64_t>(), u64);
}

TEST(SimulatedDesktopTrace, WritesOneJsonObjectPerCall) {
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
    for (const auto& [key, value] : f.items()) keys.push_back(key);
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
    EXPECT_FALSE(json.contains("canceled"));

    // A cancelled interaction is said outright, beside its flags.
    inject.frame->pointerFlags = 0x8000 | 0x40000 | 0x2;
    EXPECT_TRUE(testsupport::parseJson(traceLine(inject)).at("canceled").get<bool>());
}

}  // namespace
