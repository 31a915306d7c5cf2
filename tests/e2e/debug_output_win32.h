// A debugger just large enough to collect what a program writes with
// OutputDebugString, and to make its large allocations fail.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Debugs the process this thread started with DEBUG_ONLY_THIS_PROCESS until
// it exits, and gives back each of its OutputDebugString lines. Every other
// event is let through as if no debugger were there.
//
// With `failAllocationsFrom` above 0, each malloc the program makes of that
// many bytes or more gives null, as when memory has run out; smaller ones
// are left alone. Only calls through the program's own import of msvcrt's
// malloc are caught, which is all that its C++ allocations go through.
std::vector<std::string> debugUntilExit(std::size_t failAllocationsFrom = 0);
