#include "devices/virtual/FolderConfig.h"

#include "Libs/Folder.h"
#include "Libs/JSON/JsonText.h"

void FolderConfig_Initialize(FolderConfig& config, std::string_view folder)
{
    config = {Folder_Join(folder, "config.json"), nullptr};
}

int FolderConfig_Read(FolderConfig& config, jansson_t** out)
{
    if (!config.content)
        config.content = jansson_load_file(config.path.c_str());
    if (!config.content && FolderConfig_Write(config, nullptr) != 0)
        return -1;
    if (out)
        *out = config.content;
    return 0;
}

int FolderConfig_Write(FolderConfig& config, Json content)
{
    if (content)
        config.content = std::move(content);
    if (!config.content)
        config.content = jansson_object({{"version", 1}});
    if (!config.content)
        return -1;

    if (const int result = jansson_dump_file(config.content, config.path.c_str())) {
        printf("jansson_dump_file: %i\r\n", result);
        return -2;
    }
    return 0;
}

int FolderConfig_Update(FolderConfig& config, const jansson_t* changes)
{
    if (FolderConfig_Read(config, nullptr) != 0)
        return -1;
    Json merged = jansson_deep_copy(config.content);
    if (jansson_update(changes, merged) != 0)
        return -1;
    return FolderConfig_Write(config, std::move(merged));
}
