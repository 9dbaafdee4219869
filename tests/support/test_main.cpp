// The tests' entry: on Windows, failures are reported, never shown in dialogs.
// A run in which every test skipped itself ends with 77, which CTest reports
// as skipped rather than passed.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

int main(int argc, char** argv) {
#ifdef _WIN32
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
#endif
    testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    const testing::UnitTest& run = *testing::UnitTest::GetInstance();
    constexpr int allSkipped = 77;
    if (status == 0 && run.successful_test_count() == 0 && run.skipped_test_count() > 0) {
        return allSkipped;
    }
    return status;
}
