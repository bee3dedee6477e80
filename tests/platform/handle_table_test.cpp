// Handle tables: slots handed out round robin from 1 to 4095, a stale or
// never-given handle finding nothing, a full table refusing, for the flat
// tables and the others alike (the owners' list grows as slots are taken).
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/system.h"

namespace qvx::platform {
namespace {

template <typename Table>
void CheckTable(HandleKind kind) {
  Table table;
  EXPECT_EQ(table.Get(MakeHandle(kind, 1)), nullptr);
  EXPECT_EQ(table.Get(MakeHandle(kind, kHandleSlots)), nullptr);
  std::vector<HANDLE16> handles;
  for (int i = 0; i < kHandleSlots; ++i) {
    const HANDLE16 handle = table.Add(std::make_unique<int>(i));
    ASSERT_EQ(handle, MakeHandle(kind, static_cast<uint16_t>(i + 1)));
    // The slots beyond the one just taken still find nothing.
    if (i + 2 <= kHandleSlots) {
      ASSERT_EQ(table.Get(MakeHandle(kind, static_cast<uint16_t>(i + 2))), nullptr);
    }
    handles.push_back(handle);
  }
  EXPECT_EQ(table.Add(std::make_unique<int>(-1)), 0);  // full
  EXPECT_EQ(table.Live(), static_cast<uint32_t>(kHandleSlots));
  for (int i = 0; i < kHandleSlots; ++i) ASSERT_EQ(*table.Get(handles[i]), i);
  int visited = 0;
  table.ForEach([&](HANDLE16 handle, const int& value) {
    EXPECT_EQ(handle, handles[visited]);
    EXPECT_EQ(value, visited);
    ++visited;
  });
  EXPECT_EQ(visited, kHandleSlots);

  // A freed slot is handed out again only once the table has wrapped round
  // to it; its old handle meanwhile finds nothing.
  ASSERT_TRUE(table.Remove(handles[4]));
  EXPECT_FALSE(table.Remove(handles[4]));
  EXPECT_EQ(table.Get(handles[4]), nullptr);
  EXPECT_EQ(table.Add(std::make_unique<int>(100)), handles[4]);
  EXPECT_EQ(*table.Get(handles[4]), 100);
  EXPECT_EQ(table.Get(MakeHandle(HandleKind::None, 1)), nullptr);  // another kind
}

TEST(HandleTableTest, SlotsGoRoundFromOneToTheLastAndAFullTableRefuses) {
  CheckTable<HandleTable<int, HandleKind::Pen>>(HandleKind::Pen);
  CheckTable<HandleTable<int, HandleKind::Dc, true>>(HandleKind::Dc);
}

}  // namespace
}  // namespace qvx::platform
