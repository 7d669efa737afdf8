// The one read path of every base gives a stored text back whole, however
// far beyond the first buffer it runs; a text longer than any buffer may
// grow to is read that far and marked too long, never cut in silence.
#include <gtest/gtest.h>

#include <string>

#include "msgbase/abstract_base.h"
#include "msgbase/message.h"
#include "msgbase/open_base.h"
#include "tests/common/testutil.h"

namespace {

struct Format {
  char type;
  const char* path;  // below the scratch folder
  uint16_t board;
};

// The .HDR/.DAT base refuses a text of this length when it is written.
const Format kFormats[] = {{'J', "jam/area", 0},
                           {'S', "squish/area", 0},
                           {'N', "msg/", 0},
                           {'H', "hmb/", 3},
                           {'E', "ezy", 101}};

// CR-ended lines that name their text, Bytes bytes in all.
std::string Text(const std::string& Name, size_t Bytes) {
  std::string text;
  for (int n = 1; text.size() < Bytes; ++n) text += Name + " line " + std::to_string(n) + "\r";
  text.resize(Bytes - 1);
  return text + "\r";
}

TEST(LongStoredTexts, EveryBaseReadsThemWholeOrMarksThemTooLong) {
  const int32_t saved = MsgSizeLimit;
  MsgSizeLimit = 100000;
  const size_t ceiling = static_cast<size_t>(MsgBufferCeiling());
  const std::string fits = Text("fits", ceiling - 1000), over = Text("over", ceiling + 5000);
  for (const Format& f : kFormats) {
    SCOPED_TRACE(std::string(1, f.type));
    testutil::TempDir tmp;
    const std::string path = tmp.path() + "/" + f.path;
    TAbsMsgBase* base = OpenOrCreateMsgBase(f.type, path, f.board);
    ASSERT_NE(base, nullptr);
    for (const std::string* text : {&fits, &over}) {
      TMemMsg m(static_cast<int32_t>(text->size() + 1));
      m.Clear(mkEcho);
      m.WriteStr(*text);
      ASSERT_EQ(base->WriteMsg(&m), 0);
    }
    ASSERT_TRUE(CloseMsgBase(base));

    base = OpenMsgBase(f.type, path, f.board);
    ASSERT_NE(base, nullptr);
    base->SeekMsg(1);
    TMemMsg m(0);
    EXPECT_EQ(base->ReadMsg(&m), 0);
    EXPECT_EQ(m.Text(), fits);
    base->SeekNext();
    ASSERT_TRUE(base->SeekFound());
    EXPECT_EQ(base->ReadMsg(&m), mbTextTooLong);
    EXPECT_GT(m.Text().size(), ceiling - 2 * 255);
    EXPECT_EQ(m.Text(), over.substr(0, m.Text().size()));
    ASSERT_TRUE(CloseMsgBase(base));
  }
  MsgSizeLimit = saved;
}

}  // namespace
