#include <windows.h>

#include "platform/platform.h"

namespace platform {

void avoidErrorDialogs() {
  // A process inherits its parent's error mode unless it is created with
  // CREATE_DEFAULT_ERROR_MODE, so RustDesk gets these too: a missing DLL or
  // a crash then ends it at once instead of waiting on a dialog no one sees.
  // (Wine does not pass the mode on to a child.) Bits a caller set stay.
  SetErrorMode(GetErrorMode() | SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
}

}  // namespace platform
