#pragma once

#include "Libs/LinkedList.h"
#include "Libs/wString.h"

#include <string_view>

/// One word of the command line: "name", "name=value" or "name:value".
struct ArgsEntry {
    wString name;
    wString value; ///< Empty when the word has no separator.
};

/// "app_path" with the program's path as its value, then every word in order, that path included.
extern OwnedList<ArgsEntry> g_Args;

/// Fills `g_Args` anew. A word is split at its first "=", or without one at its first ":". A word for which there is
/// no memory is left out.
void Args_Init(int argc, const char* const* argv);
void Args_Dispose();

/// Returns 0; -1 without memory.
int Args_Add(std::string_view name, std::string_view value = {});

/// The first entry of exactly that name, or null.
const ArgsEntry* Args_Get(std::string_view name);

bool Args_Exist(std::string_view name);

/// The value of the first entry of that name, or the empty text.
std::string_view Args_Read(std::string_view name);
