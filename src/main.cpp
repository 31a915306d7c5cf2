// rustdesk-id: prints the ID of the RustDesk application installed on this
// machine, or a status word that says why there is none. The one line on
// standard output is the whole answer; the exit status is always 0.
#include "id_reader.h"
#include "platform/platform.h"
#include "query_rustdesk.h"

int main() {
  platform::avoidErrorDialogs();
  IdReader reader;
  platform::writeLine(queryRustDesk(reader, L"rustdesk-id"));
  return 0;
}
