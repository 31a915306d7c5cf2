// Turning libFuzzer's bytes into the wide strings the Windows-side code takes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Reads the bytes as little-endian UTF-16 code units, as Windows stores them.
// Every unit is allowed, lone surrogates and NUL included; an odd last byte is
// dropped.
inline std::wstring utf16Units(const std::uint8_t* data, std::size_t size) {
  std::wstring units;
  for (std::size_t i = 0; i + 1 < size; i += 2) {
    units += static_cast<wchar_t>(data[i] | data[i + 1] << 8);
  }
  return units;
}

// Splits the text at each `separator`, into at most `count` pieces; the last
// piece keeps whatever separators follow.
inline std::vector<std::wstring_view> splitInto(std::wstring_view text, wchar_t separator,
                                                std::size_t count) {
  std::vector<std::wstring_view> pieces;
  while (pieces.size() + 1 < count) {
    const std::size_t at = text.find(separator);
    if (at == std::wstring_view::npos) break;
    pieces.push_back(text.substr(0, at));
    text.remove_prefix(at + 1);
  }
  pieces.push_back(text);
  return pieces;
}
