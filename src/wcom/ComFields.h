#pragma once

// Binary message bodies as rows of fields. A field is a number or an enumeration in the width of its type, a `ComValue`
// in its wire form, or for writing a run of `Bytes`:
//
//     uint8_t version = 0;
//     ComValue id;
//     if (ComFields_Read(request.body, version, id))
//         ComFields_Reply(session, request, kVersion, int8_t{0}, pump.speed);

#include "Libs/Log.h"
#include "wcom/wComSession.h"

/// Returns whether every field was there.
template <class... Fields>
[[nodiscard]] bool ComFields_Read(Buffer& body, Fields&... fields)
{
    const auto read = [&body]<class Field>(Field& field) {
        if constexpr (WireNumber<Field>)
            return Buffer_Read(body, field);
        else
            return Buffer_ReadComValue(body, field);
    };
    return ((read(fields) == 0) && ...);
}

/// Returns whether there was room for every field.
template <class... Fields>
[[nodiscard]] bool ComFields_Write(Buffer& body, const Fields&... fields)
{
    const auto write = [&body]<class Field>(const Field& field) {
        if constexpr (WireNumber<Field>)
            return Buffer_Add<Field>(body, field);
        else if constexpr (std::is_same_v<Field, ComValue>)
            return Buffer_AddComValue(body, field);
        else
            return Buffer_AddBuffer(body, field);
    };
    return ((write(fields) == 0) && ...);
}

/// Such messages are sent once, and given up after this long.
inline constexpr uint64_t kComFieldsTimeoutMs = 1'000;

struct ComEnvelope {
    ComMessage_Type type;
    std::string_view method;
    ComValue destination{}; ///< NONE for the session's remote id, or without that for everyone.
    ComMessageCallback callback{};
};

/// Gives the message, which is its transport's; null when it cannot be made or sent.
template <class... Fields>
ComMessage* ComFields_Send(wComSession* session, const ComEnvelope& envelope, const Fields&... fields)
{
    ComMessage* message = nullptr;
    if (!session || wComSession_CreateMessage(*session, envelope.destination, envelope.type, envelope.method,
                                              kComBodyExpandable, message) != 0)
        return nullptr;
    if (ComFields_Write(message->body, fields...) &&
        wComSession_SendMessage(*session, *message, kComFieldsTimeoutMs, 1, envelope.callback) == 0)
        return message;
    ComMessage_RemoveCallback(*message, envelope.callback.User());
    wComSession_DestroyMessage(*session, *message);
    return nullptr;
}

/// Returns 0; -1 when the reply cannot be made; -2 when it cannot be sent. Both are logged.
template <class... Fields>
int ComFields_Reply(wComSession* session, const ComMessage& request, const Fields&... fields)
{
    ComMessage* reply = nullptr;
    if (!session || wComSession_CreateResponseMessage(*session, kComBodyExpandable, request, reply) != 0 ||
        !ComFields_Write(reply->body, fields...)) {
        wrintf("Failed to create reponse message!\r");
        if (reply)
            wComSession_DestroyMessage(*session, *reply);
        return -1;
    }
    if (const int result = wComSession_SendOrDestroy(*session, *reply, kComFieldsTimeoutMs, 1); result != 0) {
        wrintf("wComSession_SendMessage: %i", result);
        return -2;
    }
    return 0;
}
