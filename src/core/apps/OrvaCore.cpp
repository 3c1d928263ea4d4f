#include "core/apps/OrvaCore.h"

#include "Libs/JSON/JsonGetters.h"
#include "Libs/Log.h"

#include <cstdio>

OrvaCore g_OrvaCore;

const char* OrvaCore_GetSetting(std::string_view key, const char* fallback)
{
    return JSON_getString(g_OrvaCore.settings, key, fallback);
}

void OrvaCore_Reboot(uint64_t delayMs, OrvaCoreRebootReason reason)
{
    g_OrvaCore.rebootDeadline = SystemMonotonicMS() + delayMs;
    g_OrvaCore.rebootReason = reason;
    printf("Rebooting in %llu ms...\r\n", static_cast<unsigned long long>(delayMs));
}

void OrvaCore_Log(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    LogToFile("orva.log", format, arguments);
    va_end(arguments);
}
