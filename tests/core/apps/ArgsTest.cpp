/*
 * Feeds word lists to the argument parser and reads the result from `g_Args` and the lookup
 * functions.
 */
#include "core/apps/Args.h"
#include "support/Support.h"

namespace {

TEST(Args, SplitsEachWordAndFindsTheFirstOfAName)
{
    const char* words[] = {"./orva", "filename=./a:b", "host:80", "a:b=c", "daemon", "host=81"};
    // An equals sign splits before a colon does, so "a:b=c" gives the name "a:b". The first word
    // also becomes `app_path`.
    Args_Init(6, words);

    std::string entries;
    for (const ArgsEntry& entry : g_Args)
        entries.append(entry.name.View()).append("(").append(entry.value.View()).append(") ");
    EXPECT_EQ(entries, "app_path(./orva) ./orva() filename(./a:b) host(80) a:b(c) daemon() host(81) ");
    EXPECT_EQ(Args_Read("host"), "80");
    EXPECT_TRUE(Args_Exist("daemon"));
    EXPECT_FALSE(Args_Exist("Daemon"));

    Args_Init(0, nullptr);
    EXPECT_EQ(Args_Read("app_path"), "./OrvaController");
    EXPECT_EQ(Args_Read("host"), "");
    Args_Dispose();
}

} // namespace
