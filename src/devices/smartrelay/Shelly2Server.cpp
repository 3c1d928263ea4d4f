#include "devices/smartrelay/Shelly2Server.h"

#include "Libs/File.h"
#include "Libs/Folder.h"
#include "Libs/Format.h"
#include "Libs/JSON/JsonGetters.h"
#include "Libs/JSON/JsonText.h"
#include "Libs/Log.h"
#include "core/worker/StateMachineWorker.h"
#include "wcom/ComMessage.h"
#include "wcom/wComRecords.h"

Owned<Shelly2Server> g_Shelly2Server;

namespace {

int Listen(Shelly2Server& server)
{
    if (const int result = TCPServer_InitializePtr(true, server.listener)) {
        printf("TCPServer_InitializePtr: %i\r\n", result);
        return -6;
    }
    if (const int result =
            TCPServer_Listen(*server.listener, Shelly2Server::kPort, Bind<Shelly2Server_TCPRequest>(server))) {
        printf("TCPServer_Listen: %i\r\n", result);
        TCPServer_DisposePtr(server.listener);
        return -7;
    }
    return 0;
}

VirtualModel* AddModel(Shelly2Server& server, const Shelly2Model& row)
{
    VirtualModel* model = VirtualManager_AddModel("device", row.code, row.title);
    if (model) {
        model->create = Bind<Shelly2Server_CreateHandle>(server);
        model->destroy = Bind<Shelly2Server_DestroyHandle>(server);
    }
    return model;
}

void CloseConnection(Shelly2Server& server, Shelly2Connection& connection)
{
    Shelly2Connection_Dispose(connection);
    Shelly2Server_RemoveConnection(server, connection);
}

/// Gives the data an "id", and moves it from the template's file to its own. False when it cannot take an "id".
bool AdoptTemplate(const Shelly2Server& server, const std::string& templatePath, jansson_t* data)
{
    uuid id;
    uuid_Generate(id);
    if (jansson_object_set(data, "id", id) != 0)
        return false;
    printf("Assuming Shelly-file (%s) to be a template, generated new UUID: %s\r\n", templatePath.c_str(), id.text);

    const std::string path = Shelly2Server_GetDevicePath(server, id);
    if (jansson_dump_file(data, path.c_str()) == 0) {
        printf("Saved new template to file: %s\r\n", path.c_str());
        (void)File_Remove(templatePath);
    }
    return true;
}

/// Completes what a tool has sent with "type" and "id". Returns 0; -2 without memory; -3 when its "ip" is no address.
int CompleteData(const VirtualModel& model, jansson_t* data)
{
    if (jansson_object_get(data, "ip") && !Shelly2Device_GetAddress(data))
        return -3;
    if (jansson_object_set(data, "type", model.model) != 0)
        return -2;

    uuid id;
    if (uuid_tryParse(id, jansson_readString(data, "id")))
        return 0;
    uuid_Generate(id);
    return jansson_object_set(data, "id", id) == 0 ? 0 : -2;
}

} // namespace

Shelly2Server::~Shelly2Server()
{
    Shelly2Server_Dispose(*this);
}

int Shelly2Server_InitializeGlobal()
{
    return g_Shelly2Server ? 1 : Shelly2Server_InitializePtr("Shelly", g_Shelly2Server);
}

void Shelly2Server_DisposeGlobal()
{
    Shelly2Server_DisposePtr(g_Shelly2Server);
}

int Shelly2Server_Initialize(Shelly2Server& server, std::string_view folder)
{
    server.devicesFolder = Folder_Join(folder, "devices");
    if (Folder_Create(folder) < 0)
        return -3;
    if (Folder_Create(server.devicesFolder) < 0)
        return -4;
    FolderConfig_Initialize(server.config, folder);
    if (const int result = Shelly2Server_ReadConfig(server, nullptr)) {
        printf("Shelly2Server_ReadConfig failed with error code: %i\r\n", result);
        return -5;
    }
    if (const int result = Listen(server))
        return result;

    Shelly2Server_LoadDevices(server);
    for (size_t i = 0; i < server.models.size(); ++i)
        server.models[i] = AddModel(server, g_Shelly2Device_DeviceList[i]);
    server.task = StateMachineWorker_CreateTask<Shelly2Server_WorkTask>(server, "Shelly2Server");
    return server.task ? 0 : -8;
}

int Shelly2Server_InitializePtr(std::string_view folder, Owned<Shelly2Server>& out)
{
    return InitializePtrOrPrint<Shelly2Server_Initialize>("Shelly2Server_Initialize", out, folder);
}

void Shelly2Server_Dispose(Shelly2Server& server)
{
    for (VirtualModel* model : server.models)
        VirtualManager_RemoveModel(model);
    TCPServer_DisposePtr(server.listener);
    for (Shelly2Connection& connection : server.connections)
        CloseConnection(server, connection);
    LinkedList_Dispose(server.devices);
    server.config = {};
    server.task.Reset();
}

void Shelly2Server_DisposePtr(Owned<Shelly2Server>& server)
{
    DisposePtr<Shelly2Server_Dispose>(server);
}

void Shelly2Server_Work(Shelly2Server& server, MonotonicMs now)
{
    TCPServer_Work(*server.listener, now);
    for (Shelly2Connection& connection : server.connections) {
        if (Shelly2Connection_Work(connection, now) == Shelly2Connection::State::Closed)
            CloseConnection(server, connection);
    }
    for (Shelly2Device& device : server.devices)
        Shelly2Device_Work(device, now);
}

int Shelly2Server_ReadConfig(Shelly2Server& server, jansson_t** out)
{
    return FolderConfig_Read(server.config, out);
}

int Shelly2Server_WriteConfig(Shelly2Server& server, Json content)
{
    return FolderConfig_Write(server.config, std::move(content));
}

int Shelly2Server_UpdateConfig(Shelly2Server& server, const jansson_t* changes)
{
    return FolderConfig_Update(server.config, changes);
}

int Shelly2Server_LoadDevices(Shelly2Server& server)
{
    for (const DirEntry& file : FolderListing(server.devicesFolder)) {
        if (file.isDirectory || !file.name.ends_with(".json"))
            continue;
        const Json data = jansson_load_file(file.path.c_str());
        if (uuid id; data && (uuid_tryParse(id, file.name) || AdoptTemplate(server, file.path, data)))
            (void)Shelly2Server_AddDevice(server, data, nullptr);
    }
    return 0;
}

int Shelly2Server_AddDevice(Shelly2Server& server, Json data, Shelly2Device** out)
{
    printf("Shelly2Server_AddDevice: %s\r\n", jansson_dumps(data).c_str());
    Owned<Shelly2Device> device;
    int result = Shelly2Device_InitializePtr(server, std::move(data), device);
    if (result == 0)
        result = AppendCreated(server.devices, std::move(device), out);
    if (result != 0) {
        wrintf("Shelly2Device_InitializePtr: %i", result);
        return -1;
    }
    return 0;
}

Owned<Shelly2Device> Shelly2Server_RemoveDevice(Shelly2Server& server, Shelly2Device& device)
{
    return LinkedList_Remove(server.devices, &device);
}

void Shelly2Server_DestroyDevice(Shelly2Server& server, Shelly2Device& device)
{
    Shelly2Server_RemoveDevice(server, device).reset();
}

int Shelly2Server_ParseName(std::string_view text, ComValue& name)
{
    if (uuid id; uuid_tryParse(id, text)) {
        name = ComValue::Uuid(id);
        return 0;
    }
    return ComValue_Parse(text, &name) > 0 ? 0 : ComValue_SetString(name, text, false);
}

int Shelly2Server_GetDevice(const Shelly2Server& server, const ComValue& name, Shelly2Device** out)
{
    const auto matches = [&name](const Shelly2Device& device) { return Shelly2Device_MatchComValue(device, name); };
    return ReportFound(LinkedList_Find(server.devices, matches), out) == 0 ? 0 : -1;
}

std::string Shelly2Server_GetDevicePath(const Shelly2Server& server, const uuid& id)
{
    return Format("%s/%s.json", server.devicesFolder.c_str(), id.text);
}

int Shelly2Server_CreateHandle(Shelly2Server& server, const VirtualModel& model, jansson_t* data, VirtualDevice*& out)
{
    Shelly2Device* device = nullptr;
    int result = CompleteData(model, data);
    if (result == 0)
        result = Shelly2Server_AddDevice(server, Json::Share(data), &device);
    if (result != 0) {
        wrintf("Shelly2Server_AddDevice failed: %i", result);
        return -1;
    }

    device->writePending = true;
    if (const int written = Shelly2Device_WriteData(*device)) {
        wrintf("Shelly2Device_WriteData failed: %i", written);
        return -2;
    }
    out = device->virtualDevice;
    return 0;
}

int Shelly2Server_DestroyHandle(Shelly2Server& server, std::string_view id)
{
    ComValue name;
    if (Shelly2Server_ParseName(id, name) != 0)
        return -2;
    Shelly2Device* device = nullptr;
    if (Shelly2Server_GetDevice(server, name, &device) != 0)
        return -3;
    if (Shelly2Device_Delete(*device) != 0)
        return -4;
    Shelly2Server_DestroyDevice(server, *device);
    return 0;
}

int Shelly2Server_TCPRequest(Shelly2Server& server, Owned<Socket>& socket)
{
    wrintf("Shelly2Server_TCPRequest");
    if (server.connections.m_Count >= Shelly2Server::kMaxConnections)
        return -1;

    Owned<Shelly2Connection> connection;
    int result = Shelly2Connection_InitializePtr(server, std::move(socket), connection);
    if (result == 0)
        result = Shelly2Server_AddConnection(server, std::move(connection));
    if (result != 0) {
        wrintf("Shelly2Connection_InitializePtr: %i", result);
        return -2;
    }
    return 0;
}

int Shelly2Server_AddConnection(Shelly2Server& server, Owned<Shelly2Connection> connection)
{
    return LinkedList_AddLast(server.connections, std::move(connection));
}

Owned<Shelly2Connection> Shelly2Server_RemoveConnection(Shelly2Server& server, Shelly2Connection& connection)
{
    return LinkedList_Remove(server.connections, &connection);
}

int Shelly2Server_HandleIncomming(Shelly2Server& server, ComMessage& message, MonotonicMs /*now*/)
{
    ComMessage_Print("Shelly2Server_HandleIncomming", message);
    return Shelly2Server_GetDevice(server, message.destination, nullptr) == 0 ? 1 : 0;
}
