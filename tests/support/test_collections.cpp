/*
 * Checks the collection classes and the file streams. For TCollection it covers indexed access,
 * refused indexes reported through Error, and which calls release items. For TStringCollection and
 * TSortedCollection it covers ordering, duplicate handling and searching. For TDosStream and
 * TBufStream it covers Status handling and open modes. Tracked appends its id to a shared log when
 * destroyed, so a test sees which items were released and in what order. PairCollection compares
 * by key alone, so its ids show where equal keys landed. The Streams fixture gives each test its
 * own temporary folder.
 */
#include "support/collections.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/common/testutil.h"

namespace {

// An item that notes its release in a shared log.
struct Tracked : TObject {
  Tracked(int id, std::vector<int>* log) : id(id), log(log) {}
  // The log grows only on destruction, so its contents are exactly the released items in release
  // order.
  ~Tracked() override { log->push_back(id); }
  int id;
  std::vector<int>* log;
};

struct ErrorNoting : TCollection {
  ErrorNoting() : TCollection(10, 10) {}
  // Records each reported code and info, such as coIndexError with the refused index, so a test
  // can check what was refused.
  void Error(int32_t Code, int32_t Info) override { errors.push_back({Code, Info}); }
  std::vector<std::pair<int32_t, int32_t>> errors;
};

// A sorted collection of (key, id) pairs ordered by key alone.
struct Pair {
  int key;
  int id;
};

struct PairCollection : TSortedCollection {
  PairCollection() : TSortedCollection(10, 10) {}
  // Frees the remaining Pairs through FreeItem; the collection's own destructor releases only the
  // list, so without this they would leak.
  ~PairCollection() override { FreeAll(); }
  // Casts back to Pair so delete runs on the type that new created.
  void FreeItem(void* Item) override { delete static_cast<Pair*>(Item); }
  int Compare(const void* Key1, const void* Key2) const override {
    int a = static_cast<const Pair*>(Key1)->key, b = static_cast<const Pair*>(Key2)->key;
    // Yields -1, 0 or 1 without subtraction overflow; keys 5 and 9 give 0 - 1 = -1, and two pairs
    // with key 5 compare equal whatever their ids.
    return (a > b) - (a < b);
  }
  std::vector<int> Ids() const {
    std::vector<int> ids;
    for (int32_t i = 0; i < Count(); ++i) ids.push_back(static_cast<Pair*>(At(i))->id);
    return ids;
  }
};

std::vector<std::string> Texts(const TStringCollection& c) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < c.Count(); ++i) out.push_back(*c.StrAt(i));
  return out;
}

TEST(Collection, IndexAccessAndInsertAtPositions) {
  ErrorNoting c;
  int a, b, d;
  c.Insert(&a);
  c.Insert(&d);
  // Inserting at index 1 shifts d to index 2.
  c.AtInsert(1, &b);
  EXPECT_EQ(c.Count(), 3);
  EXPECT_EQ(c.At(0), &a);
  EXPECT_EQ(c.At(1), &b);
  EXPECT_EQ(c.At(2), &d);
  // An index outside 0..Count-1 gives nullptr, not an error.
  EXPECT_EQ(c.At(-1), nullptr);
  EXPECT_EQ(c.At(3), nullptr);
  EXPECT_EQ(c.IndexOf(&d), 2);
  EXPECT_EQ(c.IndexOf(nullptr), -1);

  c.AtInsert(4, &a);  // beyond Count: refused and reported
  c.AtInsert(-1, &a);
  EXPECT_EQ(c.Count(), 3);
  ASSERT_EQ(c.errors.size(), 2u);
  // The first refusal reports coIndexError with the refused index 4 as its info.
  EXPECT_EQ(c.errors[0], std::make_pair(coIndexError, 4));

  // Out-of-range deletes are ignored silently; unlike AtInsert, they add no errors.
  c.AtDelete(3);  // out of range: nothing
  c.AtDelete(-1);
  EXPECT_EQ(c.Count(), 3);
  // Delete finds the item by pointer, so d moves down to index 1.
  c.Delete(&b);
  EXPECT_EQ(c.Count(), 2);
  EXPECT_EQ(c.At(1), &d);
  c.AtInsert(2, &b);  // at Count: appends
  EXPECT_EQ(c.At(2), &b);
  c.DeleteAll();
  EXPECT_EQ(c.Count(), 0);
}

TEST(Collection, ItemsAreReleasedOnlyByFreeAndFreeAll) {
  std::vector<int> log;
  auto* kept = new Tracked(9, &log);
  {
    TCollection c(2, 2);
    for (int i = 1; i <= 3; ++i) c.Insert(new Tracked(i, &log));
    c.Insert(kept);
    // Delete takes kept out without destroying it, so id 9 never reaches the log.
    c.Delete(kept);  // leaves the item to the caller
    // After kept is removed the list is 1, 2, 3, so At(1) is item 2; Free removes and destroys it.
    c.Free(c.At(1));
    EXPECT_EQ(log, std::vector<int>({2}));
    EXPECT_EQ(c.Count(), 2);
    c.FreeAll();
    // FreeAll destroys the rest in stored order, 1 then 3, and empties the list.
    EXPECT_EQ(log, std::vector<int>({2, 1, 3}));
    EXPECT_EQ(c.Count(), 0);
    // Reinserted to show the destructor leaves items alone: the log stays at three entries and the
    // test deletes kept itself.
    c.Insert(kept);
  }  // the destructor releases the list only
  EXPECT_EQ(log.size(), 3u);
  delete kept;
}

TEST(Collection, ListGrowsPastItsLimit) {
  TCollection c(1, 1);
  int x;
  for (int i = 0; i < 1000; ++i) c.Insert(&x);
  EXPECT_EQ(c.Count(), 1000);
  // Limit still reads 1 after 1000 inserts, so the list grows beyond it; only SetLimit changes the
  // field.
  EXPECT_EQ(c.Limit, 1);
  c.SetLimit(50);
  EXPECT_EQ(c.Limit, 50);
  c.DeleteAll();
}

TEST(StringCollection, KeepsByteOrderAndRefusesEqualTexts) {
  TStringCollection c(10, 10);
  for (const char* s : {"b", "A", "a"}) c.Insert(new std::string(s));
  auto* second = new std::string("a");
  c.Insert(second);  // equal text: not inserted, the caller keeps it
  // The refused pointer is not stored, so ownership stays with the caller, who deletes it.
  EXPECT_EQ(c.IndexOf(second), -1);
  delete second;
  EXPECT_EQ(Texts(c), std::vector<std::string>({"A", "a", "b"}));

  EXPECT_TRUE(c.InsertStr("B"));
  EXPECT_FALSE(c.InsertStr("b"));
  EXPECT_TRUE(c.InsertStr("ab"));
  EXPECT_TRUE(c.InsertStr(""));
  // Byte order: "A" (65) before "a" (97) before "b" (98), and 0x84 compares as an unsigned byte,
  // after every ASCII byte.
  EXPECT_TRUE(c.InsertStr("\x84"));  // bytes above 127 sort after ASCII
  EXPECT_EQ(Texts(c), std::vector<std::string>({"", "A", "B", "a", "ab", "b", "\x84"}));
  c.FreeAll();
}

TEST(StringCollection, SearchGivesFoundFlagAndPosition) {
  TStringCollection c(10, 10);
  int32_t index = 99;
  std::string key = "x";
  // An empty collection reports not found with index 0.
  EXPECT_FALSE(c.Search(&key, index));
  EXPECT_EQ(index, 0);

  for (const char* s : {"b", "d", "f"}) c.InsertStr(s);
  struct Case {
    const char* key;
    bool found;
    int32_t index;
  } cases[] = {{"a", false, 0}, {"b", true, 0}, {"c", false, 1}, {"d", true, 1},
               {"e", false, 2}, {"f", true, 2}, {"g", false, 3}, {"bb", false, 1}};
  // The index is where the key is or would go: "c" falls between "b" and "d", giving 1; "bb" also
  // sorts after "b", giving 1; "g" gives 3, equal to Count.
  for (const Case& k : cases) {
    key = k.key;
    EXPECT_EQ(c.Search(&key, index), k.found) << k.key;
    EXPECT_EQ(index, k.index) << k.key;
  }
  c.FreeAll();
}

TEST(SortedCollection, DuplicatesGoInFrontOfEqualKeys) {
  PairCollection c;
  c.Duplicates = true;
  c.Insert(new Pair{5, 1});
  c.Insert(new Pair{1, 0});
  c.Insert(new Pair{5, 2});
  c.Insert(new Pair{9, 9});
  c.Insert(new Pair{5, 3});
  // Each new equal key goes in front of the earlier ones: ids 1, 2, 3 with key 5 are stored as 3,
  // 2, 1, between key 1 and key 9.
  EXPECT_EQ(c.Ids(), std::vector<int>({0, 3, 2, 1, 9}));
  Pair key{5, 0};
  int32_t index;
  EXPECT_TRUE(c.Search(&key, index));
  // Index 1 is the front of the three key-5 entries, just after key 1.
  EXPECT_EQ(index, 1);  // the first of the equal keys
}

TEST(SortedCollection, WithoutDuplicatesAnEqualKeyIsRefused) {
  PairCollection c;
  EXPECT_FALSE(c.Duplicates);
  c.Insert(new Pair{5, 1});
  auto* same = new Pair{5, 2};
  c.Insert(same);
  EXPECT_EQ(c.Ids(), std::vector<int>({1}));
  // The refused Pair stays with the caller; Pair 5/1 is freed by PairCollection's destructor.
  delete same;
}

// ---- streams ----

class Streams : public ::testing::Test {
 protected:
  testutil::TempDir dir;
  std::string Path(const std::string& name) { return dir / name; }
};

TEST_F(Streams, MissingFileFailsEveryOperation) {
  TDosStream s(Path("missing.dat"), stOpenRead);
  // Opening a missing file for reading fails at construction with stInitError.
  EXPECT_EQ(s.Status, stInitError);
  EXPECT_FALSE(s.IsOpen());
  char buf[10];
  s.Read(buf, 10);
  EXPECT_EQ(s.Status, stReadError);
  // Size and position of an unopened stream are both -1.
  EXPECT_EQ(s.GetSize(), -1);
  EXPECT_EQ(s.GetPos(), -1);
  // Reset clears the sticky status, so the two Write results below are seen apart.
  s.Reset();
  s.Write(buf, 0);  // nothing to write is no failure
  EXPECT_EQ(s.Status, stOk);
  s.Write(buf, 10);
  EXPECT_EQ(s.Status, stWriteError);
}

TEST_F(Streams, CreateWriteSeekRead) {
  ASSERT_TRUE(testutil::WriteFile(Path("data.bin"), std::string(100, 'x')));
  {
    // stCreate truncates the existing 100-byte file to 0.
    TBufStream s(Path("data.bin"), stCreate, 4096);  // an existing file is emptied
    ASSERT_EQ(s.Status, stOk);
    EXPECT_EQ(s.GetSize(), 0);
    s.Write("hello world", 11);
    EXPECT_EQ(s.GetPos(), 11);
    // Seek(6) after "hello world" lands on "world".
    s.Seek(6);
    char buf[5];
    s.Read(buf, 5);
    EXPECT_EQ(std::string(buf, 5), "world");
    s.Flush();
    EXPECT_EQ(s.Status, stOk);
  }
  // Once the stream is destroyed, the file holds exactly the 11 written bytes.
  EXPECT_EQ(testutil::ReadFile(Path("data.bin")), "hello world");
}

TEST_F(Streams, NewFileIsForItsOwnerOnly) {
  {
    TDosStream s(Path("plxlink.plx"), stCreate);
    s.Write("secret", 6);
    EXPECT_EQ(s.Status, stOk);
  }
  struct stat st;
  ASSERT_EQ(stat(Path("plxlink.plx").c_str(), &st), 0);
  // The mask 0777 keeps only permission bits; 0600 means only the owner can read and write.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(Streams, ShortReadFailsAndStatusSticksUntilReset) {
  ASSERT_TRUE(testutil::WriteFile(Path("ten.bin"), "0123456789"));
  TDosStream s(Path("ten.bin"), stOpenRead);
  ASSERT_EQ(s.Status, stOk);
  EXPECT_EQ(s.GetSize(), 10);
  s.Seek(6);
  char buf[10];
  // Only 4 bytes remain after offset 6, so a 10-byte read fails.
  s.Read(buf, 10);
  EXPECT_EQ(s.Status, stReadError);
  s.Seek(0);
  s.Read(buf, 4);  // succeeds, but the failure stays
  EXPECT_EQ(std::string(buf, 4), "0123");
  // Status keeps the first failure even after a good read, until Reset clears it.
  EXPECT_EQ(s.Status, stReadError);
  s.Reset();
  EXPECT_EQ(s.Status, stOk);
}

TEST_F(Streams, OpenModesGiveTheirAccess) {
  ASSERT_TRUE(testutil::WriteFile(Path("f.bin"), "abcd"));
  char buf[4];
  {
    TDosStream ro(Path("f.bin"), stOpenRead);
    ro.Write("zz", 2);
    EXPECT_EQ(ro.Status, stWriteError);
  }
  {
    TDosStream wo(Path("f.bin"), stOpenWrite);
    ASSERT_EQ(wo.Status, stOk);
    wo.Write("AB", 2);
    EXPECT_EQ(wo.Status, stOk);
    wo.Read(buf, 1);
    // stOpenWrite gives no read access.
    EXPECT_EQ(wo.Status, stReadError);
  }
  {
    TDosStream other(Path("f.bin"), 0x1234);  // an unknown mode opens read and write
    ASSERT_EQ(other.Status, stOk);
    other.Seek(2);
    other.Write("CD", 2);
    other.Seek(0);
    other.Read(buf, 4);
    EXPECT_EQ(other.Status, stOk);
    // "AB" from the write-only stream plus "CD" written at 2 make "ABCD", so the unknown mode
    // could both write and read.
    EXPECT_EQ(std::string(buf, 4), "ABCD");
  }
  for (uint16_t mode : {stOpen, stOpenWrite, stOpenRead, uint16_t{0x1234}}) {
    TDosStream missing(Path("none.bin"), mode);
    // No mode creates a missing file; each fails with stInitError.
    EXPECT_EQ(missing.Status, stInitError) << mode;
  }
}

TEST_F(Streams, NamesAreFoundInAnyCase) {
  ASSERT_TRUE(testutil::WriteFile(Path("msginfo.bbs"), "x"));
  // The file was written in lower case and is opened by an upper-case name.
  TDosStream s(Path("MSGINFO.BBS"), stOpenRead);
  EXPECT_EQ(s.Status, stOk);
  EXPECT_EQ(s.GetSize(), 1);
}

}  // namespace
