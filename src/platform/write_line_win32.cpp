#include <windows.h>

#include <algorithm>

#include "platform/platform.h"

namespace platform {
namespace {

// Room for every line this program writes, and the line feed, many times over.
constexpr std::size_t kLineBuffer = 64;

// Writes all of `count` units, going on after a short write.
template <typename Unit, typename Write>
bool writeAll(const Unit* units, std::size_t count, Write write) {
  while (count > 0) {
    DWORD written = 0;
    if (!write(units, static_cast<DWORD>(count), &written) || written == 0) return false;
    units += std::min<std::size_t>(written, count);
    count -= std::min<std::size_t>(written, count);
  }
  return true;
}

// Hands the text and a line feed to `writePiece` in pieces that fit a
// buffer on the stack: one piece for every line this program writes.
template <typename Unit, typename WritePiece>
void inPieces(std::string_view text, WritePiece writePiece) {
  Unit piece[kLineBuffer];
  std::size_t length = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    // The line is ASCII, so widening each byte is exact.
    piece[length++] = static_cast<Unit>(i < text.size() ? text[i] : '\n');
    if (length == kLineBuffer || i == text.size()) {
      if (!writePiece(piece, length)) return;
      length = 0;
    }
  }
}

}  // namespace

void writeLine(std::string_view text) {
  // Not owned: standard handles are never closed here.
  const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  if (output == nullptr || output == INVALID_HANDLE_VALUE) return;

  DWORD mode = 0;
  if (GetConsoleMode(output, &mode)) {
    // A console takes UTF-16 text, and needs no code page to show it.
    inPieces<wchar_t>(text, [output](const wchar_t* piece, std::size_t length) {
      return writeAll(piece, length, [output](const wchar_t* units, DWORD count, DWORD* written) {
        return WriteConsoleW(output, units, count, written, nullptr) != 0;
      });
    });
    return;
  }
  // Pipes and files get the bytes as they are: one line feed, no carriage return.
  inPieces<char>(text, [output](const char* piece, std::size_t length) {
    return writeAll(piece, length, [output](const char* bytes, DWORD count, DWORD* written) {
      return WriteFile(output, bytes, count, written, nullptr) != 0;
    });
  });
}

}  // namespace platform
