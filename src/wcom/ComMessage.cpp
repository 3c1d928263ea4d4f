/*
 * Sets up, copies, fills, reads and frees messages, and passes their events to the callbacks.
 * Initializing makes the message new and then allocates its body, to which values are added and
 * from which they are read. Copying takes the header and body only; state, timing and callbacks
 * stay those of the destination. Events walk the four callback slots from last to first, and the
 * walk allows for a callback that frees the message.
 */
#include "wcom/ComMessage.h"

#include "Libs/Crc.h"
#include "Libs/Hex.h"
#include "Libs/JSON/JsonText.h"
#include "Libs/Log.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr size_t kFirstExpandableSize = 64;

bool BelongsTo(const ComMessageCallback& callback, const void* user)
{
    // An empty slot belongs to nobody, so a search with a null `user` cannot pick a free one.
    return callback && callback.User() == user;
}

} // namespace

void ComMessage_Clear(ComMessage& message)
{
    // Rebuilding the object in place gives every member its default, and lets go of the old body
    // and callbacks, without naming them one by one.
    std::destroy_at(&message);
    std::construct_at(&message);
}

int ComMessage_Initialize(ComMessage& message, ComMessage_Type type, int size)
{
    // This comes before the type is set, as it would wipe it.
    ComMessage_Clear(message);
    message.type = type;
    // Any negative size makes the body growable, not just `kComBodyExpandable`.
    const bool expandable = size < 0;
    return Buffer_Allocate(message.body, expandable ? kFirstExpandableSize : size, expandable);
}

int ComMessage_InitializePtr(ComMessage_Type type, int size, Owned<ComMessage>& out)
{
    Owned<ComMessage> message = MakeOwned<ComMessage>();
    if (!message)
        return -1;
    if (ComMessage_Initialize(*message, type, size) != 0)
        return -2;
    out = std::move(message);
    return 0;
}

void ComMessage_Dispose(ComMessage& message)
{
    // The watchers are released before the body goes, not after. Header and callbacks stay as they
    // are.
    message.ReleaseWatchers();
    ComMessage_Free(message);
}

void ComMessage_DisposePtr(Owned<ComMessage>& message)
{
    DisposePtr<ComMessage_Dispose>(message);
}

void ComMessage_Set(ComMessage& destination, const ComMessage& source)
{
    // The cast selects the assignment of the base, so the body, the state and the callbacks are
    // not touched.
    static_cast<ComMessageHeader&>(destination) = source;
}

int ComMessage_Copy(ComMessage& destination, const ComMessage& source)
{
    ComMessage_Set(destination, source);
    // Without this the bytes would be appended to the old body. It also means that the two must be
    // different messages: a message copied onto itself would lose its body. When the append fails,
    // the header has already been replaced.
    ComMessage_Reset(destination);
    return Buffer_AddBuffer(destination.body, source.body.Data());
}

int ComMessage_Clone(ComMessage& destination, const ComMessage& source)
{
    return ComMessage_Copy(destination, source);
}

int ComMessage_SetMethodString(ComMessage& message, std::string_view text)
{
    if (!text.empty())
        return ComValue_SetString(message.method, text, false);
    message.method = {};
    return 0;
}

uint32_t ComMessage_GetHeaderCRC(const ComMessage& message)
{
    // A first sending starts from 0xFFFFFFFF, the next attempt from 0xFFFFFFFE, so a resend gets a
    // different checksum.
    uint32_t crc = ~uint32_t{message.attempts};
    for (const ComValue* value : {&message.id, &message.source, &message.destination, &message.network,
                                  &message.channelA, &message.channelB, &message.method}) {
        const char* text = ComValue_ToString(*value);
        // The NUL is counted in to keep neighbours apart: "1" and "23" differ from "12" and "3".
        crc = crc32(crc, AsBytes({text, std::strlen(text) + 1}));
    }
    return crc;
}

int ComMessage_Alloc(ComMessage& message, size_t size)
{
    return Buffer_Allocate(message.body, size, false);
}

void ComMessage_Reset(ComMessage& message)
{
    Buffer_Reset(message.body);
}

void ComMessage_Free(ComMessage& message)
{
    Buffer_Free(message.body);
}

int ComMessage_ReadValue(ComMessage& message, ComValue& value)
{
    return Buffer_ReadComValue(message.body, value);
}

int ComMessage_WriteValue(ComMessage& message, const ComValue& value)
{
    return Buffer_AddComValue(message.body, value);
}

Json ComMessage_ReadJSON(const ComMessage& message)
{
    if (message.contentType != ComMessage_Content::JSON) {
        wrintf("ComMessage_ReadJSON: Message content is not JSON.\r\n");
        return nullptr;
    }
    // Only unread bytes count, so a body that has been read to its end is refused as well.
    if (message.body.Unread().empty()) {
        wrintf("ComMessage_ReadJSON: Buffer is empty or not allocated.\r\n");
        return nullptr;
    }
    const std::string_view text = AsTextUpToNul(message.body.Unread());
    Json value = jansson_parse(text);
    if (!value)
        wrintf("ComMessage_ReadJSON: Failed to parse JSON from buffer.\r\n%.*s\r\n", PRINTF_VIEW(text));
    return value;
}

void ComMessage_Print(const char* /*label*/, const ComMessage& message)
{
    std::printf("BODY(%ub): ", message.body.m_BytesLeft);
    hex_printf(message.body.Unread());
    std::printf("\r\nRAW(%ub): ", message.body.m_DataSize);
    hex_printf(message.body.Data());
    std::fputs("\r\n-------------------------------\r\n", stdout);
}

int ComMessage_SetCallback(ComMessage& message, ComMessageCallback callback)
{
    // A free slot equals a default callback, and the first one is taken. After a removal that may
    // be a low one: with slots 0 to 2 in use and 0 cleared, the next callback goes into 0 and is
    // called last.
    const auto slot = std::ranges::find(message.callbacks, ComMessageCallback{});
    if (slot == message.callbacks.end())
        return -1;
    *slot = callback;
    return 0;
}

int ComMessage_GetCallback(ComMessage& message, const void* user, ComMessageCallback*& slot)
{
    for (ComMessageCallback& callback : message.callbacks) {
        if (BelongsTo(callback, user)) {
            // Points into the message itself, so it is good only as long as the message is.
            slot = &callback;
            return 0;
        }
    }
    return 1;
}

int ComMessage_RemoveCallback(ComMessage& message, const void* user)
{
    for (ComMessageCallback& callback : message.callbacks) {
        if (BelongsTo(callback, user)) {
            wrintf("ComMessage_RemoveCallback(%p)", user);
            // The other slots keep their places, so an event that is being passed on does not lose
            // count.
            callback = {};
        }
    }
    return 0;
}

int ComMessage_EventCallback(ComMessage& message, ComMessage_Event event, ComMessage* argument, MonotonicMs now)
{
    const Weak<ComMessage> alive = &message;
    int result = 0;
    // `alive` is tested before each slot is read, since the callback before may have freed the
    // message. Empty slots are called too, so the walk relies on them answering 0. If slot 2
    // returns 1, slots 1 and 0 hear nothing and 1 is the result.
    for (size_t slot = message.callbacks.size(); slot > 0 && result == 0 && alive; --slot)
        result = message.callbacks[slot - 1](event, message, argument, now);
    return result;
}
