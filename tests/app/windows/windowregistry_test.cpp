// The window registry without a toolkit: the kinds' rows, the placement values, the
// WindowID list, the instance numbers behind "Resume" keys and what a request does.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "windows/model/windowregistry.h"

namespace {

using namespace korvo::windows;
using Action = WindowRegistry::Action;

// Each listed kind is looked up by its number, and the row's name, key stem and title must match.
// The stem may contain spaces, as for Trace and Coverage.
TEST(WindowKindsTest, RowsCarryTheNamesOfTheSettingsAndMessages) {
    struct Case {
        int32_t kind;
        const char* name;
        const char* stem;
        const char* title;
    };
    const Case cases[] = {
        {1500, "Program", "PrgWindow", "Program Window"},
        {1503, "Memory", "MemoryWindow", "Memory Window"},
        {1511, "Script", "ScriptWindow", "Script Window"},
        {1512, "Trace", "Trace Window", "Trace Window"},
        {32837, "Coverage", "Coverage Source Window", "Coverage Source Window"},
    };
    for (const Case& c : cases) {
        const WindowKindRow* row = findKind(c.kind);
        ASSERT_NE(row, nullptr) << c.kind;
        EXPECT_STREQ(row->name, c.name);
        EXPECT_STREQ(row->keyStem, c.stem);
        EXPECT_STREQ(row->title, c.title);
    }
    // 1505 has no row, and ten rows exist in all.
    EXPECT_EQ(findKind(1505), nullptr);
    EXPECT_EQ(windowKinds().size(), 10u);
    // The Script row's toolbar is copied into a vector so that it compares element by element,
    // zeros included.
    const std::vector<int32_t> script(findKind(1511)->toolBar.begin(),
                                      findKind(1511)->toolBar.end());
    EXPECT_EQ(script, (std::vector<int32_t>{2801, 2803, 0, 2800, 2804, 0, 2806, 2807, 0, 2805,
                                            2308, 0, 0}));
}

TEST(PlacementTest, ElevenIntegersWithTheRectangleAsLeftRightTopBottom) {
    Placement p;
    p.showCmd = kShowMinimized;
    p.flags = 1;
    p.left = 10;
    p.right = 410;
    p.top = 20;
    p.bottom = 320;
    // Passing true only appends a trailing comma. parsePlacement accepts both forms and yields the
    // same value.
    EXPECT_EQ(formatPlacement(p, false), "44,1,6,-1,-1,-1,-1,10,410,20,320");
    EXPECT_EQ(formatPlacement(p, true), "44,1,6,-1,-1,-1,-1,10,410,20,320,");
    EXPECT_EQ(parsePlacement("44,1,6,-1,-1,-1,-1,10,410,20,320"), p);
    EXPECT_EQ(parsePlacement("44,1,6,-1,-1,-1,-1,10,410,20,320,"), p);

    // These are rejected: empty text, too few fields, a twelfth field, a non-digit, a doubled
    // trailing comma, a space before a comma, and a first field past the int32 range.
    for (const char* bad : {"", "44,1,6", "44,1,6,-1,-1,-1,-1,10,410,20,320,7",
                            "44,1,6,-1,-1,-1,-1,10,410,20,x", "44,1,6,-1,-1,-1,-1,10,410,20,320,,",
                            "44 ,1,6,-1,-1,-1,-1,10,410,20,320", "99999999999,1,6,-1,-1,-1,-1,1,2,3,4"})
        EXPECT_FALSE(parsePlacement(bad).has_value()) << bad;
}

TEST(WindowIdListTest, PiecesEndingWithACommaCountAndAreKeptInOrder) {
    // Only pieces followed by a comma count. Duplicates stay, and a final unterminated piece such
    // as 1502 or a lone 1511 is dropped.
    EXPECT_EQ(parseWindowIds("1504,1503,1503,"), (std::vector<int32_t>{1504, 1503, 1503}));
    EXPECT_EQ(parseWindowIds("1500,1502"), (std::vector<int32_t>{1500}));
    EXPECT_TRUE(parseWindowIds("").empty());
    EXPECT_TRUE(parseWindowIds("1511").empty());
    std::string list;
    // appendWindowId writes each id with its comma, the same form that parseWindowIds reads back.
    appendWindowId(list, 1504);
    appendWindowId(list, 32836);
    EXPECT_EQ(list, "1504,32836,");
}

TEST(WindowRegistryTest, RequestsFollowTheInstanceRules) {
    WindowRegistry r;
    EXPECT_EQ(r.request(1511, false).action, Action::Create);
    r.added(1, 1511);
    EXPECT_EQ(r.request(1511, false).action, Action::Activate);
    EXPECT_EQ(r.request(1511, false).window, 1u);

    // Program activates any code window; Source adds one while fewer than 11 exist.
    EXPECT_EQ(r.request(1500, false).action, Action::Create);
    // A Source window (1501) exists here, so the Program request activates it rather than creating
    // a Program window.
    r.added(2, 1501);
    EXPECT_EQ(r.request(1500, false).action, Action::Activate);
    EXPECT_EQ(r.request(1500, false).window, 2u);
    // Handles 3 to 12 add one Program window and nine Source windows. With handle 2 that makes
    // eleven code windows, so the next Source request is refused.
    for (WindowHandle h = 3; h < 13; ++h) {
        EXPECT_EQ(r.request(1501, false).action, Action::Create) << h;
        r.added(h, h == 3 ? 1500 : 1501);
    }
    EXPECT_EQ(r.request(1501, false).action, Action::TooMany);

    // Ten Memory windows fill the limit, and removing handle 25 frees a place for one more.
    for (WindowHandle h = 20; h < 30; ++h) {
        EXPECT_EQ(r.request(1503, false).action, Action::Create);
        r.added(h, 1503);
    }
    EXPECT_EQ(r.request(1503, false).action, Action::TooMany);
    r.removed(25);
    EXPECT_EQ(r.request(1503, false).action, Action::Create);

    // Trace (1512) only beeps unless the second argument is true. An id with no row is Unknown
    // whatever the flag.
    EXPECT_EQ(r.request(1512, false).action, Action::Beep);
    EXPECT_EQ(r.request(1512, true).action, Action::Create);
    EXPECT_EQ(r.request(1505, true).action, Action::Unknown);
}

// Two Memory windows and a Dump window closed Dump first, then the Memory windows (the
// list "1504,1503,1503,"); resumed last first, each window gets back the key under which
// it was saved.
TEST(WindowRegistryTest, InstanceNumbersMakeResumeKeysThatComeBack) {
    WindowRegistry run1;
    LayoutSave save;
    run1.added(10, 1503);  // A
    run1.added(11, 1503);  // B
    run1.added(12, 1504);
    save.begin();
    std::vector<std::string> keys;
    // The closing order is Dump, A, B. Each key is read before removed, so the window still has
    // its number.
    for (WindowHandle closing : {WindowHandle{12}, WindowHandle{10}, WindowHandle{11}}) {
        keys.push_back(run1.resumeKey(closing));
        save.windowClosed(run1.kindOf(closing));
        run1.removed(closing);
    }
    // A closes while two Memory windows are open and gets 2. B closes last and gets 1.
    EXPECT_EQ(keys, (std::vector<std::string>{"DumpWindow1", "MemoryWindow2", "MemoryWindow1"}));
    EXPECT_EQ(save.windowIds(), "1504,1503,1503,");

    WindowRegistry run2;
    std::vector<std::string> reopened;
    const std::vector<int32_t> ids = parseWindowIds(save.windowIds());
    WindowHandle next = 100;
    // Reopening from the list's end gives the first Memory window 1 and the second 2, so each gets
    // back the key it was saved under.
    for (auto it = ids.rbegin(); it != ids.rend(); ++it) {
        ASSERT_EQ(run2.request(*it, false).action, Action::Create);
        run2.added(next, *it);
        reopened.push_back(run2.resumeKey(next++));
    }
    EXPECT_EQ(reopened, (std::vector<std::string>{"MemoryWindow1", "MemoryWindow2", "DumpWindow1"}));

    // A number once given is kept while the window lives.
    run2.removed(100);
    EXPECT_EQ(run2.resumeKey(101), "MemoryWindow2");
    // A removed handle has no key.
    EXPECT_EQ(run2.resumeKey(100), "");
}

TEST(LayoutSaveTest, OnlyWindowsClosedDuringTheExitAreListed) {
    LayoutSave save;
    save.windowClosed(1503);
    // The Memory close before begin is not listed, so only 1511 appears.
    save.begin();
    save.windowClosed(1511);
    EXPECT_EQ(save.windowIds(), "1511,");
}

}  // namespace
