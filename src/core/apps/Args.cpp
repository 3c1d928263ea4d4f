#include "core/apps/Args.h"

OwnedList<ArgsEntry> g_Args;

namespace {

constexpr const char* kDefaultProgramPath = "./OrvaController";

void AddWord(std::string_view word)
{
    size_t separator = word.find('=');
    if (separator == word.npos)
        separator = word.find(':');

    if (separator == word.npos)
        Args_Add(word);
    else
        Args_Add(word.substr(0, separator), word.substr(separator + 1));
}

} // namespace

void Args_Init(int argc, const char* const* argv)
{
    Args_Dispose();
    Args_Add("app_path", argc > 0 && argv[0] ? argv[0] : kDefaultProgramPath);
    for (int i = 0; i < argc; ++i) {
        if (argv[i])
            AddWord(argv[i]);
    }
}

void Args_Dispose()
{
    LinkedList_Dispose(g_Args);
}

int Args_Add(std::string_view name, std::string_view value)
{
    Owned<ArgsEntry> entry = MakeOwned<ArgsEntry>();
    if (!entry || wString_Set(entry->name, name) != 0 || wString_Set(entry->value, value) != 0)
        return -1;
    return LinkedList_AddLast(g_Args, std::move(entry));
}

const ArgsEntry* Args_Get(std::string_view name)
{
    return LinkedList_Find(g_Args, [name](const ArgsEntry& entry) { return entry.name.View() == name; });
}

bool Args_Exist(std::string_view name)
{
    return Args_Get(name) != nullptr;
}

std::string_view Args_Read(std::string_view name)
{
    const ArgsEntry* entry = Args_Get(name);
    return entry ? entry->value.View() : "";
}
