/*
 * Offers the listed time series to peers over a session. A "Connect" message names a series by its
 * id and is answered with a new stream's id, the file's size and the series' header. From then on
 * the device's task drives the streams through `ChronoDBDevice_Work`, which drops each one that
 * reports its end. The device owns the streams but only points to the series, so a series must be
 * removed here before its owner closes it.
 */
#include "services/timeseries/ChronoDBDevice.h"

#include "core/worker/StateMachineWorker.h"
#include "network/cloud/CloudClientNetwork.h"
#include "services/timeseries/ChronoDB.h"
#include "wcom/ComFields.h"

ChronoDBDevice g_ChronoDBDevice;

namespace {

constexpr const char* kSessionID = "9cab084b-8c22-4d0a-bbe3-2ca434316aa1";

void Connect(ChronoDBDevice& device, ComMessage& request)
{
    uint8_t version = 0;
    uuid id;
    // The body is read in order, the version before the id. A request that is too short or of
    // another version gets no reply.
    if (!ComFields_Read(request.body, version) || version != kChronoDBMessageVersion ||
        Buffer_ReadBuffer(request.body, id.bytes) != kUuidSize)
        return;
    uuid_Update(id);
    printf("Search(%i): %s\r\n", device.series.m_Count, id.text);

    ChronoDB* series = nullptr;
    // An unknown id is passed over in silence too; a peer gets -1 only when the series exists but
    // the stream cannot be set up.
    if (ChronoDBDevice_Get(device, id, series) != 0)
        return;
    puts("GOT IT!\r");

    Buffer header;
    ChronoDBStream* stream = nullptr;
    // The header comes first, so when it fails no stream has been created that would have to be
    // taken back.
    if (ChronoDB_ExportHeaderToBuffer(*series, header) != 0 ||
        ChronoDBDevice_CreateStream(device, *series, request.source, stream) != 0) {
        ComFields_Reply(device.session, request, kChronoDBMessageVersion, int8_t{-1});
        return;
    }
    ComFields_Reply(device.session, request, kChronoDBMessageVersion, int8_t{0}, ComValue::Uuid(stream->id),
                    static_cast<uint32_t>(series->file.size), header.Unread());
}

} // namespace

ChronoDBDevice::~ChronoDBDevice()
{
    ChronoDBDevice_Dispose(*this);
}

int ChronoDBDevice_InitializeGlobal()
{
    const int result = ChronoDBDevice_Initialize(g_ChronoDBDevice, "CDB", CloudClientNetwork_GlobalDevice());
    if (result != 0) {
        printf("ChronoDBDevice_Initialize: %i\r\n", result);
        return -1;
    }
    return 0;
}

int ChronoDBDevice_Initialize(ChronoDBDevice& device, std::string_view /*name*/, wComDevice* comDevice)
{
    // This also empties the list of series, so any that were added earlier have to be added again
    // after initialisation.
    ChronoDBDevice_Dispose(device);
    if (!comDevice || wComDevice_CreateSession(*comDevice, kSessionID, ComValue::String("CDB"), ComValue::UI8(1), {},
                                               &device.session) != 0)
        return -1;
    device.device = comDevice;
    device.session->m_FuncOut.received = Bind<ChronoDBDevice_MessageReceived>(device);
    device.session->m_FuncOut.json = Bind<ChronoDBDevice_JSONMessageReceived>();

    device.task = StateMachineWorker_CreateTask<ChronoDBDevice_Work>(device, "ChronoDBDevice");
    if (!device.task) {
        // The session is already open at this point; disposing closes it, so that no handler stays
        // attached to a device that failed to start.
        ChronoDBDevice_Dispose(device);
        return -1;
    }
    return 0;
}

int ChronoDBDevice_InitializePtr(std::string_view name, wComDevice* comDevice, Owned<ChronoDBDevice>& out)
{
    return InitializePtrOrPrint<ChronoDBDevice_Initialize>("ChronoDBDevice_Initialize", out, name, comDevice);
}

void ChronoDBDevice_Dispose(ChronoDBDevice& device)
{
    // Closed before the streams go, so that no further "Connect" can add one during the teardown.
    wComSession_Close(device.session, &device);
    for (ChronoDBStream& stream : device.streams)
        ChronoDBDevice_DestroyStream(device, stream);
    // Drops only the pointers; the series stay open with their owners.
    LinkedList_Clear(device.series);
    device.task.Reset();
}

void ChronoDBDevice_DisposePtr(Owned<ChronoDBDevice>& device)
{
    DisposePtr<ChronoDBDevice_Dispose>(device);
}

void ChronoDBDevice_DisposeGlobal()
{
    ChronoDBDevice_Dispose(g_ChronoDBDevice);
}

int ChronoDBDevice_Add(ChronoDBDevice& device, ChronoDB& series)
{
    // Keeps each series in the list once, so that a single `ChronoDBDevice_Remove` takes it out.
    if (LinkedList_IndexOf(device.series, &series) >= 0)
        return 1;
    return LinkedList_AddLast(device.series, &series);
}

int ChronoDBDevice_Remove(ChronoDBDevice& device, const ChronoDB& series)
{
    for (ChronoDBStream& stream : device.streams) {
        // Matches by address, not by id. These streams point to the series and must be gone before
        // the caller closes it.
        if (stream.series == &series)
            ChronoDBDevice_DestroyStream(device, stream);
    }
    return LinkedList_Remove(device.series, &series) ? 0 : 1;
}

int ChronoDBDevice_Get(const ChronoDBDevice& device, const uuid& id, ChronoDB*& out)
{
    // `out` becomes null when nothing matches, whereas `ChronoDBDevice_CreateStream` leaves it
    // alone on failure.
    out = LinkedList_Find(device.series, [&id](const ChronoDB& series) { return series.id == id; });
    return out ? 0 : 1;
}

int ChronoDBDevice_CreateStream(ChronoDBDevice& device, ChronoDB& series, const ComValue& peer, ChronoDBStream*& out)
{
    Owned<ChronoDBStream> stream;
    int result = ChronoDBStream_InitializePtr(device, series, peer, stream);
    if (result == 0)
        result = LinkedList_AddLast(device.streams, std::move(stream));
    // Ownership passes to the list here and the local handle is spent, which is why `out` is
    // fetched from the list's tail afterwards.
    if (result != 0) {
        printf("ChronoDBStream_InitializePtr: %i\r\n", result);
        return -1;
    }
    out = LinkedList_GetLast(device.streams);
    printf("ChronoDBDevice_CreateStream: %s\r\n", out->id.text);
    return 0;
}

int ChronoDBDevice_GetStream(const ChronoDBDevice& device, std::string_view id, ChronoDBStream*& out)
{
    out = LinkedList_Find(device.streams, [id](const ChronoDBStream& stream) { return stream.id.text == id; });
    return out ? 0 : 1;
}

void ChronoDBDevice_DestroyStream(ChronoDBDevice& device, ChronoDBStream& stream)
{
    // Printed first because the removal destroys the stream, and with it the id. The caller's
    // reference is dead after this call.
    printf("ChronoDBDevice_DestroyStream: %s\r\n", stream.id.text);
    LinkedList_Remove(device.streams, &stream);
}

void ChronoDBDevice_Work(ChronoDBDevice& device, MonotonicMs now)
{
    // The loop may remove the element it stands on, so the list's iteration has to survive that,
    // as it does in `ChronoDBDevice_Dispose` and `ChronoDBDevice_Remove`.
    for (ChronoDBStream& stream : device.streams) {
        if (!ChronoDBStream_Work(stream, now))
            ChronoDBDevice_DestroyStream(device, stream);
    }
}

int ChronoDBDevice_MessageReceived(ChronoDBDevice& device, ComMessage& message, MonotonicMs /*now*/)
{
    // The result is 1 for a method that is dealt with here and 0 for the rest. "Connect" counts as
    // dealt with even when it is dropped without a reply.
    if (message.method.type != ComValue_Type::STRING)
        return 0;

    if (message.method.IsString("Discover")) {
        ComFields_Reply(device.session, message, kChronoDBMessageVersion);
        return 1;
    }
    if (message.method.IsString("Connect")) {
        Connect(device, message);
        return 1;
    }
    ComMessage_Print("ChronoDBDevice_MessageReceived", message);
    return 0;
}

int ChronoDBDevice_JSONMessageReceived(ComMessage& message, jansson_t* /*request*/, Json& data, MonotonicMs /*now*/)
{
    // `data` is filled for "Discover" alone; other methods are printed and leave it as it was,
    // with the same result of 0.
    if (message.method.IsString("Discover"))
        data = jansson_object({{"version", kChronoDBMessageVersion}});
    else
        ComMessage_Print("ChronoDBDevice_JSONMessageReceived", message);
    return 0;
}
