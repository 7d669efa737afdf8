// The helper of the pack benchmark in scripts/bench: fills a JAM or Squish
// base with numbered messages, and tells what a base holds afterwards.
//
//   bench_pack fill J|S PATH COUNT   writes messages 1..COUNT ("Message <n>")
//   bench_pack count J|S PATH        prints "<count> <first n> <last n> <bad>"
//                                    (bad: messages whose text is not theirs)
#include <cstdio>
#include <cstdlib>
#include <string>

#include "msgbase/message.h"
#include "msgbase/open_base.h"
#include "tests/cleaner/pack_fixture.h"

namespace {

int Fill(char type, const std::string& path, int count) {
  TAbsMsgBase* base = OpenOrCreateMsgBase(type, path, 0);
  if (base == nullptr) return 1;
  TMemMsg m;
  for (int i = 1; i <= count; ++i) {
    packfix::Fill(m, i, i % 4 != 1 ? i - 1 : 0, type);
    if (base->WriteMsg(&m) != 0) return 1;
  }
  return CloseMsgBase(base) ? 0 : 1;
}

int Count(char type, const std::string& path) {
  TAbsMsgBase* base = OpenMsgBase(type, path, 0);
  if (base == nullptr) return 1;
  TMemMsg m;
  int count = 0, first = 0, last = 0, bad = 0;
  for (base->SeekMsg(1); base->SeekFound(); base->SeekNext()) {
    if (base->ReadMsg(&m) != 0) {
      ++bad;
      continue;
    }
    last = packfix::SubjectNumber(m.Subject);
    if (count++ == 0) first = last;
    if (std::string(m.Text()).find(packfix::Body(last)) == std::string::npos) ++bad;
  }
  CloseMsgBase(base);
  std::printf("%d %d %d %d\n", count, first, last, bad);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 5 && std::string(argv[1]) == "fill")
    return Fill(argv[2][0], argv[3], std::atoi(argv[4]));
  if (argc >= 4 && std::string(argv[1]) == "count") return Count(argv[2][0], argv[3]);
  std::fputs("usage: bench_pack fill J|S PATH COUNT | count J|S PATH\n", stderr);
  return 2;
}
