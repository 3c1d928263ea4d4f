#include "logics/Logics.h"

#include "Libs/Folder.h"
#include "Libs/Format.h"
#include "Libs/JSON/JsonText.h"
#include "Libs/Log.h"
#include "core/worker/StateMachineWorker.h"
#include "devices/virtual/VirtualManager.h"
#include "network/cloud/CloudClientNetwork.h"

namespace {

constexpr const char* kSessionID = "a4ccc8bd-bd2a-19af-1cd0-de16ea537bea";

std::string AppFolder(const Logics& logics)
{
    return Format("%s/apps", logics.root.c_str());
}

std::string SettingsPath(const Logics& logics)
{
    return Format("%s/settings.json", logics.root.c_str());
}

void LoadOrRepairSettings(Logics& logics)
{
    if (Logics_Load(logics) != 0)
        wrintf("Failed to load Logics settings, standard settings is used!");
    else if (const int read = Logics_Read(logics); read != 0)
        wrintf("Error %i when reading Logics settings, standard settings is used!", read);
    else
        return;

    logics.settings = jansson_object({{"version", Logics::kVersion}});
    if (const int saved = Logics_Save(logics); saved != 0)
        wrintf("Failed to save Logics settings! Errorcode: %i", saved);
}

bool IsAppFile(const DirEntry& entry)
{
    constexpr std::string_view extension = LogicsApp::kFileExtension;
    return !entry.isDirectory && entry.name.size() > extension.size() && entry.name.ends_with(extension);
}

bool IsNamedByUuid(const DirEntry& entry)
{
    return LogicsApp_ParseFileName(entry.name).has_value();
}

void AddModel(Logics& logics)
{
    logics.model = VirtualManager_AddModel(LogicsApp::kDeviceType, LogicsApp::kDeviceModel, "Logic");
    if (!logics.model)
        return;
    logics.model->create = Bind<Logics_CreateHandle>(logics);
    logics.model->get = Bind<Logics_GetHandle>(logics);
    logics.model->destroy = Bind<Logics_DestroyHandle>(logics);
}

bool OpenSession(Logics& logics, wComDevice& device)
{
    if (wComDevice_CreateSession(device, kSessionID, ComValue::String("WLOG"), ComValue::String("HNDL"), {},
                                 &logics.session) != 0) {
        std::puts("Failed to initialize session for Logics!\r");
        return false;
    }
    logics.session->m_FuncOut.json = Bind<Logics_JSONMessageReceived>(logics);
    return true;
}

/// Makes `document` the app's file, and runs it. Returns as `Logics_CreateApplication`.
int Install(LogicsApp& app, const jansson_t* document, std::string_view path)
{
    if (const int result = LogicsApp_SetFileData(app, document, path); result != 0) {
        wrintf("LogicsApp_SetFileData: %i", result);
        return -2;
    }
    if (const int result = LogicsApp_Commit(app); result != 0) {
        wrintf("LogicsApp_Commit: %i", result);
        LogicsApp_DiscardFileData(app);
        return -1;
    }
    return 0;
}

int Start(Logics& logics, std::string_view root, LogicsBlockTypes blockTypes)
{
    logics.root = root;
    logics.storageFolder = Format("%s/storage", logics.root.c_str());
    logics.blockTypes = blockTypes;

    if (Folder_Create(root) < 0)
        return -2;
    AddModel(logics);
    if (Folder_Create(AppFolder(logics)) < 0)
        return -3;
    if (Folder_Create(logics.storageFolder) < 0)
        return -4;
    LoadOrRepairSettings(logics);

    if (wComDevice* device = CloudClientNetwork_GlobalDevice(); device && !OpenSession(logics, *device))
        return -5;
    logics.task = StateMachineWorker_CreateTask<Logics_Work>(logics, "Logics", root);
    if (!logics.task)
        return -6;
    return Logics_LoadApplications(logics) == 0 ? 0 : -7;
}

} // namespace

Logics::~Logics()
{
    Logics_Dispose(*this);
}

int Logics_Initialize(std::string_view root, LogicsBlockTypes blockTypes, Owned<Logics>& out)
{
    return InitializePtr<Start>(out, root, blockTypes);
}

void Logics_Dispose(Logics& logics)
{
    logics.task.Reset();
    LinkedList_Dispose(logics.apps);
    wComSession_Close(logics.session, &logics);
    VirtualManager_RemoveModel(logics.model);
    logics.settings = nullptr;
}

void Logics_Work(Logics& /*logics*/, MonotonicMs /*now*/) {}

int Logics_LoadApplications(Logics& logics)
{
    const std::string folder = AppFolder(logics);
    if (Folder_Create(folder) < 0)
        return -2;

    // Only one app runs under a uuid. A file named by its uuid has the first claim to it, whatever the order of the
    // folder, and a file of another name that names the same uuid is left where it is.
    const FolderListing listing(folder);
    for (const bool namedByUuid : {true, false}) {
        for (const DirEntry& entry : listing) {
            if (!IsAppFile(entry) || IsNamedByUuid(entry) != namedByUuid)
                continue;
            if (const int result = Logics_LoadApplication(logics, {.path = entry.path}); result == 0)
                std::printf("wLogicApp \"%s\" loaded from disk\r\n", entry.path.c_str());
            else
                std::printf("Failed to initiate wLogicApp \"%s\", errorcode: %i\r\n", entry.path.c_str(), result);
        }
    }
    return 0;
}

int Logics_LoadApplication(Logics& logics, const LogicsAppSource& source, LogicsApp** out)
{
    Owned<LogicsApp> app;
    if (const int result = LogicsApp_Initialize(logics, source, app); result != 0) {
        wrintf("LogicsApp_Initialize: %i", result);
        return -1;
    }
    if (LinkedList_AddLast(logics.apps, std::move(app)) != 0)
        return -1;
    if (out)
        *out = LinkedList_GetLast(logics.apps);
    return 0;
}

int Logics_CreateApplication(Logics& logics, const uuid& id, const jansson_t* document, LogicsApp** out)
{
    // The app writes `id` into its document, which is the tool's own until it is copied.
    const Json copy = jansson_deep_copy(document);
    LogicsApp* app = nullptr;
    if (!copy || Logics_LoadApplication(logics, {.document = copy, .id = &id}, &app) != 0)
        return -3;

    const int result = Install(*app, copy, Format("%s/apps/%s.wlogic", logics.root.c_str(), id.text));
    if (result != 0)
        Logics_RemoveApplication(logics, *app);
    else if (out)
        *out = app;
    return result;
}

LogicsApp* Logics_GetApplication(const Logics& logics, std::string_view uuidText)
{
    return LinkedList_Find(logics.apps, [&](const LogicsApp& app) { return uuidText == app.uuid.text; });
}

Owned<LogicsApp> Logics_RemoveApplication(Logics& logics, const LogicsApp& app)
{
    return LinkedList_Remove(logics.apps, &app);
}

int Logics_Load(Logics& logics)
{
    return Logics_LoadDocument(SettingsPath(logics).c_str(), logics.settings);
}

int Logics_Read(const Logics& logics)
{
    if (!logics.settings)
        return -1;
    return jansson_integer_value(jansson_object_get(logics.settings, "version")) == Logics::kVersion ? 0 : -2;
}

int Logics_Save(const Logics& logics)
{
    const std::string path = SettingsPath(logics);
    if (jansson_dump_file(logics.settings, path.c_str()) != 0)
        return 1;
    wrintf("Logics settings saved to \"%s\"", path.c_str());
    return 0;
}

int Logics_LoadDocument(const char* path, Json& document)
{
    jansson_error_t error{};
    document = jansson_load_file(path, &error);
    if (document)
        return 0;
    if (error.text[0] == '\0') {
        std::printf("Failed to load \"%s\"! jansson_load_file returned NULL\r\n", path);
        return -2;
    }
    std::printf("Failed to load \"%s\"! Error %i in line: %i > %s\r\n", path, jansson_error_code(error), error.line,
                error.text);
    return -1;
}
