#pragma once

#include <array>

/// The program's scratch text. What a function returns in it holds only until the next function that uses it.
inline std::array<char, 1024> g_StringBuffer{};
