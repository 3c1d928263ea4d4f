#include "Libs/AI/wNeural.h"
#include "Libs/FileReplace.h"
#include "Libs/Log.h"

#include <cerrno>
#include <cstring>

namespace {

constexpr uint8_t kVersion = 1;
constexpr uint8_t wNeural_type_s = 2;
constexpr int kFileError = -99;

/// Judges the steps of one function by their results, and prints the one that fails with the caller's line.
struct Steps {
    const char* function;

    bool Opened(int result, const char* step, int line = __builtin_LINE()) const
    {
        if (result < 0)
            std::printf("ASSERT_FILE_OPEN_ERROR: %s failed at %s:%d (%s)\n", step, __FILE_NAME__, line, function);
        return result >= 0;
    }

    bool Done(int result, const char* step, int line = __builtin_LINE()) const
    {
        if (result < 0)
            std::printf("ASSERT_FILE_IO_ERROR: %s failed at %s:%d (%s)\n", step, __FILE_NAME__, line, function);
        return result >= 0;
    }
};

/// Answers and prints as `File_Open` does.
int BeginSave(FileReplacement& replacement, std::string_view path)
{
    if (FileReplacement_Begin(replacement, path) == SaveResult::Ok)
        return 0;
    std::printf("File_Open(%.*s, %s): %s\r\n", PRINTF_VIEW(path), "w", std::strerror(errno));
    return -1;
}

} // namespace

int wNeural_write(const wNeural& net, std::string_view path)
{
    const Steps steps{"wNeural_write"};
    FileReplacement replacement;
    File& file = replacement.file;
    if (!steps.Opened(BeginSave(replacement, path), "File_Open(&file, path, \"w\")") ||
        !steps.Done(File_WriteUInt8(file, kVersion), "File_WriteUInt8(file, 1)") ||
        !steps.Done(File_WriteUInt8(file, wNeural_type_s), "File_WriteUInt8(file, wNeural_type_s)") ||
        !steps.Done(File_WriteUInt32(file, net.inputs), "File_WriteUInt32(file, net->inputs)") ||
        !steps.Done(File_WriteUInt32(file, net.hidden_layers), "File_WriteUInt32(file, net->hidden_layers)") ||
        !steps.Done(File_WriteUInt32(file, net.hidden), "File_WriteUInt32(file, net->hidden)") ||
        !steps.Done(File_WriteUInt32(file, net.outputs), "File_WriteUInt32(file, net->outputs)"))
        return kFileError;

    for (const double weight : net.weight)
        if (!steps.Done(File_WriteDouble(file, weight), "wNeural_write_value(file, net->weight[i])"))
            return kFileError;
    const int closed = SaveResult_ToCode(FileReplacement_Commit(replacement), -1, -1);
    return steps.Done(closed, "File_Close(file)") ? 0 : kFileError;
}

int wNeural_read(Owned<wNeural>& out, std::string_view path)
{
    const Steps steps{"wNeural_read"};
    File file;
    uint8_t version = 0, type = 0;
    if (!steps.Opened(File_Open(file, path, "r"), "File_Open(&file, path, \"r\")") ||
        !steps.Done(File_ReadUInt8(file, version), "File_ReadUInt8(file, &version)"))
        return kFileError;
    if (version != kVersion)
        return -1;
    if (!steps.Done(File_ReadUInt8(file, type), "File_ReadUInt8(file, &type)"))
        return kFileError;
    if (type != wNeural_type_s)
        return -2;

    uint32_t inputs = 0, layers = 0, hidden = 0, outputs = 0;
    if (!steps.Done(File_ReadUInt32(file, inputs), "File_ReadUInt32(file, &inputs)") ||
        !steps.Done(File_ReadUInt32(file, layers), "File_ReadUInt32(file, &hidden_layers)") ||
        !steps.Done(File_ReadUInt32(file, hidden), "File_ReadUInt32(file, &hidden)") ||
        !steps.Done(File_ReadUInt32(file, outputs), "File_ReadUInt32(file, &outputs)"))
        return kFileError;

    // A size beyond 31 bits turns negative here, and is refused.
    Owned<wNeural> net = wNeural_init(inputs, layers, hidden, outputs);
    if (!net)
        return -3;
    for (double& weight : net->weight)
        if (!steps.Done(File_ReadDouble(file, weight), "wNeural_read_value(file, &weight)"))
            return kFileError;
    out = std::move(net);
    return 0;
}
