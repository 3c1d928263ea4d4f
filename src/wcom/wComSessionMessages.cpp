// What a session sends and receives.

#include "Libs/JSON/JsonText.h"
#include "Libs/Log.h"
#include "wcom/wComSessionSecurity.h"

#include <cstdio>

namespace {

using Type = ComMessage_Type;

constexpr uint64_t kResponseTimeoutMs = 2000;

/// The text of a JSON body.
struct JsonBody {
    explicit JsonBody(const jansson_t* json) : dump(jansson_dumps(json)), text(json ? dump.c_str() : "{}") {}

    JsonText dump;
    std::string_view text; ///< Empty when the value cannot be printed.

    int Size() const { return static_cast<int>(text.size() + 1); }
};

/// Returns 0; -3, with the message destroyed, when the text does not fit.
int Fill(wComSession& session, ComMessage& message, const JsonBody& body)
{
    message.contentType = ComMessage_Content::JSON;
    if (Buffer_AddString(message.body, body.text) == 0)
        return 0;
    wComSession_DestroyMessage(session, message);
    return -3;
}

bool IsEncrypted(const wComSession& session)
{
    return session.encryptionState == wComSession_EncryptionState::Encrypted;
}

void Respond(wComSession& session, const ComMessage& request, int code, const Json& data)
{
    Json answer = jansson_object({{"code", code}});
    if (data)
        Json_Set(answer, "data", data);

    ComMessage* response = nullptr;
    if (const int made = answer ? wComSession_CreateReponseJSONMessage(session, answer, request, response) : -1)
        wrintf("Failed to create JSON response message! Errorcode: %i", made);
    else if (const int sent = wComSession_SendOrDestroy(session, *response, kResponseTimeoutMs, 1))
        wrintf("Failed to send response message! Errorcode: %i", sent);
}

int CallJSONHandler(wComSession& session, ComMessage& message, const Json& request, MonotonicMs now)
{
    const Weak<wComSession> alive = &session;
    Json data;
    const int code = session.m_FuncOut.json(message, request, data, now);
    if (code == 0 && !data)
        return 0;
    if (alive && message.type == Type::Request)
        Respond(session, message, code, data);
    return 1;
}

int GiveToService(wComSession& session, ComMessage& message, MonotonicMs now)
{
    // Anybody can write any source into a header. Only the key shows that it comes from the peer.
    if (IsEncrypted(session) && !message.crypto.aesDecrypted)
        return 0;

    if (message.contentType == ComMessage_Content::JSON) {
        if (!session.m_FuncOut.json)
            std::printf("No JSON function set for session %s\r\n", ComValue_ToString(session.channelA));
        else if (const Json request = ComMessage_ReadJSON(message))
            return CallJSONHandler(session, message, request, now);
        else
            std::puts("Failed to read JSON from message!");
    }
    return session.m_FuncOut.received(message, now);
}

int Dispatch(wComSession& session, ComMessage& message, MonotonicMs now)
{
    if (!ComMessage_Type_IsStack(message.type))
        return GiveToService(session, message, now);
    if (message.method.IsString("Encrypt"))
        return wComSession_AnswerHandshake(session, message, now);
    if (message.method.IsString("CF") && session.idleDeadline != 0)
        session.idleDeadline = now + kSessionIdleMs;
    return 0;
}

} // namespace

wComSession& wComSession_GetCarrier(wComSession& session)
{
    return session.encryptedChild ? *session.encryptedChild : session;
}

int wComSession_CreateMessage(wComSession& session, const ComValue& destination, ComMessage_Type type,
                              std::string_view method, int size, ComMessage*& out)
{
    wComSession& carrier = wComSession_GetCarrier(session);
    if (!carrier.device)
        return -2;
    ComMessage* message = nullptr;
    if (wComDevice_CreateMessage(*carrier.device, type, size, message) != 0)
        return -1;
    if (ComMessage_SetMethodString(*message, method) != 0) {
        wComSession_DestroyMessage(carrier, *message);
        return -3;
    }
    message->destination = destination.IsNone() ? carrier.remoteID : destination;
    message->channelA = carrier.channelA;
    message->channelB = carrier.channelB;
    out = message;
    return 0;
}

int wComSession_CreateJSONMessage(wComSession& session, const ComValue& destination, ComMessage_Type type,
                                  std::string_view method, const jansson_t* json, ComMessage*& out)
{
    const JsonBody body(json);
    if (body.text.empty())
        return -1;
    wrintf("wComSession_CreateJSONMessage(%i): %s\r\n", body.Size(), body.text.data());
    if (wComSession_CreateMessage(session, destination, type, method, body.Size(), out) != 0)
        return -2;
    return Fill(session, *out, body);
}

int wComSession_CreateResponseMessage(wComSession& session, int size, const ComMessage& request, ComMessage*& out)
{
    wComDevice* device = wComSession_GetCarrier(session).device;
    return device ? wComDevice_CreateResponseMessage(*device, size, request, out) : -4;
}

int wComSession_CreateReponseJSONMessage(wComSession& session, const jansson_t* json, const ComMessage& request,
                                         ComMessage*& out)
{
    const JsonBody body(json);
    if (body.text.empty()) {
        wrintf("Failed to dump JSON data!");
        return -1;
    }
    if (wComSession_CreateResponseMessage(session, body.Size(), request, out) != 0)
        return -2;
    return Fill(session, *out, body);
}

int wComSession_Prepare(wComSession& session, ComMessage& message, ComMessageCallback callback)
{
    if (callback && ComMessage_SetCallback(message, callback) != 0)
        return -7;
    if (!session.device)
        return -2;
    return IsEncrypted(session) ? wComSession_EncryptBody(session, message) : 0;
}

int wComSession_Submit(wComSession& session, ComMessage& message, uint64_t timeoutMs, int tries)
{
    if (!session.device)
        return -2;
    const int result = wComDevice_SendMessage(*session.device, message, timeoutMs, tries);
    if (result == 0)
        return 0;
    std::printf("wComDevice_SendMessage: %i\r\n", result);
    return -7;
}

int wComSession_SendMessage(wComSession& session, ComMessage& message, uint64_t timeoutMs, int tries,
                            ComMessageCallback callback)
{
    if (message.type == Type::Notification && message.method.IsString("CF"))
        return wComSession_Submit(session, message, timeoutMs, tries);

    if (session.encryptedChild) {
        const int result = wComSession_SendMessage(*session.encryptedChild, message, timeoutMs, tries, callback);
        if (result == 0)
            return 0;
        std::printf("EncryptedSession > wComSession_SendMessage: %i\r\n", result);
        return -1;
    }

    const int result = wComSession_Prepare(session, message, callback);
    return result != 0 ? result : wComSession_Submit(session, message, timeoutMs, tries);
}

int wComSession_SendOrDestroy(wComSession& session, ComMessage& message, uint64_t timeoutMs, int tries,
                              ComMessageCallback callback)
{
    const int result = wComSession_SendMessage(session, message, timeoutMs, tries, callback);
    if (result != 0)
        wComSession_DestroyMessage(session, message);
    return result;
}

void wComSession_DestroyMessage(wComSession& session, ComMessage& message)
{
    // Not through the device: a message that outlives it would hold its place in the queue for ever.
    if (session.transport)
        wComTransport_DestroyMessage(*session.transport, message);
}

int wComSession_NextMessage(wComSession& session, ComMessage& out, MonotonicMs now)
{
    if (session.disposeRequested)
        return 0;
    const Weak<wComSession> alive = &session;
    const int result = session.m_FuncOut.next(out, now);
    if (!alive)
        return 0;
    if (result == 1) {
        out.channelA = session.channelA;
        out.channelB = session.channelB;
        out.destination = session.remoteID;
    }
    return result;
}

int wComSession_MessageReceived(wComSession& session, ComMessage& message, MonotonicMs now)
{
    // Its parent has let go of it, so the service that its handlers point at may be gone.
    if (session.disposeRequested)
        return 0;
    if (message.crypto.isSigned && !wComSession_ReadSignature(message))
        return 0;
    if (!session.remoteID.IsNone() && session.remoteID != message.source)
        return 0;

    Owned<ComMessage> decrypted;
    if (const int result = wComSession_DecryptMessage(session, message, decrypted); result < 0) {
        ComMessage_Print("wComSession_MessageReceived", message);
        wrintf("wComSession_DecryptMessage: %i", result);
        return 0;
    }
    return Dispatch(session, decrypted ? *decrypted : message, now);
}
