/*
 * Judges the outcome before the reader, so a failure outranks whatever was read.
 */
#include "result_line.h"

std::string_view resultLine(const RunOutcome& outcome, const IdReader& reader) {
  if (!succeeded(outcome)) return "ID_READ_FAILED";
  return idOf(reader).value_or("INVALID_ID");
}
