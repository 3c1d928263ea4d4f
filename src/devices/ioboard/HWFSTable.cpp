#include "devices/ioboard/HWFSBlocks.h"

#include <cstdio>

namespace {

using enum HWFS_Error;
using Entry = HWFS::Entry;
using Type = Entry::Type;

/// The first child of `parent` from the entry `from` on, or -1.
int NextChild(const HWFS& fs, int parent, int from)
{
    for (int index = from; index < HWFS::kEntryCount; ++index) {
        if (fs.table[index].type != Type::Free && fs.table[index].parent == parent)
            return index;
    }
    return -1;
}

/// One step along a path. Returns the entry, or -1.
int Descend(HWFS& fs, int parent, std::string_view name, bool create, bool isDirectory)
{
    if (name.size() > HWFS::kMaxNameLength)
        return HWFS_Fail(NameTooLong);
    if (const int found = HWFS_TableFindName(fs, parent, name); found >= 0)
        return found;
    return create ? std::max(HWFS_Make(fs, parent, name, isDirectory), -1) : HWFS_Fail(NotFound);
}

/// An entry has one parent, so the only circle to be met on the way down is one through `top`, as with the root.
void ListChildren(const HWFS& fs, int top, int parent, int depth)
{
    for (int child = NextChild(fs, parent, 0), next = 0; child >= 0; child = next) {
        next = NextChild(fs, parent, child + 1);
        for (int level = 0; level < depth; ++level)
            printf(" │   ");
        printf(next < 0 ? " └──" : " ├──");

        const Entry& entry = fs.table[child];
        printf(entry.type == Type::Directory ? "📁 %s\n" : "📄 %s\n", entry.name.data());
        if (entry.type == Type::Directory && child != top)
            ListChildren(fs, top, child, depth + 1);
    }
}

int CountEntries(const HWFS& fs, Type type)
{
    return static_cast<int>(std::ranges::count(fs.table, type, &Entry::type));
}

} // namespace

int HWFS_MakeDir(HWFS& fs, std::string_view path)
{
    return HWFS_TableFindPath(fs, HWFS::kRoot, path, true, true) < 0 ? -1 : 0;
}

int HWFS_Make(HWFS& fs, int parent, std::string_view name, bool isDirectory)
{
    if (!HWFS_IsTableIndex(parent))
        return HWFS_Fail(InvalidParent);
    if (name.size() > HWFS::kMaxNameLength)
        return HWFS_Fail(NameTooLong, -2);
    const auto entry = std::ranges::find(fs.table, Type::Free, &Entry::type);
    if (entry == fs.table.end())
        return HWFS_Fail(OutOfTable, -3);

    *entry = {.type = isDirectory ? Type::Directory : Type::Regular, .parent = static_cast<uint16_t>(parent)};
    std::ranges::copy(name, entry->name.begin());
    const auto index = static_cast<int>(entry - fs.table.begin());
    if (HWFS_WriteTableIndex(fs, index) != 0) {
        *entry = {};
        return -4;
    }
    return index;
}

int HWFS_TableFindName(const HWFS& fs, int parent, std::string_view name)
{
    int child = NextChild(fs, parent, 0);
    while (child >= 0 && name != fs.table[child].name.data())
        child = NextChild(fs, parent, child + 1);
    return child;
}

int HWFS_TableFindPath(HWFS& fs, int start, std::string_view path, bool create, bool isDirectory)
{
    if (path.empty())
        return HWFS_Fail(InvalidPath);
    if (path == "/")
        return HWFS::kRoot;
    if (!HWFS_IsTableIndex(start))
        return HWFS_Fail(InvalidParent);

    int entry = start;
    while (entry >= 0 && !path.empty()) {
        const std::string_view name = path.substr(0, path.find('/'));
        const bool slashFollows = name.size() < path.size();
        path.remove_prefix(name.size() + slashFollows);
        if (!name.empty())
            entry = Descend(fs, entry, name, create, slashFollows || isDirectory);
    }
    return entry;
}

const char* HWFS_GetPathFromTableIndex(const HWFS& fs, int entry)
{
    g_HWFS_Buffer = {entry == HWFS::kRoot ? '/' : '\0'};

    // Each name goes in front of those below it. The room runs out on a circle of parents too.
    size_t length = 0;
    for (; entry != HWFS::kRoot; entry = fs.table[entry].parent) {
        if (!HWFS_IsTableIndex(entry))
            return "";
        const std::string_view name = fs.table[entry].name.data();
        length += 1 + name.size();
        if (length > HWFS::kMaxPathLength)
            return "";
        std::shift_right(g_HWFS_Buffer.begin(), g_HWFS_Buffer.begin() + length, 1 + std::ssize(name));
        g_HWFS_Buffer[0] = '/';
        std::ranges::copy(name, &g_HWFS_Buffer[1]);
    }
    return g_HWFS_Buffer.data();
}

void HWFS_TableList(const HWFS& fs, int entry)
{
    printf("Listing: %s\n", HWFS_GetPathFromTableIndex(fs, entry));
    ListChildren(fs, entry, entry, 0);
    printf("Files: %i, Directories: %i, Free: %i\n", CountEntries(fs, Type::Regular), CountEntries(fs, Type::Directory),
           CountEntries(fs, Type::Free));
}
