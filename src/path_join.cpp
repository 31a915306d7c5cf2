#include "path_join.h"

#include <vector>

namespace {

bool isSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// Length of a leading drive ("C:") or share ("\\host\share") prefix, 0 when
// there is none. Windows looks for a leading separator first, so "\:" is
// rooted; any other unit before a colon is a drive.
std::size_t prefixLength(std::wstring_view path) {
  if (path.size() < 2) return 0;
  if (isSeparator(path[0])) {
    if (!isSeparator(path[1])) return 0;
    std::size_t separators = 0;
    for (std::size_t i = 2; i < path.size(); ++i) {
      if (isSeparator(path[i]) && ++separators == 2) return i;
    }
    return path.size();
  }
  return path[1] == L':' ? 2 : 0;
}

}  // namespace

std::wstring normalizePath(std::wstring_view path) {
  const std::size_t prefix = prefixLength(path);
  std::wstring result(path.substr(0, prefix));
  for (wchar_t& c : result) {
    if (c == L'/') c = L'\\';
  }
  const bool share = prefix > 0 && isSeparator(path[0]);
  const std::wstring_view rest = path.substr(prefix);
  const bool rooted = !rest.empty() && isSeparator(rest.front());

  std::vector<std::wstring_view> elements;
  for (std::size_t start = 0; start < rest.size();) {
    std::size_t end = start;
    while (end < rest.size() && !isSeparator(rest[end])) ++end;
    const std::wstring_view element = rest.substr(start, end - start);
    start = end + 1;
    if (element.empty() || element == L".") continue;
    if (element == L"..") {
      if (!elements.empty() && elements.back() != L"..") {
        elements.pop_back();
        continue;
      }
      // Nothing above the root; a relative path keeps its leading "..".
      if (rooted) continue;
    }
    elements.push_back(element);
  }

  // "x\..\C:\y" must not turn into the absolute "C:\y".
  if (prefix == 0 && !rooted && !elements.empty() &&
      elements.front().find(L':') != std::wstring_view::npos) {
    result += L".\\";
  }
  if (rooted) result += L'\\';
  for (std::size_t i = 0; i < elements.size(); ++i) {
    if (i > 0) result += L'\\';
    result += elements[i];
  }
  if (elements.empty() && !rooted && !share) result += L'.';
  // Windows passes a path that begins "\??\" to the kernel unread, as an NT
  // object name ("\??\C:\y" is C:\y itself). A rooted result that would begin
  // so keeps a "." in front: "\x\..\??\C:\y" gives "\.\??\C:\y", which
  // Windows reads as a folder "??" on the current drive and which cleans to
  // itself.
  if (std::wstring_view(result).starts_with(L"\\??\\")) result.insert(1, L".\\");
  return result;
}

std::wstring joinPath(std::initializer_list<std::wstring_view> elements) {
  std::wstring joined;
  for (std::wstring_view element : elements) {
    if (element.empty()) continue;
    if (!joined.empty() && joined.back() != L':') {
      // One separator at each junction. Cleaning collapses runs, but not in a
      // share prefix, where "\\host" and "\share" must not leave the share
      // name empty, nor "\" and "\host" make a share.
      while (!element.empty() && isSeparator(element.front())) element.remove_prefix(1);
      if (!isSeparator(joined.back())) joined += L'\\';
    }
    joined += element;
  }
  return joined.empty() ? joined : normalizePath(joined);
}
