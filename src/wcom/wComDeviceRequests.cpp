#include "wcom/wComDeviceRequests.h"

#include "Libs/Log.h"
#include "wcom/wComSession.h"

namespace {

constexpr uint8_t kDiscoverVersion = 1;
constexpr std::array<uint8_t, 16> kDiscoverReserved{};

/// Sends the reply that `write(body)` makes, unless memory runs out half way.
template <class Write>
void Reply(wComDevice& device, const ComMessage& request, Write write)
{
    ComMessage* reply = nullptr;
    if (wComDevice_CreateResponseMessage(device, kComBodyExpandable, request, reply) != 0)
        return;
    if (write(reply->body))
        wComDevice_SendReply(device, *reply);
    else
        wComDevice_DestroyMessage(device, *reply);
}

bool AddSessions(Buffer& body, const wComDevice& device, const ComValue& asker)
{
    for (const wComSession& session : device.sessions) {
        if (!session.remoteID.IsNone() && session.remoteID != asker)
            continue;
        if (Buffer_AddBuffer(body, session.id.bytes) != 0 || Buffer_AddComValue(body, session.channelA) != 0 ||
            Buffer_AddComValue(body, session.channelB) != 0)
            return false;
    }
    return true;
}

void AnswerDiscover(wComDevice& device, const ComMessage& request)
{
    Reply(device, request, [&](Buffer& body) {
        const wComHooks::Label label = g_wComHooks.label();
        return Buffer_AddUInt8(body, kDiscoverVersion) == 0 && Buffer_AddBuffer(body, kDiscoverReserved) == 0 &&
               Buffer_AddString(body, label.name) == 0 && Buffer_AddString(body, label.area) == 0 &&
               AddSessions(body, device, request.source);
    });
}

void AnswerOldDiscover(wComDevice& device, const ComMessage& request)
{
    Reply(device, request, [&](Buffer& body) {
        return Buffer_AddString(body, g_wComHooks.label().name) == 0 && AddSessions(body, device, request.source);
    });
}

wComSignStatus Sign(wComDevice& device, Bytes challenge, MutableBytes signature, size_t& size)
{
    if (!device.privateKey)
        return wComSignStatus::NoKey;
    const ComKey* key = ComPrivateKey_SoftUnlock(*device.privateKey);
    if (!key)
        return wComSignStatus::Locked;

    const int result = ComKey_CreateSignature(*key, challenge, signature, size);
    wrintf("ComKey_CreateSignature(%i): size = %i\r\n", result, static_cast<int>(size));
    if (result != 0)
        return wComSignStatus::Failed;
    return size <= UINT8_MAX ? wComSignStatus::Ok : wComSignStatus::TooLong;
}

bool AddSignature(Buffer& body, wComDevice& device, Bytes challenge)
{
    std::array<uint8_t, kMaxSignatureSize> signature;
    size_t size = 0;
    const wComSignStatus status = Sign(device, challenge, signature, size);
    if (Buffer_Add<wComSignStatus>(body, status) != 0)
        return false;
    return status != wComSignStatus::Ok || (Buffer_AddUInt8(body, static_cast<uint8_t>(size)) == 0 &&
                                            Buffer_AddBuffer(body, Bytes(signature).first(size)) == 0);
}

bool AnswerSign(wComDevice& device, const ComMessage& request)
{
    ByteReader reader(request.body.Unread());
    if (reader.Read<uint8_t>() != kComSignVersion)
        return false;
    const Bytes challenge = reader.Take(reader.Read<uint8_t>());
    if (reader.Ok())
        Reply(device, request, [&](Buffer& body) { return AddSignature(body, device, challenge); });
    return true;
}

} // namespace

bool wComDevice_AnswerRequest(wComDevice& device, const ComMessage& request)
{
    if (request.method.IsString("Sign"))
        return AnswerSign(device, request);
    if (request.method.IsString("Discover"))
        AnswerDiscover(device, request);
    else if (request.method.IsString("Discover_old"))
        AnswerOldDiscover(device, request);
    return true;
}
