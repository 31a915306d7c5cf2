// The error mode the reporter sets for itself, and so for RustDesk: the bits
// that keep dialogs away are added to whatever the caller had set.
#include <windows.h>

#include <gtest/gtest.h>

#include "platform/platform.h"

namespace {

class ErrorMode : public testing::Test {
 protected:
  ~ErrorMode() override { SetErrorMode(saved_); }

  const UINT saved_ = GetErrorMode();
};

TEST_F(ErrorMode, AddsNoDialogsToTheCallersBits) {
  constexpr UINT kAdded = SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX;
  // Not SEM_NOALIGNMENTFAULTEXCEPT: Windows never clears it once set, and it
  // would stay with the rest of the test program.
  for (const UINT callers : {UINT{0}, UINT{SEM_NOOPENFILEERRORBOX}, UINT{SEM_FAILCRITICALERRORS},
                             UINT{SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX}}) {
    SetErrorMode(callers);
    const UINT before = GetErrorMode();
    ASSERT_EQ(before, callers);
    platform::avoidErrorDialogs();
    EXPECT_EQ(GetErrorMode(), before | kAdded) << "from " << callers;
  }
}

}  // namespace
