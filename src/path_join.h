// Lexical joining and cleaning of Windows paths. Pure text work: nothing here
// asks the file system, so links and the current folder play no part.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

// Cleans a path the way Windows reads it: runs of separators collapse to one
// backslash, '/' counts as a separator, '.' elements go, and '..' removes the
// element before it. A drive ("C:") or share ("\\host\share") prefix stays in
// front. Cleaning changes no path's kind: a relative one never becomes
// absolute, and a rooted one never becomes an NT object name ("\??\...").
std::wstring normalizePath(std::wstring_view path);

// Joins the non-empty elements with one backslash (separators already at a
// junction make that one) and cleans the result. An element that ends in a
// colon (a bare drive) is followed directly by the next, so "C:" and "x" give
// the drive-relative "C:x".
std::wstring joinPath(std::initializer_list<std::wstring_view> elements);
