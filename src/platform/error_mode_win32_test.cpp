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
  for (const UINT callers : {UINT{0}, UINT{SEM_NOOPENFILEERRORBOX}, UINT{SEM_FAILCRITICALERRORS},
                             UINT{SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX},
                             UINT{SEM_NOALIGNMENTFAULTEXCEPT | SEM_NOOPENFILEERRORBOX}}) {
    SetErrorMode(callers);
    // Windows never clears SEM_NOALIGNMENTFAULTEXCEPT once it is set, so the
    // mode to keep is the one the system holds now.
    const UINT before = GetErrorMode();
    ASSERT_EQ(before & callers, callers);
    platform::avoidErrorDialogs();
    EXPECT_EQ(GetErrorMode(), before | kAdded) << "from " << callers;
  }
}

}  // namespace
