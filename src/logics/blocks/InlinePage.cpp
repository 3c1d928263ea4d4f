#include "Libs/Log.h"
#include "logics/LogicsBlockType.h"
#include "logics/blocks/Points.h"

namespace {

/// Runs its "pageData" as a child app while it is enabled, and offers the child's point blocks as its own ports.
/// The child is made anew each time, so the enclosing app is wired again whenever it comes or goes.
struct Logics_InlinePage {
    LogicsBlock* block = nullptr;
    Input<bool> enable;
    bool enabled = true;
    bool error = false; ///< The child cannot be made. It is tried again on every pass.
    Owned<LogicsApp> child;

    /// Every request for a port is logged, so even the page's own are answered below.
    static constexpr auto Ports() { return std::tuple{}; }

    void* FindOutput(LogicsPort port)
    {
        wrintf("Logics_InlinePage_GetOutputPtr(%p, %s, %.*s)\r\n", static_cast<void*>(this),
               LogicsValueType_ToString(port.type), PRINTF_VIEW(port.name));
        if (port == LogicsPort{LogicsValueType::Bool, "PageEnabled"})
            return &enabled;
        if (port == LogicsPort{LogicsValueType::Bool, "PageError"})
            return &error;
        return child ? PointBlocks_FindOutput(*child, port) : nullptr;
    }

    InputSlot* FindInput(LogicsPort port)
    {
        wrintf("Logics_InlinePage_GetInputPtr(%p, %s, %.*s)\r\n", static_cast<void*>(this),
               LogicsValueType_ToString(port.type), PRINTF_VIEW(port.name));
        if (port == LogicsPort{LogicsValueType::Bool, "PageEnable"})
            return &enable;
        if (!child) {
            std::puts("Logics_InlinePage_GetInputPtr: App is NULL\r");
            return nullptr;
        }
        if (port.type == LogicsValueType::Bool)
            wrintf("Searching for BooleanInput %.*s\r\n", PRINTF_VIEW(port.name));
        return PointBlocks_FindInput(*child, port);
    }
};

int Logics_InlinePage_Initialize(Logics_InlinePage& page, LogicsBlock& block)
{
    LogicsBlock_Read(block, "Enabled", page.enabled);
    return 0;
}

bool MakeChild(Logics_InlinePage& page)
{
    std::puts(">");
    const LogicsBlock& block = *page.block;
    LogicsAppSource source{
        .document = jansson_object_get(block.json, "pageData"), .settings = block.settings, .parent = block.app};
    LogicsBlock_Read(block, "Name", source.name);
    if (!jansson_is_object(source.document))
        return false;

    const int result = LogicsApp_Initialize(*block.app->owner, source, page.child);
    std::printf(">>>>>>>>>>>>InlinePage > LogicsApp_Initialize: %i\r\n", result);
    if (result != 0)
        std::printf("InlinePage > LogicsApp_Initialize: %i\r\n", result);
    return result == 0;
}

void Logics_InlinePage_Work(Logics_InlinePage& page, double now, int pulse)
{
    page.enabled = page.enable.Or(page.enabled);

    if (!page.enabled && page.child) {
        page.child.reset();
        LogicsApp_ConnectBlocks(*page.block->app);
    } else if (page.enabled && !page.child) {
        page.error = !MakeChild(page);
        if (page.child)
            LogicsApp_ConnectBlocks(*page.block->app);
    }

    if (page.child)
        LogicsApp_Work(*page.child, now, pulse);
}

} // namespace

extern const LogicsBlockType g_Logics_InlinePage = BlockType<Logics_InlinePage_Initialize, Logics_InlinePage_Work>;
