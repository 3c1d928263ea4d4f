#include "network/relay/wPhysicalLayer.h"

void wPhysicalLayer_Initialize(wPhysicalLayer& layer)
{
    layer = {};
}

void wPhysicalLayer_Setup(wPhysicalLayer& layer, const ClientInterface& stream)
{
    layer.stream = stream;
}

int wPhysicalLayer_Connect(wPhysicalLayer& layer, MonotonicMs now)
{
    layer.bytesSent = 0;
    layer.bytesReceived = 0;
    if (!layer.stream.Connect)
        return -1;
    const int result = layer.stream.Connect(now);
    return result == kConnectReady || result == kConnectPending ? 1 : -1;
}

int wPhysicalLayer_Read(wPhysicalLayer& layer, MutableBytes out)
{
    if (!layer.stream.Read)
        return -1;
    const int count = std::max(layer.stream.Read(out), 0);
    layer.bytesReceived += count;
    return count;
}

int wPhysicalLayer_Write(wPhysicalLayer& layer, Bytes bytes)
{
    const int count = layer.stream.Write ? layer.stream.Write(bytes) : -1;
    if (count < 0)
        return -1;
    layer.bytesSent += count;
    return count;
}

void wPhysicalLayer_Disconnect(wPhysicalLayer& layer)
{
    layer.stream.Disconnect();
}

void wPhysicalLayer_Dispose(wPhysicalLayer& layer)
{
    wPhysicalLayer_Disconnect(layer);
    layer.stream = {};
}
