// ShellExecuteW, shared by the Windows files that open pages and run elevated commands.
#pragma once

#include <windows.h>

namespace bv {

using ShellExecuteWFn = HINSTANCE(WINAPI*)(HWND, const wchar_t*, const wchar_t*, const wchar_t*,
                                           const wchar_t*, int);
// Null when shell32 or the function is missing.
ShellExecuteWFn shellExecute();

}  // namespace bv
