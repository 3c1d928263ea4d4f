#include "Libs/JSON/JsonText.h"

#include "Libs/FileReplace.h"
#include "Libs/wString.h"

#include <algorithm>
#include <cstdio>

namespace {

/// Collects the pieces of a dump. A failure sticks, because the library overlooks one while it writes a key.
struct DumpSink {
    wString text;
    int result = 0;
};

int Collect(const char* piece, size_t size, void* user)
{
    DumpSink& sink = *static_cast<DumpSink*>(user);
    sink.text.step = std::max(sink.text.step, sink.text.length / 2); // A long text is moved only a few times.
    if (sink.result == 0)
        sink.result = wString_Append(sink.text, std::string_view(piece, size));
    return sink.result;
}

/// The library's reader overlooks a failure to grow its token buffer, and then drops a character or reads past the
/// buffer. While this lives, one failed allocation fails all later ones, which stops the reader before it uses the
/// token.
class StickyAllocator {
public:
    StickyAllocator()
    {
        s_Failed = false;
        json_get_alloc_funcs(&s_Allocate, &s_Release);
        json_set_alloc_funcs(Allocate, s_Release);
    }
    ~StickyAllocator() { json_set_alloc_funcs(s_Allocate, s_Release); }

private:
    static void* Allocate(size_t size)
    {
        void* block = s_Failed ? nullptr : s_Allocate(size);
        s_Failed = !block;
        return block;
    }

    static inline json_malloc_t s_Allocate;
    static inline json_free_t s_Release;
    static inline bool s_Failed;
};

bool PrintIndented(const jansson_t* value)
{
    const JsonText text = jansson_dumps(value, kJsonIndented);
    if (!text)
        return false;
    std::printf("%s\r\n", text.c_str());
    return true;
}

} // namespace

JsonText jansson_dumps(const jansson_t* value, size_t flags)
{
    DumpSink sink;
    if (json_dump_callback(value, Collect, &sink, flags) != 0 || sink.result != 0)
        return {};
    return {std::move(sink.text.text), sink.text.length};
}

Json jansson_parse(std::string_view text, size_t flags, jansson_error_t* error)
{
    text = text.substr(0, text.find('\0'));
    const StickyAllocator allocator;
    return Json::Adopt(json_loadb(text.data(), text.size(), flags, error));
}

Json jansson_load_file(const char* path, jansson_error_t* error)
{
    std::printf("Loading JSON file: %s\n", path);
    const StickyAllocator allocator;
    return Json::Adopt(json_load_file(path, 0, error));
}

int jansson_dump_file(const jansson_t* value, const char* path, size_t flags)
{
    const JsonText text = jansson_dumps(value, flags);
    return text && File_Replace(path, AsBytes(text)) == SaveResult::Ok ? 0 : -1;
}

void JSON_Printf(const jansson_t* value)
{
    if (!value)
        std::puts("JSON_Printf: JSON is NULL\r");
    else if (!PrintIndented(value))
        std::puts("JSON_Printf: failed to dump JSON\r");
}

void jansson_printf(const void* /*ignored*/, const jansson_t* value)
{
    PrintIndented(value);
}
