// Loading, reading and saving an app's document.

#include "Libs/Format.h"
#include "Libs/JSON/JsonGetters.h"
#include "Libs/JSON/JsonText.h"
#include "Libs/Log.h"
#include "Libs/MD5.h"
#include "logics/Logics.h"

namespace {

constexpr int64_t kOldestFormat = 3;
constexpr int64_t kNewestFormat = 4;

/// Null unless the member is an object.
jansson_t* ObjectIn(const jansson_t* document, const char* key)
{
    jansson_t* member = jansson_object_get(document, key);
    return jansson_is_object(member) ? member : nullptr;
}

/// Where the app's own keys stand: in "file", or for an inline page usually in the document itself.
const jansson_t* BodyOf(const jansson_t* document)
{
    const jansson_t* file = ObjectIn(document, "file");
    return file ? file : document;
}

bool NamedIn(const jansson_t* file, uuid& id)
{
    return uuid_tryParse(id, jansson_readString(file, "uuid"));
}

uuid NewUuid()
{
    uuid id;
    uuid_Generate(id);
    return id;
}

bool IsEnabled(const jansson_t* body)
{
    return JSON_getBool(body, "enabled", true);
}

void ReadTemplate(LogicsApp& app)
{
    app.importingTemplate = app.parent && app.parent->importingTemplate;
    if (!JSON_getBool(app.document, "template/active", false))
        return;
    app.importingTemplate = true;
    wrintf("Found logic template. Importing from \"%s\"...", JSON_getString(app.document, "template/uuid", ""));
}

void ReadFileObject(LogicsApp& app, jansson_t* file)
{
    // One that has a uuid, from its file's name, from the request that made it or from before a reload, keeps it.
    // Any uuid may be given, the all-zero one too.
    uuid named;
    const bool namesOne = NamedIn(file, named);
    const bool keepsUuid = std::exchange(app.hasUuid, true);
    if (app.importingTemplate)
        uuid_Generate(app.uuid);
    else if (!keepsUuid)
        app.uuid = namesOne ? named : NewUuid();
    app.pulseIntervalS = JSON_getDouble(file, "pulseInterval", LogicsApp::kDefaultPulseIntervalS);
    app.storageIntervalS = JSON_getDouble(file, "storageInterval", LogicsApp::kDefaultStorageIntervalS);

    // The document says what the app runs under. Without memory for the new uuid the template stays a template, and is
    // imported at the next start.
    if ((app.importingTemplate || keepsUuid) && !LogicsApp_WriteUuid(app, app.document))
        app.importingTemplate = false;
}

int FinishImport(LogicsApp& app)
{
    if (!std::exchange(app.importingTemplate, false) ||
        jansson_object_set(ObjectIn(app.document, "template"), "active", false) != 0)
        return 0;
    wrintf("needSave: %i", kLogicsAppNeedsSave);
    return kLogicsAppNeedsSave;
}

bool RaiseVersion(jansson_t* file)
{
    const uint64_t version = jansson_integer_value(jansson_object_get(file, "version"));
    return jansson_object_set(file, "version", version + 1) == 0;
}

bool RenewHash(jansson_t* hash, const jansson_t* file)
{
    if (!hash)
        return true;
    const JsonText text = jansson_dumps(file, kJsonCompact);
    return text && jansson_object_set(hash, "t", SystemTime()) == 0 &&
           jansson_object_set(hash, "h", MD5_HashToString(AsBytes(text))) == 0;
}

/// The app now lives at `path`. Its settings follow it, and its old file goes.
void MoveTo(LogicsApp& app, std::string path)
{
    const std::string oldSettings = LogicsApp_GetSettingsPath(app);
    const std::string oldPath = std::exchange(app.path, std::move(path));
    if (File_Exist(oldSettings))
        std::ignore = File_Rename(oldSettings, LogicsApp_GetSettingsPath(app)); // It prints a failure.
    std::ignore = File_Remove(oldPath);
}

} // namespace

int LogicsApp_Load(const LogicsApp& app, Json& document)
{
    std::printf("LogicsApp_Load(%s)\r\n", app.path.c_str());
    return Logics_LoadDocument(app.path.c_str(), document);
}

std::optional<uuid> LogicsApp_ParseFileName(std::string_view path)
{
    std::string_view name = path.substr(path.rfind('/') + 1);
    if (!name.ends_with(LogicsApp::kFileExtension))
        return std::nullopt;
    name.remove_suffix(LogicsApp::kFileExtension.size());
    // Only the uuid's own layout, in either case, with nothing before or after it.
    uuid id;
    const auto sameLetter = [](char given, char made) {
        return std::tolower(static_cast<unsigned char>(given)) == made;
    };
    if (!uuid_tryParse(id, name) || !std::ranges::equal(name, std::string_view(id.text), sameLetter))
        return std::nullopt;
    return id;
}

bool LogicsApp_WriteUuid(const LogicsApp& app, jansson_t* document)
{
    jansson_t* file = ObjectIn(document, "file");
    uuid named;
    return (NamedIn(file, named) && named == app.uuid) || jansson_object_set(file, "uuid", app.uuid) == 0;
}

int LogicsApp_Check(const LogicsApp& app, const jansson_t* document)
{
    if (!document)
        return -1;
    const int64_t format = jansson_integer_value(jansson_object_get(document, "version"));
    if (format < kOldestFormat || format > kNewestFormat)
        return -2;
    if (!app.parent && !ObjectIn(document, "file"))
        return -3;
    const jansson_t* body = BodyOf(document);
    return IsEnabled(body) && !jansson_is_array(jansson_object_get(body, "block")) ? -4 : 0;
}

int LogicsApp_Read(LogicsApp& app)
{
    if (const int refusal = LogicsApp_Check(app, app.document); refusal != 0)
        return refusal;

    ReadTemplate(app);
    if (jansson_t* file = ObjectIn(app.document, "file")) {
        ReadFileObject(app, file);
    } else {
        app.pulseIntervalS = app.parent->pulseIntervalS;
        app.storageIntervalS = app.parent->storageIntervalS;
    }

    const jansson_t* body = BodyOf(app.document);
    app.enabled = IsEnabled(body);
    app.name = JSON_getString(body, "name", "NoName!");
    return app.enabled ? FinishImport(app) : 0;
}

int LogicsApp_Save(LogicsApp& app)
{
    jansson_t* file = ObjectIn(app.document, "file");
    if (!file || !RaiseVersion(file) || !RenewHash(ObjectIn(app.document, "hash"), file))
        return -1;

    const size_t folderEnd = app.path.rfind('/');
    if (folderEnd == std::string::npos)
        return -6;
    std::string target = app.path.substr(0, folderEnd) + Format("/%s.wlogic", app.uuid.text);
    if (const int result = jansson_dump_file(app.document, target.c_str()); result != 0) {
        wrintf("LogicsApp_Save(%s): %i", target.c_str(), result);
        return -1;
    }

    if (target != app.path)
        MoveTo(app, std::move(target));
    return 0;
}
