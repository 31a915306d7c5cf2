// The question both programs ask: the line that the installed RustDesk
// application's answer comes to.
#pragma once

#include <string_view>

#include "id_reader.h"

// Finds RustDesk, runs it hidden with --get-id and judges its output: the
// ID, or RUSTDESK_NOT_FOUND, ID_READ_FAILED or INVALID_ID. A failed run is
// told to a debugger, the line starting with `program` (e.g. "rustdesk-id").
// Never throws; an ID points into `reader`.
std::string_view queryRustDesk(IdReader& reader, std::wstring_view program);
