#include "devices/ioboard/HWFSConsole.h"

#include "Libs/Hex.h"
#include "Libs/Log.h"

#include <charconv>
#include <cstdio>
#include <string>
#include <utility>

namespace {

/// What follows the command. No command takes more than two words; one that is missing is empty.
struct Arguments {
    std::string_view first;
    std::string_view second;
};

std::string_view TakeWord(std::string_view& line)
{
    line.remove_prefix(std::min(line.find_first_not_of(' '), line.size()));
    size_t length = 0;
    for (bool quoted = false; length < line.size() && (quoted || line[length] != ' '); ++length)
        quoted ^= line[length] == '"';
    const std::string_view word = line.substr(0, length);
    line.remove_prefix(length);
    return word;
}

/// 0 for what is no number.
uint32_t ToNumber(std::string_view word)
{
    uint32_t number = 0;
    std::from_chars(word.data(), word.data() + word.size(), number);
    return number;
}

/// Empty, and so invalid, when the current directory has no path.
std::string PathOf(const HWFSConsole& console, std::string_view name)
{
    std::string path = HWFS_GetPath(*console.fs, console.directory);
    if (path.empty())
        return path;
    if (!HWFS_IsRoot(*console.fs, console.directory))
        path += '/';
    return path.append(name);
}

void Say(const char* text)
{
    printf("%s\r\n", text);
}

/// Prints the error behind a negative `result`.
bool Succeeded(int result)
{
    if (result < 0)
        printf("error: %s\r\n", HWFS_ErrorText());
    return result >= 0;
}

void Conclude(int result)
{
    if (Succeeded(result))
        Say("done.");
}

void FormatAll(HWFSConsole& console, Arguments)
{
    printf("Formatting filesystem... ");
    Conclude(HWFS_Format(*console.fs));
}

void List(HWFSConsole& console, Arguments)
{
    HWFS_LS(*console.fs, console.directory);
}

void ChangeDirectory(HWFSConsole& console, Arguments arguments)
{
    std::string path = "/";
    if (arguments.first == "..")
        path = HWFS_GetParentPath(*console.fs, console.directory);
    else if (!arguments.first.empty())
        path = PathOf(console, arguments.first);

    if (const int slot = HWFS_Open(*console.fs, path, "d"); Succeeded(slot))
        HWFS_Close(*console.fs, std::exchange(console.directory, slot));
}

void MakeDirectory(HWFSConsole& console, Arguments arguments)
{
    if (arguments.first.empty())
        return Say("Usage: mkdir <path>");
    printf("Creating directory... ");
    Conclude(HWFS_MakeDir(*console.fs, PathOf(console, arguments.first)));
}

void Open(HWFSConsole& console, Arguments arguments)
{
    if (console.file >= 0)
        return Say("A file is already open!");
    if (arguments.second.empty())
        return Say("Usage: open <path> <mode>");
    const std::string path = PathOf(console, arguments.first);
    printf("Opening file (%s)... ", path.c_str());
    console.file = HWFS_Open(*console.fs, path, arguments.second);
    if (Succeeded(console.file))
        printf("done. (IsDir: %s)\r\n", console.fs->slots[console.file].directory ? "True" : "False");
}

void Write(HWFSConsole& console, Arguments arguments)
{
    if (arguments.first.empty())
        return Say("Usage: write <data>");
    printf("Writing data... ");
    if (Succeeded(HWFS_Write(*console.fs, console.file, AsBytes(arguments.first))))
        printf("done. (%i bytes written)\r\n", static_cast<int>(arguments.first.size()));
}

void Read(HWFSConsole& console, Arguments arguments)
{
    // The size comes from the image, so the memory's own size bounds it.
    HWFS& fs = *console.fs;
    const uint32_t wanted = std::min({ToNumber(arguments.first), HWFS_GetSize(fs, console.file), fs.memory->size});
    const Owned<uint8_t[]> bytes = MakeOwnedArray<uint8_t>(wanted + 1);
    printf("Reading data... ");
    const int count = bytes ? HWFS_Read(fs, console.file, {bytes.get(), wanted}) : HWFS_Fail(HWFS_Error::OutOfMemory);
    if (!Succeeded(count))
        return;
    printf("done. (%i bytes read)\r\n", count);
    hex_printf(Bytes(bytes.get(), count));
    Say("");
}

void Seek(HWFSConsole& console, Arguments arguments)
{
    const uint32_t delta = ToNumber(arguments.first);
    printf("Seeking %i... ", static_cast<int>(delta));
    if (Succeeded(HWFS_Seek(*console.fs, console.file, delta)))
        printf("done. (Offset is %i)\r\n", static_cast<int>(HWFS_GetOffset(*console.fs, console.file)));
}

void Fill(HWFSConsole& console, Arguments arguments)
{
    if (arguments.second.empty())
        return Say("Usage: fill <offset> <length>");
    printf("Filling... ");
    const auto byte = static_cast<uint8_t>(ToNumber(arguments.first));
    Conclude(HWFS_Fill(*console.fs, console.file, byte, ToNumber(arguments.second)));
}

void ShowOffset(HWFSConsole& console, Arguments)
{
    printf("File offset: %u\r\n", HWFS_GetOffset(*console.fs, console.file));
}

void ShowSize(HWFSConsole& console, Arguments)
{
    printf("File size: %u\r\n", HWFS_GetSize(*console.fs, console.file));
}

void ShowStartBlock(HWFSConsole& console, Arguments)
{
    printf("File start block: %u\r\n", HWFS_GetStartBlock(*console.fs, console.file));
}

void Delete(HWFSConsole& console, Arguments)
{
    printf("Deleting file... ");
    Conclude(HWFS_Delete(*console.fs, console.file));
    if (!console.fs->slots[console.file].IsOpen())
        console.file = -1;
}

void ShowFile(HWFSConsole& console, Arguments)
{
    printf("File name: %s\r\n", HWFS_GetName(*console.fs, console.file));
}

void ShowDirectory(HWFSConsole& console, Arguments)
{
    if (console.directory < 0)
        return Say("No directory open!");
    printf("Directory name: %s\r\n", HWFS_GetName(*console.fs, console.directory));
}

void Close(HWFSConsole& console, Arguments)
{
    HWFS_Close(*console.fs, std::exchange(console.file, -1));
}

void ShowFree(HWFSConsole& console, Arguments)
{
    const uint32_t blocks = HardwareMemory_CountFreeBlocks(*console.fs->memory);
    printf("Free blocks: %i (%2.2f kb)\r\n", static_cast<int>(blocks), blocks * HWFS::kDataPerBlock / 1024.0);
}

struct Command {
    enum Needs { Nothing, File };

    std::string_view name;
    Needs needs;
    void (*run)(HWFSConsole&, Arguments);
};

// clang-format off
constexpr Command kCommands[] = {
    {"format",    Command::Nothing, FormatAll},
    {"ls",        Command::Nothing, List},
    {"cd",        Command::Nothing, ChangeDirectory},
    {"mkdir",     Command::Nothing, MakeDirectory},
    {"open",      Command::Nothing, Open},
    {"directory", Command::Nothing, ShowDirectory},
    {"free",      Command::Nothing, ShowFree},
    {"write",     Command::File,    Write},
    {"read",      Command::File,    Read},
    {"seek",      Command::File,    Seek},
    {"fill",      Command::File,    Fill},
    {"offset",    Command::File,    ShowOffset},
    {"size",      Command::File,    ShowSize},
    {"block",     Command::File,    ShowStartBlock},
    {"delete",    Command::File,    Delete},
    {"file",      Command::File,    ShowFile},
    {"close",     Command::File,    Close},
};
// clang-format on

} // namespace

int HWFS_NewGUI(HWFS& fs, HWFSConsole& console)
{
    console = {.fs = &fs, .directory = HWFS_Open(fs, "/", "d")};
    return console.directory >= 0 ? 0 : HWFS_Fail(HWFS_Error::RootNotFound);
}

int HWFS_GUI_RunCommand(HWFSConsole& console, std::string_view line)
{
    const std::string_view name = TakeWord(line);
    if (name.empty())
        return -1;
    if (name == "q" || name == "quit" || name == "exit")
        return 1;

    const Command* command = std::ranges::find(kCommands, name, &Command::name);
    if (command == std::end(kCommands))
        printf("Unknown command \"%.*s\"\r\n", PRINTF_VIEW(name));
    else if (command->needs == Command::File && console.file < 0)
        Say("No file open!");
    else
        command->run(console, {TakeWord(line), TakeWord(line)});
    return 0;
}
