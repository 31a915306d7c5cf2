#include "utc_time_text.h"

namespace {

// At least `width` digits, zeros in front.
void append(std::wstring& text, unsigned value, std::size_t width) {
  std::wstring digits = std::to_wstring(value);
  if (digits.size() < width) text.append(width - digits.size(), L'0');
  text += digits;
}

}  // namespace

std::wstring utcTimeText(const UtcTime& time) {
  std::wstring text;
  append(text, time.year, 4);
  text += L'-';
  append(text, time.month, 2);
  text += L'-';
  append(text, time.day, 2);
  text += L'T';
  append(text, time.hour, 2);
  text += L':';
  append(text, time.minute, 2);
  text += L':';
  append(text, time.second, 2);
  text += L'Z';
  return text;
}
