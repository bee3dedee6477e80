// System menus: the standard items, edits by command and by position, and
// the queries the desktop draws from.
#include <cctype>
#include <string>

#include "tests/platform/user/user_test_support.h"

namespace qvx::platform {
namespace {

class MenuTest : public UserTest {
 protected:
  HWND window = 0;
  HMENU menu = 0;

  void SetUp() override {
    UserTest::SetUp();
    window = MakeWindow(0, 0, 64, 64);
    menu = GetSystemMenu(window, FALSE);
    ASSERT_NE(menu, 0);
  }

  struct Item {
    uint16_t id;
    int16_t state;
    std::string text;
  };
  std::vector<Item> Items() {
    std::vector<Item> items;
    for (int16_t i = 0; i < GetMenuItemCount(menu); ++i) {
      char text[64];
      GetMenuString(menu, static_cast<uint16_t>(i), text, sizeof text, MF_BYPOSITION);
      items.push_back({GetMenuItemID(menu, i), GetMenuState(menu, static_cast<uint16_t>(i), MF_BYPOSITION), text});
    }
    return items;
  }
  void ExpectItems(const std::vector<Item>& expected) {
    const std::vector<Item> actual = Items();
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(actual[i].id, expected[i].id);
      EXPECT_EQ(actual[i].state, expected[i].state);
      EXPECT_EQ(actual[i].text, expected[i].text);
    }
  }
};

// What the standard menu is for, not its table: every command the window
// answers is offered; what cannot apply to a window that is not minimised
// (Restore) is greyed and nothing else is; every item is chosen by a key of
// its own; separators only divide items; choosing Close closes the window.
TEST_F(MenuTest, ANewWindowsMenuOffersEveryCommandEachByAKeyOfItsOwn) {
  for (uint16_t command : {SC_RESTORE, SC_MOVE, SC_SIZE, SC_MINIMIZE, SC_MAXIMIZE, SC_CLOSE, SC_TASKLIST}) {
    SCOPED_TRACE(command);
    const int16_t state = GetMenuState(menu, command, MF_BYCOMMAND);
    ASSERT_NE(state, -1);
    EXPECT_EQ(state & MF_GRAYED, command == SC_RESTORE ? MF_GRAYED : 0);
  }
  const std::vector<Item> items = Items();
  std::string keys;
  for (size_t i = 0; i < items.size(); ++i) {
    SCOPED_TRACE(i);
    if (items[i].state & MF_SEPARATOR) {
      EXPECT_TRUE(i > 0 && i + 1 < items.size() && !(items[i + 1].state & MF_SEPARATOR));
      continue;
    }
    const size_t amp = items[i].text.find('&');
    ASSERT_NE(amp, std::string::npos) << items[i].text;
    const char key = static_cast<char>(std::tolower(static_cast<unsigned char>(items[i].text[amp + 1])));
    EXPECT_EQ(keys.find(key), std::string::npos) << items[i].text << " shares its key";
    keys += key;
  }
  SendMessage(window, WM_SYSCOMMAND, SC_CLOSE, 0);
  Pump();
  EXPECT_FALSE(IsWindow(window));

  HWND bare = CreateWindow("TestClass", "", WS_CAPTION, 0, 0, 50, 50, 0, 0, 0, nullptr);
  EXPECT_EQ(GetSystemMenu(bare, FALSE), 0);  // no WS_SYSMENU, no system menu
}

TEST_F(MenuTest, TheRenderWindowsEditsGiveStopAndAGreyedClose) {
  EXPECT_TRUE(DeleteMenu(menu, SC_SIZE, MF_BYCOMMAND));
  EXPECT_TRUE(DeleteMenu(menu, SC_MAXIMIZE, MF_BYCOMMAND));
  EXPECT_TRUE(InsertMenu(menu, 0, MF_BYPOSITION | MF_STRING, 59801, "Stop"));
  EXPECT_TRUE(ModifyMenu(menu, SC_CLOSE, MF_BYCOMMAND | MF_GRAYED | MF_STRING, SC_CLOSE, "Close\tAlt+F4"));
  ExpectItems({
      {59801, 0, "Stop"},
      {SC_RESTORE, MF_GRAYED, "&Restore"},
      {SC_MOVE, 0, "&Move"},
      {SC_MINIMIZE, 0, "Mi&nimize"},
      {0, MF_SEPARATOR, ""},
      {SC_CLOSE, MF_GRAYED, "Close\tAlt+F4"},
      {0, MF_SEPARATOR, ""},
      {SC_TASKLIST, 0, "S&witch To...\tCtrl+Esc"},
  });
  // And when rendering is over: Stop greyed, Close enabled, both by command.
  EXPECT_TRUE(ModifyMenu(menu, 59801, MF_BYCOMMAND | MF_GRAYED | MF_STRING, 59801, "Stop"));
  EXPECT_TRUE(ModifyMenu(menu, SC_CLOSE, MF_BYCOMMAND | MF_STRING, SC_CLOSE, "Close\tAlt+F4"));
  EXPECT_EQ(GetMenuState(menu, 59801, MF_BYCOMMAND), MF_GRAYED);
  EXPECT_EQ(GetMenuState(menu, SC_CLOSE, MF_BYCOMMAND), 0);
}

TEST_F(MenuTest, EditsOfAMissingItemFailAndChangeNothing) {
  DeleteMenu(menu, SC_CLOSE, MF_BYCOMMAND);
  const std::vector<Item> before = Items();
  EXPECT_FALSE(DeleteMenu(menu, SC_CLOSE, MF_BYCOMMAND));
  EXPECT_FALSE(ModifyMenu(menu, SC_CLOSE, MF_BYCOMMAND | MF_GRAYED, SC_CLOSE, "Close"));
  EXPECT_FALSE(InsertMenu(menu, SC_CLOSE, MF_BYCOMMAND, 1, "Before close"));
  EXPECT_FALSE(DeleteMenu(menu, 8, MF_BYPOSITION));  // one past the last
  EXPECT_FALSE(ModifyMenu(menu, 100, MF_BYPOSITION, 1, "x"));
  EXPECT_FALSE(DeleteMenu(menu, 0, MF_BYCOMMAND));  // separators have no command
  EXPECT_EQ(GetMenuState(menu, SC_CLOSE, MF_BYCOMMAND), -1);
  EXPECT_EQ(GetMenuItemID(menu, 8), 0xFFFF);
  EXPECT_EQ(GetMenuItemID(menu, -1), 0xFFFF);
  ExpectItems(before);
}

TEST_F(MenuTest, EditsByPosition) {
  EXPECT_TRUE(DeleteMenu(menu, 5, MF_BYPOSITION));  // the first separator
  EXPECT_TRUE(ModifyMenu(menu, 0, MF_BYPOSITION | MF_STRING, 1234, "&First"));
  EXPECT_TRUE(InsertMenu(menu, 0xFFFF, MF_BYPOSITION | MF_SEPARATOR, 0, nullptr));  // appended
  EXPECT_TRUE(InsertMenu(menu, 0xFFFF, MF_BYPOSITION | MF_GRAYED, 99, "Last"));
  EXPECT_TRUE(InsertMenu(menu, SC_MOVE, MF_BYCOMMAND, 98, "Before move"));
  ExpectItems({
      {1234, 0, "&First"},
      {98, 0, "Before move"},
      {SC_MOVE, 0, "&Move"},
      {SC_SIZE, 0, "&Size"},
      {SC_MINIMIZE, 0, "Mi&nimize"},
      {SC_MAXIMIZE, 0, "Ma&ximize"},
      {SC_CLOSE, 0, "&Close\tAlt+F4"},
      {0, MF_SEPARATOR, ""},
      {SC_TASKLIST, 0, "S&witch To...\tCtrl+Esc"},
      {0, MF_SEPARATOR, ""},
      {99, MF_GRAYED, "Last"},
  });
}

TEST_F(MenuTest, RevertRestoresTheStandardItems) {
  DeleteMenu(menu, SC_CLOSE, MF_BYCOMMAND);
  InsertMenu(menu, 0, MF_BYPOSITION, 59801, "Stop");
  EXPECT_EQ(GetSystemMenu(window, TRUE), 0);
  EXPECT_EQ(GetMenuItemCount(menu), 9);
  EXPECT_EQ(GetMenuItemID(menu, 0), SC_RESTORE);
  EXPECT_EQ(GetMenuState(menu, SC_CLOSE, MF_BYCOMMAND), 0);
}

TEST_F(MenuTest, GetMenuStringCutsToTheBuffer) {
  char text[6];
  EXPECT_EQ(GetMenuString(menu, SC_CLOSE, text, sizeof text, MF_BYCOMMAND), 5);
  EXPECT_STREQ(text, "&Clos");
  EXPECT_EQ(GetMenuString(menu, 77, text, sizeof text, MF_BYCOMMAND), 0);
}

TEST_F(MenuTest, TheMenuGoesWithItsWindow) {
  DestroyWindow(window);
  EXPECT_EQ(GetMenuItemCount(menu), -1);
  EXPECT_FALSE(DeleteMenu(menu, SC_MOVE, MF_BYCOMMAND));
  EXPECT_EQ(system.Live().menus, 0u);
}

}  // namespace
}  // namespace qvx::platform
