// What display tools can ask.

#include "Libs/JSON/JsonGetters.h"
#include "Libs/JSON/JsonText.h"
#include "Libs/Log.h"
#include "Libs/MD5.h"
#include "core/apps/OrvaCore.h"
#include "network/cloud/tarnClient.h"
#include "services/displays/Displays.h"

namespace {

using State = tarnClientFile_State;

// Save writes to this path and tarnClient_OpenFile opens it, so both must use the same one, or
// SetStartpage would store a page that its transfer does not look for.
constexpr const char* kStartpagePath = "startpage.widget";

// The codes with which a fetch is answered.
constexpr int kReady = 0;
constexpr int kAskAgain = 1;
constexpr int kUploading = 2;
constexpr int kNoStartpage = 3;
// Differs from the -1 and -2 that GetDisplay gives for an unknown display and for a file that does
// not open.
constexpr int kCannotSend = -3;

// NoLocalFile has no case of its own and would come out as kAskAgain, so both callers deal with it
// before they ask here.
int CodeOf(State state)
{
    switch (state) {
    case State::Done:
        return kReady;
    case State::Sending:
        return kUploading;
    case State::Error:
        return kCannotSend;
    default:
        return kAskAgain;
    }
}

bool Save(const jansson_t* page, const char* path, size_t layout)
{
    const int result = jansson_dump_file(page, path, layout);
    if (result != 0)
        wrintf("jansson_dump_file: %i", result);
    return result == 0;
}

// What is put in here goes into the hash of GetList, so a new key makes the hash of an unchanged
// list differ, and tools fetch it once more.
Json Summary(const jansson_t* display)
{
    Json summary = jansson_object();
    for (const char* key : {"uuid", "path", "description", "icon"})
        Json_Set(summary, key, jansson_readString(display, key));
    Json_Set(summary, "editable", JSON_getBool(display, "editable", false));
    Json_Set(summary, "time", JSON_getUInt64(display, "time", 0));
    return summary;
}

/// Answers 1 without data when the tool's "hash" shows that it has this list.
int GetList(const Displays& service, const jansson_t* request, Json& data)
{
    Json apps = jansson_array();
    for (const DisplayEntry& display : service.displays)
        Json_Append(apps, Summary(display));
    Json list = jansson_object({{"uuid", ComID_ToString(g_OrvaCore.deviceID)},
                                {"name", OrvaCore_GetSetting("name")},
                                {"area", OrvaCore_GetSetting("area")},
                                {"apps", apps}});

    const JsonText text = jansson_dumps(list, kJsonOneLine);
    if (!text)
        return -1;
    printf("%s\r\n", text.c_str());
    // Taken before "hash" is added, so that the same uuid, name, area and apps give the same hash
    // again. A changed name or area setting counts as a new list too.
    const std::string_view hash = MD5_HashToString(AsBytes(text));
    if (hash == jansson_readString(request, "hash"))
        return 1;

    Json_Set(list, "hash", hash);
    printf("LOAD SENT: %s\r\n", jansson_dumps(list, kJsonOneLine).c_str());
    data = std::move(list);
    return 0;
}

/// The page is written for the transfer, which starts when it sees the file, and is removed once the server has it.
int ServePage(const jansson_t* display, const tarnClientFile& file)
{
    // Nothing here waits: each request moves the transfer on by one look. A tool may see 1 when
    // the page has just been written, 2 while it is being sent, and 0 once it is done.
    if (file.state == State::NoLocalFile)
        return Save(display, file.path.CString(), kJsonCompact) ? kAskAgain : kCannotSend;

    const int code = CodeOf(file.state);
    // While the state is Sending the file has to stay. A failed removal is ignored, since the page
    // has already arrived.
    if (code == kReady)
        (void)File_Remove(file.path.View());
    else if (code == kAskAgain)
        wrintf("Unhandled tarnClientFile_State: %i", ToUnderlying(file.state));
    return code;
}

int GetDisplay(const Displays& service, const jansson_t* request, Json& data)
{
    const char* id = js_getString(request, "uuid");
    const jansson_t* display = id ? Displays_GetDisplay(service, id) : nullptr;
    if (!display)
        return -1;

    // The path is made only from an id that belongs to a known display, so any other uuid ends at
    // -1 before a file is opened.
    const std::string path = Displays_PagePath(id);
    tarnClientHandle file;
    const int opened = path.empty() ? -1 : tarnClient_OpenFile(path, file);
    wrintf("tarnClient_OpenFile: %i", opened);
    if (opened != 0)
        return -2;

    // Set before ServePage runs, so that the tool gets the description with each code that
    // ServePage returns, kCannotSend included.
    data = tarnClientFile_Describe(*file);
    const int code = ServePage(display, *file);
    wrintf("GetDisplay: %i", code);
    return code;
}

// Nothing is stored here: each call makes a new id, and the page lasts only once a tool sends it
// back through SetStartpage.
Json NewStartpage()
{
    uuid id;
    uuid_Generate(id);
    return jansson_object({{"version", 1},
                           {"uuid", id},
                           {"time", 0},
                           {"path", "Startpage"},
                           {"description", ""},
                           {"network", OrvaCore_GetSetting("network")},
                           {"editable", true},
                           {"list", jansson_array()}});
}

int GetStartpage(Json& data)
{
    tarnClientHandle file;
    if (tarnClient_OpenFile(kStartpagePath, file) != 0)
        return 0;

    data = tarnClientFile_Describe(*file);
    // NoLocalFile is picked out first because CodeOf would make it kAskAgain, and the tool would
    // keep asking for a page that nobody has written. Unlike ServePage, this writes no file but
    // offers a new page in the answer.
    const int code = file->state == State::NoLocalFile ? kNoStartpage : CodeOf(file->state);
    if (code == kNoStartpage)
        Json_Set(data, "fileData", NewStartpage());
    wrintf("GetStartpage: %i", code);
    return code;
}

int SetStartpage(const jansson_t* request, Json& data)
{
    const jansson_t* page = jansson_object_get(request, "file");
    // The type is tested first, so a request without an object under "file" leaves the stored page
    // as it was.
    if (!jansson_is_object(page) || !Save(page, kStartpagePath, kJsonIndented))
        return -2;

    // A transfer that is under way carries the old page, so a new one takes its place.
    tarnClient_ForgetFile(kStartpagePath);
    tarnClientHandle file;
    // The page is on disk by now, so the file that is opened is the new one. After -1 it stays
    // there, and a later GetStartpage opens it again.
    if (const int result = tarnClient_OpenFile(kStartpagePath, file); result != 0) {
        wrintf("tarnClient_OpenFile: %i", result);
        return -1;
    }
    wrintf("SetStartpage: %i", 0);
    data = jansson_object({{"version", 1}});
    return 0;
}

} // namespace

int Displays_JSONMessageReceived(Displays& service, ComMessage& message, jansson_t* request, Json& data, MonotonicMs)
{
    if (message.method.type != ComValue_Type::STRING)
        return 0;
    const std::string_view method = message.method.Text();
    wrintf("Displays_JSONMessageReceived: %.*s\r\n", PRINTF_VIEW(method));

    if (method == "Discover") {
        data = jansson_object({{"uuid", ComID_ToString(g_OrvaCore.deviceID)}});
        return 0;
    }
    if (method == "GetList")
        return GetList(service, request, data);
    if (method == "GetDisplay")
        return GetDisplay(service, request, data);
    if (method == "GetStartpage")
        return GetStartpage(data);
    if (method == "SetStartpage")
        return SetStartpage(request, data);
    // Tells a missing uuid (-1) from an unknown one (-2), where GetDisplay answers -1 to both.
    if (method == "get") {
        const char* id = js_getString(request, "uuid");
        if (!id)
            return -1;
        if (!Displays_GetDisplay(service, id))
            return -2;
    }
    ComMessage_Print("Displays_JSONMessageReceived", message);
    return 0;
}
