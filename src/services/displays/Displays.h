#pragma once

#include "Libs/Clock.h"
#include "Libs/JSON/Jansson.h"
#include "Libs/Weak.h"
#include "Libs/wString.h"

struct ComMessage;
struct wComSession;

/// The id of both the app and its session.
inline constexpr const char* kDisplaysID = "383375b8-09c4-4b0e-8add-ace43cf7e2b6";

/// A page that a logic app offers: a JSON object, known by its "uuid" text.
using DisplayEntry = Json;

/// Lets display tools list the pages of the logic apps, fetch one, and read and replace the start page. A page does not
/// travel in the answer but through the file server, so a tool asks again until it gets a URL.
struct Displays {
    wString folder;
    Weak<wComSession> session;
    OwnedList<DisplayEntry> displays;

    ~Displays();
};

/// Always there: logic apps register their pages whether the service runs or not.
extern Displays g_Displays;

/// Returns as `Displays_Initialize`.
[[nodiscard]] int Displays_InitializeGlobal();

/// Returns as `Displays_Dispose`.
int Displays_DisposeGlobal();

/// Keeps the displays that are registered, and a session that is still open. Returns 0; -1 when the folder or the
/// session cannot be made.
[[nodiscard]] int Displays_Initialize(Displays& service, std::string_view folder);

/// Returns 0; -1 without memory; -2 when the initialisation fails.
[[nodiscard]] int Displays_InitializePtr(std::string_view folder, Owned<Displays>& out);

/// Returns 0; 1, and goes on serving, while displays are registered.
int Displays_Dispose(Displays& service);

/// Frees the record unless `Displays_Dispose` declines.
void Displays_DisposePtr(Owned<Displays>& service);

/// Shares the object. Returns 0; 1 when its "uuid" is listed already; -1 without a "uuid" text or without memory.
[[nodiscard]] int Displays_RegisterDisplay(Displays& service, const jansson_t* display);

/// Removes the listed display that has the same "uuid".
void Displays_UnregisterDisplay(Displays& service, const jansson_t* display);

/// The listed display with that "uuid", or null.
jansson_t* Displays_GetDisplay(const Displays& service, std::string_view id);

/// Looks through a folder for ".display" files, and loads none: pages come from logic apps. Returns 0.
int Displays_LoadPath(Displays& service, std::string_view folder);

/// Where the page of a display waits for its upload; empty when `id` is no uuid.
[[nodiscard]] std::string Displays_PagePath(std::string_view id);

/// The handler of the session, whose channels are STRING(Displays) and UI8(1).
int Displays_JSONMessageReceived(Displays& service, ComMessage& message, jansson_t* request, Json& data,
                                 MonotonicMs now);
