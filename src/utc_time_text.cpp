#include "utc_time_text.h"

namespace {

// At least `width` digits, zeros in front. By hand, as the link then brings
// in no formatted printing.
void append(std::wstring& text, unsigned value, std::size_t width) {
  wchar_t digits[10];
  std::size_t count = 0;
  do {
    digits[count++] = static_cast<wchar_t>(L'0' + value % 10);
    value /= 10;
  } while (value > 0 || count < width);
  while (count > 0) text += digits[--count];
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
