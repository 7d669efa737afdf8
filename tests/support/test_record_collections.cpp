/*
 * These tests check collections of fixed-size records: how plain ones copy, store and stream
 * records, and how sorted ones order them by a string, long or byte key at the start of each
 * record. Records are raw memory of the size given to the constructor; AddCopy and InsertCopy
 * store copies, while an item from NewItem or GetItem that an insert refuses stays with the
 * caller, who frees it with FreeItem. Each test ends with FreeAll, which releases the stored
 * items.
 */
#include "support/record_collections.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "tests/common/testutil.h"

namespace {

// A record that begins with a short string key and carries an id after it.
struct NameRec {
  // A length byte followed by up to 15 text bytes forms the string key; id comes after the key.
  unsigned char len;
  char text[15];
  int32_t id;
};

NameRec Named(const std::string& s, int32_t id) {
  // Zero-initialised, so text bytes past the string are zero; s must fit in the 15 text bytes.
  NameRec r{};
  r.len = static_cast<unsigned char>(s.size());
  std::memcpy(r.text, s.data(), s.size());
  r.id = id;
  return r;
}

struct LongRec {
  int32_t key;
  int32_t id;
};

// Reads id from each item in collection order, casting it to Rec.
template <class Rec>
std::vector<int32_t> Ids(const TCollection& c) {
  std::vector<int32_t> ids;
  for (int32_t i = 0; i < c.Count(); ++i) ids.push_back(static_cast<Rec*>(c.At(i))->id);
  return ids;
}

TEST(RecCollection, AddCopyKeepsItsOwnCopyInInsertionOrder) {
  TRecCollection c(10, 10, sizeof(LongRec));
  LongRec r{7, 1};
  c.AddCopy(&r);
  r = {3, 2};
  c.AddCopy(&r);
  r.id = 99;  // the caller's record changes, the stored copies do not
  EXPECT_EQ(Ids<LongRec>(c), std::vector<int32_t>({1, 2}));
  // The stored item is a separate copy, not the caller's record.
  EXPECT_NE(c.At(1), &r);
  c.FreeAll();
}

TEST(RecCollection, LimitStaysAndErrorsAreNoted) {
  TRecCollection c(10, 5, 8);
  // The constructor's 10 stays the limit even though 99 is asked for.
  c.SetLimit(99);
  EXPECT_EQ(c.Limit, 10);
  EXPECT_EQ(c.ErrorCode, 0);
  void* item = c.NewItem();
  // Index 5 is past the count of 0.
  c.AtInsert(5, item);  // out of range: refused and noted; the item stays ours
  EXPECT_EQ(c.Count(), 0);
  EXPECT_EQ(c.ErrorCode, static_cast<uint16_t>(coIndexError));
  c.FreeItem(item);
}

TEST(RecCollection, ItemsTravelThroughAStream) {
  testutil::TempDir dir;
  std::string path = dir / "recs.dat";
  {
    TRecCollection out(10, 10, sizeof(LongRec));
    for (int32_t i = 1; i <= 3; ++i) {
      LongRec r{i * 10, i};
      out.AddCopy(&r);
    }
    TDosStream s(path, stCreate);
    // PutItem writes each record's raw bytes, so three 8-byte records make a 24-byte file.
    for (int32_t i = 0; i < out.Count(); ++i) out.PutItem(s, out.At(i));
    EXPECT_EQ(s.Status, stOk);
    out.FreeAll();
  }
  EXPECT_EQ(testutil::ReadFile(path).size(), 3 * sizeof(LongRec));

  TRecCollection in(10, 10, sizeof(LongRec));
  TDosStream s(path, stOpenRead);
  while (void* item = in.GetItem(s)) in.Insert(item);
  EXPECT_EQ(Ids<LongRec>(in), std::vector<int32_t>({1, 2, 3}));
  EXPECT_EQ(static_cast<LongRec*>(in.At(2))->key, 30);
  EXPECT_EQ(s.Status, stReadError);  // the read past the end
  in.FreeAll();
}

TEST(RecCollection, PartialRecordAtTheEndGivesNoItem) {
  testutil::TempDir dir;
  // 8 + 3 bytes: one whole LongRec, then 3 bytes that make no record.
  ASSERT_TRUE(testutil::WriteFile(dir / "short.dat", std::string(sizeof(LongRec) + 3, 'x')));
  TRecCollection c(10, 10, sizeof(LongRec));
  TDosStream s(dir / "short.dat", stOpenRead);
  void* first = c.GetItem(s);
  ASSERT_NE(first, nullptr);
  c.Insert(first);
  EXPECT_EQ(c.GetItem(s), nullptr);
  c.FreeAll();
}

TEST(SortedRecCollection, StringKeysIgnoreCaseAndRefuseEqualOnes) {
  TSortedRecCollection c(10, 10, sizeof(NameRec), rkString);
  for (auto [name, id] : std::vector<std::pair<std::string, int32_t>>{
           {"Beta", 1}, {"alpha", 2}, {"ALPH", 3}, {"b", 4}, {"\x84", 5}}) {
    NameRec r = Named(name, id);
    EXPECT_TRUE(c.InsertCopy(&r)) << name;
  }
  // Upper-cased byte order, the shorter first when one begins the other.
  EXPECT_EQ(Ids<NameRec>(c), std::vector<int32_t>({3, 2, 4, 1, 5}));

  NameRec again = Named("BETA", 9);
  // "BETA" equals "Beta" once case is ignored, and Duplicates is off.
  EXPECT_FALSE(c.InsertCopy(&again));
  void* raw = c.NewItem();
  std::memcpy(raw, &again, sizeof again);
  c.Insert(raw);  // refused: still ours to release
  EXPECT_EQ(c.IndexOf(raw), -1);
  c.FreeItem(raw);
  EXPECT_EQ(c.Count(), 5);

  NameRec key = Named("bEtA", 0);
  int32_t index;
  EXPECT_TRUE(c.Search(&key, index));
  // The search finds the stored "Beta", the fourth item.
  EXPECT_EQ(index, 3);
  c.FreeAll();
}

TEST(SortedRecCollection, DuplicatesKeepTheOrderOfInsertion) {
  TSortedRecCollection c(10, 10, sizeof(NameRec), rkString);
  c.Duplicates = true;
  for (auto [name, id] : std::vector<std::pair<std::string, int32_t>>{
           {"m", 1}, {"z", 2}, {"M", 3}, {"a", 4}, {"m", 5}}) {
    NameRec r = Named(name, id);
    EXPECT_TRUE(c.InsertCopy(&r));
  }
  // "a" first, then the three equal "m" keys in insertion order (1, 3, 5), then "z".
  EXPECT_EQ(Ids<NameRec>(c), std::vector<int32_t>({4, 1, 3, 5, 2}));
  c.FreeAll();
}

TEST(SortedRecCollection, NumericAndByteKeys) {
  TSortedRecCollection longs(10, 10, sizeof(LongRec), rkLong);
  for (int32_t key : {1, -1, 256, 0, INT32_MIN, INT32_MAX}) {
    LongRec r{key, key};
    longs.InsertCopy(&r);
  }
  // The comparison is signed: INT32_MIN sorts first.
  EXPECT_EQ(Ids<LongRec>(longs), std::vector<int32_t>({INT32_MIN, -1, 0, 1, 256, INT32_MAX}));
  longs.FreeAll();

  struct ByteRec {
    unsigned char key;
    int32_t id;
  };
  for (uint8_t type : {rkByte, uint8_t{200}}) {  // every other key type compares one byte
    TSortedRecCollection bytes(10, 10, sizeof(ByteRec), type);
    for (unsigned char key : {0x80, 0x7f, 0x00, 0xff}) {
      ByteRec r{key, key};
      bytes.InsertCopy(&r);
    }
    // Bytes compare as unsigned, so 0x80 and 0xff come after 0x7f.
    EXPECT_EQ(Ids<ByteRec>(bytes), std::vector<int32_t>({0x00, 0x7f, 0x80, 0xff}));
    bytes.FreeAll();
  }
}

TEST(SortedRecCollection, DamagedLengthByteStaysInsideTheRecord) {
  // A length byte larger than the record must not lead the comparison past it.
  TSortedRecCollection c(10, 10, 4, rkString);
  unsigned char a[4] = {200, 'A', 'B', 'C'};
  unsigned char b[4] = {200, 'A', 'B', 'D'};
  EXPECT_TRUE(c.InsertCopy(b));
  EXPECT_TRUE(c.InsertCopy(a));
  EXPECT_EQ(static_cast<unsigned char*>(c.At(0))[3], 'C');
  c.FreeAll();
}

}  // namespace
