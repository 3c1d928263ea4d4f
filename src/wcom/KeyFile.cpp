#include "wcom/KeyFile.h"

#include "Libs/Crc.h"
#include "Libs/Hex.h"
#include "Libs/Memory.h"

namespace {

constexpr uint8_t kVersionWithoutMail = 1;
constexpr size_t kBodyOffset = 3;

} // namespace

int KeyFile_Unwrap(const KeyFileKind& kind, Bytes in, KeyFileBody& body)
{
    if (in.size() < kKeyEnvelopeSize)
        return -1;
    ByteReader envelope(in);
    const auto version = envelope.Read<uint8_t>();
    if (version < kVersionWithoutMail || version > kKeyFileVersion)
        return -2;
    const Bytes bytes = envelope.Take(envelope.Read<uint16_t>());
    const auto crc = envelope.Read<uint16_t>();
    if (!envelope.Ok())
        return -3;
    if (crc != crc16(kind.crcSeed, bytes))
        return -4;

    body.totalSize = static_cast<int>(bytes.size() + kKeyEnvelopeSize);
    body.fields = ByteReader(bytes);
    uuid_SetData(body.id, body.fields.Take(kUuidSize));
    const Bytes mail = version == kVersionWithoutMail ? Bytes() : body.fields.Take(body.fields.Read<uint8_t>());
    body.mail = mail.size() <= kMaxMailLength ? AsTextUpToNul(mail) : "";
    return 0;
}

std::optional<ComKey_Size> KeyFile_SizeOfBits(uint16_t bits)
{
    const auto found = std::ranges::find(ComKey_Size_Value, bits);
    if (found == ComKey_Size_Value.end())
        return std::nullopt;
    return static_cast<ComKey_Size>(found - ComKey_Size_Value.begin());
}

void KeyFile_Begin(ByteWriter& writer, size_t bodySize, const uuid& id, std::string_view mail)
{
    writer.Write<uint8_t>(kKeyFileVersion);
    writer.Write<uint16_t>(static_cast<uint16_t>(bodySize));
    writer.Append(id.bytes);
    writer.Write<uint8_t>(static_cast<uint8_t>(mail.size()));
    writer.Append(AsBytes(mail));
}

int KeyFile_End(const KeyFileKind& kind, ByteWriter& writer)
{
    writer.Write<uint16_t>(crc16(kind.crcSeed, writer.Written().subspan(kBodyOffset)));
    return static_cast<int>(writer.Written().size());
}

int KeyFile_SetMail(std::string& mail, std::string_view text)
{
    if (text.size() > kMaxMailLength)
        return -1;
    mail = text;
    return 0;
}

const char* KeyFile_GetPath(const KeyFileKind& kind, std::string_view id)
{
    snprintf(g_StringBuffer.data(), g_StringBuffer.size(), kind.pathFormat, kKeyFolder, std::string(id).c_str());
    return g_StringBuffer.data();
}

std::string KeyFile_ChoosePath(const KeyFileKind& kind, std::string_view path, const uuid& id)
{
    return std::string(path.empty() ? KeyFile_GetPath(kind, id.text) : path);
}

File KeyFile_Open(const KeyFileKind& kind, const std::string& path)
{
    printf(kind.loading, path.c_str());
    File file;
    if (const int result = File_Open(file, path, "rb"); result != 0)
        wrintf("File_Open(%s): %i\r\n", path.c_str(), result);
    else
        setbuf(file.get(), nullptr);
    return file;
}

bool KeyFile_Read(File& file, MutableBytes out)
{
    const int count = File_ReadAll(file, out);
    if (std::cmp_equal(count, out.size()))
        return true;
    wrintf("File_ReadAll: %i\r\n", count);
    return false;
}

int KeyFile_Save(const KeyFileKind& kind, const std::string& path, const EncodedKey& encoded)
{
    wrintf(kind.writing, path.c_str());
    if (!encoded)
        return -2;

    const SaveResult result = File_Replace(path, encoded.Data(), kind.access);
    if (result == SaveResult::OpenFailed)
        wrintf("File_Open(%s): %i\r\n", path.c_str(), -1);
    if (result == SaveResult::WriteFailed)
        wrintf("File_WriteAll: %i\r\n", -1);
    return SaveResult_ToCode(result, -1, -3);
}

int KeyFile_ValidateHash(std::string_view path, std::span<const uint8_t, kMD5Size> md5)
{
    return MD5_ValidateFile(path, md5) == MD5Validation::Valid ? 0 : -1;
}

void KeyFile_PrintHead(const char* label, const uuid& id, const std::string& mail)
{
    printf("--------------%s--------------\r\n", label);
    printf("id: %s\r\n", id.text);
    printf("mail: %s\r\n", mail.c_str());
}

void KeyFile_PrintHex(const char* label, Bytes bytes)
{
    printf("%s", label);
    hex_printf(bytes);
    printf("\r\n");
}

void KeyFile_PrintFoot()
{
    printf("----------------------------------------\r\n");
}

int KeyFile_GetHash(const EncodedKey& encoded, std::span<uint8_t, kMD5Size> out)
{
    Memory_Copy(out, encoded ? MD5_Hash(encoded.Data()) : MD5Digest{});
    return encoded ? 0 : -1;
}

int KeyFile_Append(const EncodedKey& encoded, Buffer& buffer, size_t* written, KeyAppendCodes codes)
{
    if (!encoded)
        return codes.notEncoded;
    if (Buffer_ValidateSize(buffer, buffer.m_DataSize, encoded.Data().size()) != 0)
        return buffer.m_Expandable ? codes.cannotGrow : codes.full;

    const size_t size = Memory_Copy(buffer.Room(), encoded.Data());
    if (const int result = Buffer_ForwardWrite(buffer, size); result != 0) {
        wrintf("Buffer_ForwardWrite: %i\r\n", result);
        return codes.cannotAdvance;
    }
    if (written)
        *written = size;
    return 0;
}
