// Netmail routing: which link a netmail for a destination leaves through.
//
// plxroute.cfg in the configuration directory holds one statement a line:
// the target link first, then the address patterns it serves ("?" for any
// digit, a left-out part for any value), separated by blanks or commas;
// ";" starts a comment. The table is read on first use and kept while the
// tosser object lives.
#include <cstring>
#include <string>
#include <vector>

#include "config/language.h"
#include "config/links.h"
#include "support/file_helpers.h"
#include "toss/tosser.h"
#include "utils/strings.h"

namespace {

// One entry of the routing table: a destination whose four fields lie
// between Low and High (each bound included) goes through Target.
struct TRouteRec {
  TNetAddr Target;
  TNetAddr Low;
  TNetAddr High;
};
static_assert(sizeof(TRouteRec) == 24);

constexpr size_t kMaxLine = 255;

bool Between(uint16_t V, uint16_t Lo, uint16_t Hi) {
  return V >= Lo && V <= Hi;
}

bool Covers(const TRouteRec& R, const TNetAddr& A) {
  return Between(A.Zone, R.Low.Zone, R.High.Zone) && Between(A.Net, R.Low.Net, R.High.Net) &&
         Between(A.Node, R.Low.Node, R.High.Node) && Between(A.Point, R.Low.Point, R.High.Point);
}

// The statement fixes zone, net and node: no wildcard and no part left out.
bool Exact(const TRouteRec& R) {
  return R.Low.Zone == R.High.Zone && R.Low.Net == R.High.Net && R.Low.Node == R.High.Node;
}

std::string Replaced(std::string S, char From, char To) {
  for (char& c : S)
    if (c == From) c = To;
  return S;
}

}  // namespace

std::vector<std::string> RouteStatementWords(std::string Line) {
  if (Line.size() > kMaxLine) Line.resize(kMaxLine);
  size_t semi = Line.find(';');
  if (semi != std::string::npos) Line.resize(semi);
  for (char& c : Line)
    if (static_cast<unsigned char>(c) < 32 || c == ',') c = ' ';
  return SplitNonEmpty(Line, ' ');
}

void TTossBase::LoadRouteFile(std::string_view FileName) {
  if (RouteList) return;
  if (!FileExists(FileName)) {
    if (DebugMode) MsgOut(-1, LangText(1101) + std::string(FileName), 4);
    return;
  }
  RouteList = new TRecCollection(100, 100, sizeof(TRouteRec));
  if (DebugMode) MsgOut(0, LangText(1102) + std::string(FileName), 1);
  std::vector<std::string> lines;
  ReadTextLines(FileName, lines);
  for (const std::string& line : lines) {
    std::vector<std::string> words = RouteStatementWords(line);
    if (words.size() < 2) continue;
    TRouteRec rec{};
    AddrStrToAddr(words[0], rec.Target);
    for (size_t i = 1; i < words.size(); ++i) {
      rec.Low = TNetAddr{};
      rec.High = TNetAddr{65535, 65535, 65535, 65535};
      AddrStrToAddr(Replaced(words[i], '?', '0'), rec.Low);
      AddrStrToAddr(Replaced(words[i], '?', '9'), rec.High);
      RouteList->AddCopy(&rec);
    }
  }
}

bool TTossBase::MatchRoute(const TNetAddr& Dest, bool ExactOnly, TNetAddr& Target) {
  Target = TNetAddr{};
  if (!RouteList) return false;
  for (int32_t i = 0; i < RouteList->Count(); ++i) {
    TRouteRec rec;
    std::memcpy(&rec, RouteList->At(i), sizeof rec);
    if (!Covers(rec, Dest)) continue;
    Target = rec.Target;
    if (!ExactOnly || Exact(rec)) return true;
  }
  return false;
}

TLinkRec* TTossBase::RouteNetmail(const TNetAddr& Dest) {
  if (Dest.Zone == 0 || IsOwnAka(Dest)) return nullptr;
  LoadRouteFile(PathJoin(BasePath, "plxroute.cfg"));
  TNetAddr boss = Dest;
  boss.Point = 0;
  TLinkRec* link = FindLink(Dest);
  if (!link && Dest.Point != 0) link = FindLink(boss);
  const bool direct = link != nullptr;
  // A point of this system that is no link of its own stays here.
  if (!direct && Dest.Point != 0 && IsOwnAka(boss)) return nullptr;
  TNetAddr target;
  if (MatchRoute(Dest, direct, target)) {
    link = FindLink(target);
    if (!link) MsgOut(-1, LangText(1100) + AddrToAddrStr(target) + ")", 255);
  }
  if (!link && Dest.Node != 0) link = FindLink(TNetAddr{Dest.Zone, Dest.Net, 0, 0});
  return link;
}
