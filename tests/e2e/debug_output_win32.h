// A debugger just large enough to collect what a program writes with
// OutputDebugString.
#pragma once

#include <string>
#include <vector>

// Debugs the process this thread started with DEBUG_ONLY_THIS_PROCESS until
// it exits, and gives back each of its OutputDebugString lines. Every other
// event is let through as if no debugger were there.
std::vector<std::string> debugUntilExit();
