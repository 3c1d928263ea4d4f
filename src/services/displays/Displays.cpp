#include "services/displays/Displays.h"

#include "Libs/Folder.h"
#include "Libs/Format.h"
#include "Libs/JSON/JsonGetters.h"
#include "network/cloud/tarnClient.h"

Displays g_Displays;

namespace {

DisplayEntry* Find(const Displays& service, std::string_view id)
{
    return LinkedList_Find(service.displays,
                           [id](const DisplayEntry& display) { return jansson_readString(display, "uuid") == id; });
}

/// What an earlier fetch has left would be served in place of the page as it is now.
void DiscardPage(std::string_view id)
{
    const std::string path = Displays_PagePath(id);
    if (path.empty())
        return;
    tarnClient_ForgetFile(path);
    (void)File_Remove(path);
}

} // namespace

Displays::~Displays()
{
    wComSession_Close(session, this);
}

int Displays_InitializeGlobal()
{
    return Displays_Initialize(g_Displays, "Displays");
}

int Displays_DisposeGlobal()
{
    return Displays_Dispose(g_Displays);
}

int Displays_Initialize(Displays& service, std::string_view folder)
{
    if (wString_Set(service.folder, folder) != 0 || Folder_Create(folder) < 0)
        return -1;
    if (service.session && service.session->device)
        return 0;

    wComSession_Close(service.session, &service);
    wComDevice* device = CloudClientNetwork_GlobalDevice();
    if (!device || wComDevice_CreateSession(*device, kDisplaysID, ComValue::String("Displays"), ComValue::UI8(1), {},
                                            &service.session) != 0)
        return -1;
    service.session->m_FuncOut.json = Bind<Displays_JSONMessageReceived>(service);
    return 0;
}

int Displays_InitializePtr(std::string_view folder, Owned<Displays>& out)
{
    Owned<Displays> service = MakeOwned<Displays>();
    if (!service)
        return -1;
    if (Displays_Initialize(*service, folder) != 0)
        return -2;
    out = std::move(service);
    return 0;
}

int Displays_Dispose(Displays& service)
{
    if (service.displays.m_Count > 0)
        return 1;
    wComSession_Close(service.session, &service);
    wString_Dispose(service.folder);
    return 0;
}

void Displays_DisposePtr(Owned<Displays>& service)
{
    if (service && Displays_Dispose(*service) == 0)
        service.reset();
}

int Displays_RegisterDisplay(Displays& service, const jansson_t* display)
{
    const char* id = js_getString(display, "uuid");
    if (!id)
        return -1;
    if (Find(service, id))
        return 1;

    Owned<DisplayEntry> entry = MakeOwned<DisplayEntry>(Json::Share(display));
    if (!entry || LinkedList_AddLast(service.displays, std::move(entry)) != 0)
        return -1;
    DiscardPage(id);
    return 0;
}

void Displays_UnregisterDisplay(Displays& service, const jansson_t* display)
{
    const char* id = js_getString(display, "uuid");
    const DisplayEntry* entry = id ? Find(service, id) : nullptr;
    if (!entry)
        return;
    DiscardPage(id);
    LinkedList_Remove(service.displays, entry);
}

jansson_t* Displays_GetDisplay(const Displays& service, std::string_view id)
{
    const DisplayEntry* entry = Find(service, id);
    return entry ? entry->get() : nullptr;
}

int Displays_LoadPath(Displays&, std::string_view folder)
{
    for (const auto& entry : FolderListing(folder)) {
        [[maybe_unused]] const bool isPage = !entry.isDirectory && entry.name.ends_with(".display");
    }
    return 0;
}

std::string Displays_PagePath(std::string_view id)
{
    uuid parsed;
    return uuid_Validate(id) && uuid_tryParse(parsed, id) ? Format("/tmp/%s.json", parsed.text) : "";
}
