// The methods of the session "Virtual". Each returns the reply's code; 0 without data leaves the request unanswered.

#include "Libs/JSON/JsonGetters.h"
#include "Libs/Log.h"
#include "devices/virtual/VirtualManager.h"
#include "wcom/ComMessage.h"

namespace {

constexpr int kUnanswered = 0;

int List(const VirtualManager& manager, Json& reply)
{
    printf("VirtualManager_JSON_Received: list > devices = %u\r\n", static_cast<unsigned>(manager.devices.m_Count));
    reply = jansson_array();
    for (const VirtualDevice& device : manager.devices)
        Json_Append(reply, VirtualDevice_GetData(device));
    return 0;
}

/// What follows the "." of a connection text; empty, and logged, when nothing does.
std::string_view PointName(const char* connection)
{
    const std::string_view text = connection;
    const size_t dot = text.find('.');
    if (dot == text.npos) {
        wrintf("Name not found in destination: \"%s\"", connection);
        return {};
    }
    if (dot + 1 == text.size())
        wrintf("Name to short in destination: \"%s\"", connection);
    return text.substr(dot + 1);
}

/// `change` connects or disconnects.
int Rewire(const VirtualManager& manager, const jansson_t* request, decltype(VirtualDevice_ConnectPoint)& change,
           Json& reply)
{
    const char* source = js_getString(request, "src");
    const char* target = js_getString(request, "dst");
    if (!source || !target)
        return kUnanswered;
    printf("VirtualManager_JSON_Received: connect > src = %s, dst = %s\r\n", source, target);

    if (uuid id; !uuid_tryParse(id, source) || !uuid_tryParse(id, target)) {
        wrintf("VirtualManager_JSON_Received: connect > uuid_tryParse failed");
        return kUnanswered;
    }
    VirtualDevice* device = nullptr;
    if (VirtualManager_GetDeviceByID(manager, source, &device) != 0) {
        wrintf("VirtualManager_JSON_Received: connect > srcDevice not found");
        return kUnanswered;
    }
    const std::string_view name = PointName(source);
    if (name.empty())
        return kUnanswered;

    const int result = change(*device, name, target);
    printf("VirtualManager_JSON_Received: connect > result = %d\r\n", result);
    reply = jansson_object();
    return result;
}

int NotImplemented(const VirtualModel& model, const char* operation)
{
    wrintf("Virtual %s/%s %s function not implemented!", model.type.c_str(), model.model.c_str(), operation);
    return -3;
}

/// The request's "data" object, or null.
jansson_t* DataOf(const jansson_t* request)
{
    jansson_t* data = jansson_object_get(request, "data");
    return jansson_is_object(data) ? data : nullptr;
}

int Create(const VirtualModel& model, const jansson_t* request, Json& reply)
{
    if (!model.create)
        return NotImplemented(model, "create");
    jansson_t* data = DataOf(request);
    if (!data)
        return -4;

    VirtualDevice* device = nullptr;
    if (const int result = model.create(model, data, device)) {
        printf("VirtualManager_JSON_Received: create > model->create failed: %i\r\n", result);
        return -5;
    }
    reply = device ? VirtualDevice_GetData(*device) : jansson_object();
    return 0;
}

int Get(const VirtualModel& model, const jansson_t* request, Json& reply)
{
    if (!model.get)
        return NotImplemented(model, "get");
    const char* id = js_getString(request, "id");
    if (!id)
        return -4;

    reply = model.get(id);
    if (!reply) {
        printf("VirtualManager_JSON_Received: model->get failed!\r\n");
        return -5;
    }
    return 0;
}

int Set(const VirtualModel& model, const jansson_t* request, Json& reply)
{
    if (!model.set)
        return NotImplemented(model, "set");
    const char* id = js_getString(request, "id");
    if (!id)
        return -4;
    jansson_t* data = DataOf(request);
    if (!data)
        return -5;

    if (const int result = model.set(id, data)) {
        printf("VirtualManager_JSON_Received: model->set failed: %i\r\n", result);
        return -6;
    }
    reply = jansson_object();
    return 0;
}

int Delete(const VirtualModel& model, const jansson_t* request, Json& reply)
{
    if (!model.destroy)
        return NotImplemented(model, "destroy");
    const char* id = js_getString(request, "id");
    if (!id)
        return -4;

    if (const int result = model.destroy(id)) {
        printf("VirtualManager_JSON_Received: model->destroy failed: %i\r\n", result);
        return -5;
    }
    reply = jansson_object();
    return 0;
}

/// Runs `operation` on the model that the request names.
int OnModel(decltype(Create)& operation, const jansson_t* request, Json& reply)
{
    const char* name = js_getString(request, "model");
    if (!name)
        return -1;
    const VirtualModel* model = VirtualManager_GetModel(JSON_getString(request, "type", "device"), name);
    return model ? operation(*model, request, reply) : -2;
}

} // namespace

int VirtualManager_Received(VirtualManager& /*manager*/, ComMessage& /*message*/, MonotonicMs /*now*/)
{
    return 0;
}

int VirtualManager_JSON_Received(VirtualManager& manager, ComMessage& message, jansson_t* request, Json& data,
                                 MonotonicMs /*now*/)
{
    const std::string_view method = message.method.Text();
    if (method == "list")
        return List(manager, data);
    if (method == "connect")
        return Rewire(manager, request, VirtualDevice_ConnectPoint, data);
    if (method == "disconnect")
        return Rewire(manager, request, VirtualDevice_DisconnectPoint, data);
    if (method == "create")
        return OnModel(Create, request, data);
    if (method == "get")
        return OnModel(Get, request, data);
    if (method == "set")
        return OnModel(Set, request, data);
    if (method == "delete")
        return OnModel(Delete, request, data);
    return kUnanswered;
}
