// The line a run of the application comes to.
#pragma once

#include <string_view>

#include "id_reader.h"
#include "run_outcome.h"

// The ID when the run succeeded and its output is an ID, "INVALID_ID" when it
// succeeded with anything else, and "ID_READ_FAILED" when it failed, whatever
// it printed: the output of a failed run is not trusted, even a well-formed
// ID. An ID points into `reader`.
std::string_view resultLine(const RunOutcome& outcome, const IdReader& reader);
