#include "network/cloud/update/Updater.h"

#include "Libs/File.h"
#include "Libs/Format.h"
#include "Libs/JSON/JsonGetters.h"
#include "Libs/JSON/JsonText.h"
#include "Libs/Log.h"
#include "Libs/MD5.h"
#include "core/apps/Args.h"
#include "core/apps/OrvaCore.h"
#include "core/worker/StateMachineWorker.h"
#include "network/OutsideServices.h"
#include "network/URLSecrets.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <elf.h>
#include <optional>
#include <string>

namespace {

using State = Updater::State;

constexpr const char* kUpdatePath = "/tmp/update.bin";
constexpr std::string_view kDefaultProgramPath = "./OrvaController";
constexpr unsigned kHardwareNumber = 0;
constexpr uint32_t kDefaultIntervalS = 600;
constexpr size_t kMaxURLLength = 1023;

constexpr uint64_t kFirstStepMs = 2000;
constexpr uint64_t kStepMs = 1000;
constexpr uint64_t kTextTimeoutMs = 5000;
constexpr uint64_t kDownloadTimeoutMs = 30'000;
constexpr uint64_t kRebootDelayMs = 5000;

/// Stands beside the codes of the HTTP client for a request that is not even tried.
constexpr int kNotHTTPS = -100;

/// The URL of `name` in the folder of this device and channel.
std::string URLOf(const Updater& updater, const std::string& name)
{
    std::string url = Format("%s/%s/hw%u/%s/%s", jansson_readString(updater.settings, "url"), kOrvaProductUUID,
                             kHardwareNumber, jansson_readString(updater.settings, "channel"), name.c_str());
    url.resize(std::min(url.size(), kMaxURLLength));
    return url;
}

/// Starts a GET, or with a path a download, and enters `running` or `Failed`. Returns 0 when it has started.
int Fetch(Updater& updater, State running, const SimpleHTTPClientRequest& request)
{
    const auto start = request.path.empty() ? SimpleHTTPClient_GET : SimpleHTTPClient_DOWNLOAD;
    const int result = SimpleHTTPClient_IsSecure(request.url) ? start(request, &updater.request) : kNotHTTPS;
    updater.state = result == 0 ? running : State::Failed;
    return result;
}

/// The number in a name that begins like "132270.bin"; else 0.
uint32_t BuildOf(std::string_view name)
{
    uint32_t build = 0;
    const char* digitsEnd = std::from_chars(name.data(), name.data() + name.size(), build).ptr;
    return name.substr(digitsEnd - name.data()).starts_with(".bin") ? build : 0;
}

/// What the kernel looks at to load a program where this one runs. The fields are read one by one from the file, and
/// every offset and size that it gives is checked in 64 bits before it is used.
struct ProgramImage {
    uint8_t elfClass = ELFCLASSNONE;
    uint8_t byteOrder = ELFDATANONE;
    uint16_t kind = ET_NONE;
    uint16_t machine = EM_NONE;
    uint32_t flags = 0;       ///< On MIPS they name the ABI and the instruction set.
    bool interpreted = false; ///< Whether it names a loader, as a dynamically linked program does.
    std::string interpreter;  ///< The loader's path as the file holds it, its NUL included.
};

/// Also why a file too short for its ELF header cannot be loaded: any other reason comes from a whole header.
constexpr const char* kNotAnElfFile = "not an ELF file";

/// The smallest page that the kernel maps a program by, on this board and on a PC alike.
constexpr uint64_t kMinPageBytes = 4096;
/// The kernel reads the program headers into one page at most, and takes no loader path longer than this.
constexpr uint64_t kMaxProgramHeaderBytes = kMinPageBytes;
constexpr uint64_t kMaxInterpreterBytes = 4096;

/// Reads the fields of an ELF record in the byte order that the file names.
class ElfFields {
public:
    ElfFields(Bytes bytes, uint8_t byteOrder) : reader(bytes), little(byteOrder == ELFDATA2LSB) {}

    template <class T>
    T Read()
    {
        const Bytes bytes = reader.Take(sizeof(T));
        if (!reader.Ok())
            return 0;
        return little ? FromBytes<T, std::endian::little>(bytes) : FromBytes<T>(bytes);
    }

    void Skip(size_t count) { (void)reader.Take(count); }

private:
    ByteReader reader;
    bool little;
};

/// Fills all of `out` from `offset`, which with the size of `out` the caller has checked to lie inside the file.
bool ReadAt(File& file, uint64_t offset, MutableBytes out)
{
    return File_SetPosition(file, static_cast<int64_t>(offset)) == 0 && File_Read(file, out) == std::ssize(out);
}

bool Inside(uint64_t offset, uint64_t size, uint64_t fileSize)
{
    return offset <= fileSize && size <= fileSize - offset;
}

/// Reads the header and the program headers of a file of the class whose addresses are `Address` wide. Returns why the
/// kernel could not load the file, or none; what the header says is in `image` as soon as the header is read.
template <class Address>
const char* ReadImage(File& file, uint64_t fileSize, ProgramImage& image)
{
    constexpr bool kWide = sizeof(Address) == 8;
    constexpr size_t kHeaderBytes = kWide ? 64 : 52;
    constexpr size_t kEntryBytes = kWide ? 56 : 32;

    std::array<uint8_t, kHeaderBytes> headerBytes{};
    if (fileSize < kHeaderBytes || !ReadAt(file, 0, headerBytes))
        return kNotAnElfFile;
    ElfFields header(Bytes(headerBytes).subspan(EI_NIDENT), image.byteOrder);
    image.kind = header.Read<uint16_t>();
    image.machine = header.Read<uint16_t>();
    header.Skip(sizeof(uint32_t) + sizeof(Address)); // The version and the entry point.
    const uint64_t tableAt = header.Read<Address>();
    header.Skip(sizeof(Address)); // Where the section headers are: the kernel does not read them.
    image.flags = header.Read<uint32_t>();
    header.Skip(sizeof(uint16_t)); // The header's size.
    const uint16_t entrySize = header.Read<uint16_t>();
    const uint16_t entries = header.Read<uint16_t>();

    const uint64_t tableBytes = uint64_t{entries} * entrySize;
    if (entrySize != kEntryBytes || entries == 0 || tableBytes > kMaxProgramHeaderBytes)
        return "no program headers that can be loaded";
    std::array<uint8_t, kMaxProgramHeaderBytes> tableRoom{};
    const MutableBytes table = MutableBytes(tableRoom).first(static_cast<size_t>(tableBytes));
    if (!Inside(tableAt, tableBytes, fileSize) || !ReadAt(file, tableAt, table))
        return "its program headers lie outside the file";

    bool loads = false;
    for (size_t at = 0; at < table.size(); at += kEntryBytes) {
        ElfFields entry(Bytes(table).subspan(at, kEntryBytes), image.byteOrder);
        const uint32_t type = entry.Read<uint32_t>();
        if constexpr (kWide)
            entry.Skip(sizeof(uint32_t)); // The segment's flags, which come later in the narrow class.
        const uint64_t offset = entry.Read<Address>();
        const uint64_t address = entry.Read<Address>();
        entry.Skip(sizeof(Address)); // The physical address.
        const uint64_t size = entry.Read<Address>();
        const uint64_t memorySize = entry.Read<Address>();
        if (type != PT_LOAD && type != PT_INTERP)
            continue;
        if (!Inside(offset, size, fileSize))
            return "a segment lies outside the file";
        if (type == PT_LOAD) {
            if (size > memorySize)
                return "a segment larger in the file than in memory";
            // The kernel maps a segment from the file page by page, whatever alignment the segment claims, so its
            // offset must stand as far into a page as its address does. Unsigned wrapping keeps the remainder true.
            if ((offset - address) % kMinPageBytes != 0)
                return "a segment out of step with its pages";
            loads = true;
            continue;
        }
        // The kernel takes the first loader that a program names.
        if (image.interpreted)
            continue;
        if (size > kMaxInterpreterBytes)
            return "a loader path too long";
        image.interpreted = true;
        image.interpreter.assign(static_cast<size_t>(size), '\0');
        if (!ReadAt(file, offset, {reinterpret_cast<uint8_t*>(image.interpreter.data()), image.interpreter.size()}))
            return "a segment lies outside the file";
    }
    return loads ? nullptr : "nothing to load";
}

/// Reads what `path` gives the kernel to load. Returns why it could not load that, or none.
const char* ReadImage(std::string_view path, ProgramImage& image)
{
    File file = File_TryOpen(path, "rb");
    const int64_t fileSize = File_GetSize(file);
    std::array<uint8_t, EI_NIDENT> ident{};
    if (fileSize < EI_NIDENT || !ReadAt(file, 0, ident) || !std::equal(ELFMAG, ELFMAG + SELFMAG, ident.begin()))
        return kNotAnElfFile;
    image.elfClass = ident[EI_CLASS];
    image.byteOrder = ident[EI_DATA];
    const auto size = static_cast<uint64_t>(fileSize);
    switch (image.elfClass) {
    case ELFCLASS32:
        return ReadImage<uint32_t>(file, size, image);
    case ELFCLASS64:
        return ReadImage<uint64_t>(file, size, image);
    default:
        return kNotAnElfFile;
    }
}

/// This program, read as it starts: it stays the same for as long as it runs, while its file may be out of reach
/// later, as under an emulator that opens it by its path once a folder has been mounted over that path.
std::optional<ProgramImage> ReadRunningProgram()
{
    ProgramImage image;
    if (ReadImage("/proc/self/exe", image) != nullptr)
        return std::nullopt;
    return image;
}

const std::optional<ProgramImage> g_RunningProgram = ReadRunningProgram();

/// Why `path` cannot run in this program's place, or none when it can. The hash only says that the file is the one
/// that the server meant, and a server may mean an error page, another board's build or an upload cut short: once in
/// place, that would leave the controller without a program. It must be a file that the kernel loads as it loaded this
/// program: of its class, byte order, kind, machine, flags and loader, with all that is to be loaded inside the file.
const char* WhyNotAProgram(std::string_view path)
{
    if (!g_RunningProgram)
        return "the running program cannot be read";
    const ProgramImage& own = *g_RunningProgram;
    ProgramImage theirs;
    const char* unloadable = ReadImage(path, theirs);
    if (theirs.elfClass == ELFCLASSNONE)
        return kNotAnElfFile;
    if (theirs.elfClass != own.elfClass)
        return "another class";
    if (theirs.byteOrder != own.byteOrder)
        return "another byte order";
    if (unloadable == kNotAnElfFile)
        return unloadable;
    if (theirs.kind != ET_EXEC && theirs.kind != ET_DYN)
        return "not an executable";
    if (theirs.kind != own.kind)
        return "another kind of executable";
    if (theirs.machine != own.machine)
        return "another machine";
    if (theirs.flags != own.flags)
        return "other flags for the machine";
    if (unloadable)
        return unloadable;
    if (theirs.interpreted != own.interpreted || theirs.interpreter != own.interpreter)
        return "another loader";
    return nullptr;
}

/// The new file is whole, synced and executable before it gets the program's name.
bool PutInPlace(std::string_view file, std::string_view program)
{
    return File_Executable(file) == 0 && File_Move(file, program) == 0;
}

/// For an update on another file system than the program, as on the board.
bool CopyInPlace(std::string_view program)
{
    const std::string beside = std::string(program) + ".new";
    const bool replaced = File_Copy(kUpdatePath, beside) == 0 && PutInPlace(beside, program);
    (void)File_Remove(beside);
    (void)File_Remove(kUpdatePath);
    return replaced;
}

void Decide(Updater& updater, MonotonicMs now)
{
    const uint64_t intervalMs = uint64_t{1000} * jansson_loadUInt(updater.settings, "interval", kDefaultIntervalS);
    if (const uint32_t release = jansson_loadUInt(updater.settings, "release", 0); release != 0) {
        // A pinned build that has failed waits as long as a found one, which is not listed again any sooner: each try
        // may be a whole download.
        const bool resting = release == updater.failedBuild && now - updater.failedAt < intervalMs;
        if (release != kOrvaVersion.build && !resting)
            Updater_DownloadVersion(updater, release);
        return;
    }
    if (updater.listed && now - updater.lastList < intervalMs)
        return;
    // A list that fails or finds no build waits as well: asked again at once, a fleet would ask every few seconds for
    // as long as the folder is missing or empty.
    updater.listed = true;
    updater.lastList = now;
    Updater_CheckForUpdate(updater);
}

/// A failure at any step from the download of a build to its installation is that build's.
void NoteFailure(Updater& updater, MonotonicMs now)
{
    if (updater.downloadingBuild == 0)
        return;
    updater.failedBuild = std::exchange(updater.downloadingBuild, 0);
    updater.failedAt = now;
}

} // namespace

int Updater_Initialize(Updater& updater, Callback<int()> onFailure)
{
    updater.onFailure = onFailure;
    updater.task = StateMachineWorker_CreateTask<Updater_Work>(updater, "Updater");
    if (!updater.task)
        return -1;
    StateMachineWorker_SuspendTask(*updater.task, kFirstStepMs);
    return 0;
}

int Updater_InitializePtr(Callback<int()> onFailure, Owned<Updater>& out)
{
    Owned<Updater> updater = MakeOwned<Updater>();
    if (!updater)
        return -2;
    if (Updater_Initialize(*updater, onFailure) != 0)
        return -3;
    out = std::move(updater);
    return 0;
}

void Updater_Dispose(Updater& updater)
{
    wrintf("Updater_Dispose();\r\n");
    updater.request.Cancel();
    updater.task.Reset();
    jansson_free(updater.settings);
}

void Updater_DisposePtr(Owned<Updater>& updater)
{
    DisposePtr<Updater_Dispose>(updater);
}

Json Updater_CompleteConfig(Json settings)
{
    if (!jansson_is_object(settings))
        settings = jansson_object();
    const std::string defaultURL = Format("https://%s/devices", g_OutsideServices.download.c_str());
    Json_Set(settings, "version", JSON_getInt(settings, "version", 1));
    Json_Set(settings, "url", JSON_getString(settings, "url", defaultURL.c_str()));
    Json_Set(settings, "channel", JSON_getString(settings, "channel", "stable"));
    Json_Set(settings, "release", JSON_getInt(settings, "release", 0));
    Json_Set(settings, "interval", JSON_getInt(settings, "interval", kDefaultIntervalS));
    return settings;
}

void Updater_SetConfig(Updater& updater, Json settings)
{
    // Another folder is listed at once: the wait after a list is for the folder that was asked.
    for (const char* key : {"url", "channel"})
        if (std::string_view(jansson_readString(updater.settings, key)) != jansson_readString(settings, key))
            updater.listed = false;
    updater.settings = std::move(settings);
    Json shown = jansson_deep_copy(updater.settings);
    Json_Set(shown, "url", URL_MaskSecrets(jansson_readString(updater.settings, "url")));
    printf("Updater_SetConfig: %s\r\n", jansson_dumps(shown, kJsonOneLine).c_str());
}

void Updater_Work(Updater& updater, StateMachineTask& task, MonotonicMs now)
{
    StateMachineWorker_SuspendTask(task, kStepMs);
    switch (updater.state) {
    case State::Idle:
        Decide(updater, now);
        break;
    case State::Listed:
        updater.state = State::Idle;
        updater.lastList = now;
        if (updater.newestBuild > kOrvaVersion.build)
            Updater_DownloadVersion(updater, updater.newestBuild);
        break;
    case State::Downloaded:
        updater.state = State::Idle;
        Updater_ValidateVersion(updater, updater.downloadedBuild);
        break;
    case State::Validated:
        updater.state = State::Idle;
        Updater_PerformVersion(updater);
        break;
    case State::Replaced:
        updater.state = State::Rebooting;
        OrvaCore_Reboot(kRebootDelayMs, OrvaCoreRebootReason::SoftwareUpdate);
        break;
    case State::Failed:
        NoteFailure(updater, now);
        updater.onFailure();
        updater.state = State::Idle;
        break;
    default:
        break;
    }
}

int Updater_CheckForUpdate(Updater& updater)
{
    const std::string url = URLOf(updater, "?json=true");
    const int result =
        Fetch(updater, State::Listing, {url, Bind<Updater_GetLatest_Callback>(updater), kTextTimeoutMs, {}});
    if (result == 0)
        return 0;
    wrintf("Updater_CheckForUpdate: SimpleHTTPClient_GET failed: %i\r\n", result);
    return -1;
}

int Updater_DownloadVersion(Updater& updater, uint32_t build)
{
    if (build == 0) {
        wrintf("Updater_DownloadVersion: Invalid version: %u\r\n", build);
        return -1;
    }
    if (build == kOrvaVersion.build) {
        wrintf("Updater_DownloadVersion: Already on version %u\r\n", build);
        return -2;
    }
    if (updater.state != State::Idle) {
        wrintf("Updater_DownloadVersion: Invalid state: %u\r\n", ToUnderlying(updater.state));
        return -3;
    }

    updater.downloadingBuild = build;
    const std::string url = URLOf(updater, Format("%u.bin", build));
    const std::string shown = URL_MaskSecrets(url);
    printf("Downloading new software version: %s\r\n", shown.c_str());
    const int result = Fetch(updater, State::Downloading,
                             {url, Bind<Updater_DownloadVersion_Callback>(updater), kDownloadTimeoutMs, kUpdatePath});
    if (result == 0)
        return 0;
    wrintf("Updater_DownloadVersion: SimpleHTTPClient_DOWNLOAD(%s) failed: %i\r\n", shown.c_str(), result);
    return -4;
}

int Updater_ValidateVersion(Updater& updater, uint32_t build)
{
    if (updater.state != State::Idle) {
        wrintf("Updater_ValidateVersion: Invalid state: %u\r\n", ToUnderlying(updater.state));
        return -1;
    }

    const std::string url = URLOf(updater, Format("%u.bin.hash", build));
    const std::string shown = URL_MaskSecrets(url);
    printf("Downloading new software hash: %s\r\n", shown.c_str());
    const int result =
        Fetch(updater, State::Validating, {url, Bind<Updater_ValidateVersion_Callback>(updater), kTextTimeoutMs, {}});
    if (result == 0)
        return 0;
    wrintf("Updater_ValidateVersion: SimpleHTTPClient_GET(%s) failed: %i\r\n", shown.c_str(), result);
    return -2;
}

int Updater_PerformVersion(Updater& updater)
{
    if (updater.state != State::Idle)
        return -1;
    wrintf("Updater_PerformVersion update\r\n");
    updater.state = State::Replacing;

    const std::string_view named = Args_Read("filename");
    const std::string program(named.empty() ? kDefaultProgramPath : named);
    wrintf("Updater_PerformVersion: AppPath = %s\r\n", program.c_str());
    if (!PutInPlace(kUpdatePath, program) && !CopyInPlace(program)) {
        wrintf("Updater_PerformVersion: Failed to copy new version to %s\r\n", program.c_str());
        updater.state = State::Failed;
        return -2;
    }
    updater.state = State::Replaced;
    return 0;
}

void Updater_GetLatest_Callback(Updater& updater, SimpleHTTPClientEvent event, SimpleHTTPClient& request)
{
    updater.state = State::Failed;
    if (event != SimpleHTTPClient_Event_Done) {
        wrintf("Updater_GetLatest_Callback: SimpleHTTPClient_Event_Error\r\n");
        return;
    }
    const Json answer = jansson_parse(SimpleHTTPClient_GetBody(request));
    if (!answer) {
        wrintf("Updater_GetLatest_Callback: Failed to parse JSON response.\r\n");
        return;
    }

    updater.newestBuild = 0;
    for (const jansson_t* entry : JsonElements(jansson_object_get(answer, "list")))
        updater.newestBuild = std::max(updater.newestBuild, BuildOf(jansson_readString(entry, "name")));
    updater.state = State::Listed;
}

void Updater_DownloadVersion_Callback(Updater& updater, SimpleHTTPClientEvent event, SimpleHTTPClient&)
{
    if (event != SimpleHTTPClient_Event_Done) {
        wrintf("Updater_DownloadVersion_Callback: SimpleHTTPClient_Event_Error\r\n");
        updater.state = State::Failed;
        return;
    }
    wrintf("Updater_DownloadVersion_Callback: SimpleHTTPClient_Event_Done\r\n");
    updater.downloadedBuild = updater.downloadingBuild;
    updater.state = State::Downloaded;
}

void Updater_ValidateVersion_Callback(Updater& updater, SimpleHTTPClientEvent event, SimpleHTTPClient& request)
{
    updater.state = State::Failed;
    if (event != SimpleHTTPClient_Event_Done) {
        wrintf("Updater_ValidateVersion_Callback: SimpleHTTPClient_Event_Error\r\n");
        return;
    }
    wrintf("Updater_ValidateVersion_Callback: SimpleHTTPClient_Event_Done\r\n");

    const std::string_view published = SimpleHTTPClient_GetBody(request);
    const char* local = MD5_HashFileToString(kUpdatePath);
    if (!local || published != local) {
        wrintf("Updater_ValidateVersion_Callback: Hash mismatch \"%s\" != \"%.*s\"\r\n", local ? local : "",
               PRINTF_VIEW(published));
        (void)File_Remove(kUpdatePath);
        return;
    }
    wrintf("Updater_ValidateVersion_Callback: Hash match\r\n");
    if (const char* reason = WhyNotAProgram(kUpdatePath)) {
        wrintf("Updater_ValidateVersion_Callback: Not a program for this controller (%s)\r\n", reason);
        (void)File_Remove(kUpdatePath);
        return;
    }
    updater.state = State::Validated;
}
