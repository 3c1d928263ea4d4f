#include "Libs/LinkedList.h"

#include "support/Support.h"

namespace {

template <class List>
std::string Spell(const List& list)
{
    std::string text;
    for (const char letter : list)
        text += letter;
    return text;
}

void Fill(OwnedList<char>& list, std::string_view letters)
{
    for (const char letter : letters)
        ASSERT_EQ(LinkedList_AddLast(list, MakeOwned<char>(letter)), 0);
}

TEST(LinkedList, KeepsOrderAndEndsThroughAddsMovesAndRemovals)
{
    char a = 'a', b = 'b', c = 'c';
    LinkedList<char> list;

    ASSERT_EQ(LinkedList_AddLast(list, &c), 0);
    EXPECT_EQ(list.m_Last, nullptr);
    EXPECT_EQ(LinkedList_GetLast(list), &c);

    ASSERT_EQ(LinkedList_AddFirst(list, &a), 0);
    ASSERT_EQ(LinkedList_Add(list, &b, 1), 0);
    ASSERT_EQ(LinkedList_Add(list, &a, 3), 0);
    EXPECT_EQ(LinkedList_Add(list, &a, 5), -2);
    EXPECT_EQ(Spell(list), "abca");
    EXPECT_EQ(LinkedList_Get(list, 4), nullptr);

    EXPECT_EQ(LinkedList_Remove(list, &a), &a);
    EXPECT_EQ(LinkedList_MoveToEnd(list, &b), 0);
    EXPECT_EQ(LinkedList_MoveToStart(list, &c), 0);
    EXPECT_EQ(Spell(list), "cab");

    EXPECT_EQ(LinkedList_RemoveLast(list), &b);
    EXPECT_EQ(LinkedList_MoveToStart(list, &b), 1);
    EXPECT_EQ(LinkedList_RemoveAt(list, 0), &c);
    EXPECT_EQ(list.m_Last, nullptr);
    EXPECT_EQ(Spell(list), "a");
}

TEST(LinkedList, AWalkSurvivesWhateverItsBodyDoes)
{
    using List = Owned<OwnedList<char>>;
    const struct {
        char at;
        void (*change)(List&);
        const char* visited;
    } cases[] = {
        {'a', [](List& list) { LinkedList_RemoveFirst(*list); }, "abc"},
        {'b', [](List& list) { LinkedList_RemoveAt(*list, 1); }, "abc"},
        {'a', [](List& list) { LinkedList_RemoveAt(*list, 1); }, "ac"},
        {'c', [](List& list) { LinkedList_RemoveLast(*list), Fill(*list, "d"); }, "abcd"},
        {'b', [](List& list) { LinkedList_Clear(*list); }, "ab"},
        {'b', [](List& list) { list.reset(); }, "ab"},
    };
    for (const auto& c : cases) {
        List list = MakeOwned<OwnedList<char>>();
        Fill(*list, "abc");
        std::string visited;
        for (const char letter : *list) {
            visited += letter;
            if (letter == c.at)
                c.change(list);
        }
        EXPECT_EQ(visited, c.visited);
    }
}

} // namespace
