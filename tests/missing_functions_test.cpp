// A system that lacks platform functions. The test runner starts this
// program once per case, with the simulated desktop told which functions it
// lacks, and selects the matching suite.
#include <gtest/gtest.h>

#include "quillo/quillo.h"
#include "support/desktop_fixture.h"
#include "windows/windows_api.h"

namespace {

using testsupport::DesktopTest;

// QUILLO_SIM_MISSING=EnumDisplayDevicesW
using WithoutDisplayEnumeration = DesktopTest;

// Without enumeration the set comes back empty instead of as an error, so index 0 is already out
// of range. The two refusals differ in wording, "Wrong screenId" against "wrong screenID", and
// both are compared letter for letter.
TEST_F(WithoutDisplayEnumeration, GivesAnEmptyScreenSet) {
    const auto set = quillo::GetScreenSet();
    EXPECT_EQ(set.count, 0);
    EXPECT_EQ(set.GetScreen(0).second.Text(), "Wrong screenId");
    EXPECT_EQ(quillo::CreatePointerForScreen(0).second.Text(), "wrong screenID");
}

// QUILLO_SIM_MISSING=CreateSyntheticPointerDevice,InjectSyntheticPointerInput,
// DestroySyntheticPointerDevice (a system without pen injection)
using WithoutPenInjection = DesktopTest;

TEST_F(WithoutPenInjection, PointerCreationIsRefusedByName) {
    // The screen is still found, so the refusal below comes from the lacking function and not from
    // a bad index.
    EXPECT_EQ(quillo::GetScreenSet().count, 1);
    auto [pointer, error] = quillo::CreatePointerForScreen(0);
    EXPECT_EQ(pointer, nullptr);
    EXPECT_EQ(error.Text(),
              "CreateSyntheticPointerDevice is not available: synthetic pen input needs "
              "Windows 10 version 1809 or later");
    // Creation checks for its functions before it uses one, so the desktop has recorded no call.
    EXPECT_TRUE(calls().empty());
}

TEST_F(WithoutPenInjection, TouchCreationIsRefusedByName) {
    auto [touch, error] = quillo::CreateTouchForDesktop(2);
    EXPECT_EQ(touch, nullptr);
    EXPECT_EQ(error.Text(),
              "CreateSyntheticPointerDevice is not available: synthetic touch input needs "
              "Windows 10 version 1809 or later");
    EXPECT_TRUE(calls().empty());
}

// Skips Create, so the zeroed device has no handle. 127 is the Windows code for a procedure that
// was not found.
TEST_F(WithoutPenInjection, FramesFailWithProcedureNotFound) {
    quillo::detail::_PointerDevice device{};
    EXPECT_EQ(device.Update(1, 1, 0, 0, 0).Text(), "injectSyntheticPointerInput: failed(127)");
    device.Destroy();  // nothing to call, nothing breaks
}

// QUILLO_SIM_MISSING=InjectSyntheticPointerInput
using WithoutInjection = DesktopTest;

// Creation itself would work here, yet it is refused at once: a pen that could be made but not
// moved is not handed out, and no device is left behind to release.
TEST_F(WithoutInjection, PointerCreationNamesTheMissingFunction) {
    auto [pointer, error] = quillo::CreatePointerForScreen(0);
    EXPECT_EQ(pointer, nullptr);
    EXPECT_EQ(error.Text(),
              "InjectSyntheticPointerInput is not available: synthetic pen input needs "
              "Windows 10 version 1809 or later");
    EXPECT_TRUE(calls().empty());
}

TEST_F(WithoutInjection, TouchCreationNamesTheMissingFunction) {
    auto [touch, error] = quillo::CreateTouchForScreen(0, 1);
    EXPECT_EQ(touch, nullptr);
    EXPECT_EQ(error.Text(),
              "InjectSyntheticPointerInput is not available: synthetic touch input needs "
              "Windows 10 version 1809 or later");
    EXPECT_TRUE(calls().empty());
}

// QUILLO_SIM_MISSING=GetForegroundWindow,GetLastError
using WithoutHelpers = DesktopTest;

// Neither lack stops the pen. A frame without a foreground window lookup goes out with target 0,
// and a failure whose code cannot be read is reported as 127, not as the 87 set below.
TEST_F(WithoutHelpers, FramesHaveNoTargetAndFailuresNoCode) {
    auto [pointer, error] = quillo::CreatePointerForScreen(0);
    ASSERT_FALSE(error);
    EXPECT_FALSE(pointer->Update(1, 1, 0));
    quillo::sim::setInjectError(87);
    EXPECT_EQ(pointer->Update(1, 1, 0).Text(), "injectSyntheticPointerInput: failed(127)");
    pointer->Destroy();
    // Looks at the whole recording, so the refused frame has to carry target 0 as well.
    for (const auto& f : frames()) EXPECT_EQ(f.hwndTarget, 0u);
}

}  // namespace
