// A scratch node for the area-manager tests: links with area-manager
// passwords and groups, areas in three groups, requests written into the
// *.MSG netmail folder as a link's mailer would leave them, plx32 MGR run on
// it, and the replies read back in a plain text form that golden files hold.
//
// Links: 2:240/3 (password SECRET, groups A and B, level 10, may change its
// passwords), 2:240/4 (no password), 2:240/5 (password FIVE, group A, level
// 5, may have areas requested from uplinks), the uplink 2:240/2 (UPPWD).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "msgbase/message.h"
#include "msgbase/open_base.h"
#include "tests/toss/tossnode.h"
#include "utils/strings.h"

namespace mgrnode {

using tossnode::A;
inline constexpr TNetAddr kOwn = tossnode::kOwn;
inline constexpr TNetAddr kUplink = tossnode::kUplink;
inline constexpr TNetAddr kLink3 = tossnode::kDown3;
inline constexpr TNetAddr kLink4 = tossnode::kDown4;
inline constexpr TNetAddr kLink5{2, 240, 5, 0};
inline constexpr TNetAddr kStranger = tossnode::kStranger;

inline std::string Fixture(const std::string& Name) {
  return std::string(PELLIX_FIXTURES) + "/area_manager/" + Name;
}

// One area of the node: tag, group, linked nodes, further plxarea.ini lines.
struct MgrArea {
  std::string Tag;
  char Group;
  std::vector<TNetAddr> Links;
  std::string Extra;
  char BaseTyp = 'N';  // N *.MSG folder, J JAM base
};

class MgrNode : public tossnode::Node {
 public:
  MgrNode() {
    MgrLinks = {
        {kUplink, "sysop=Uplink Sysop\nmgrpwd=UPPWD\ngroup=ABC\nlevel=100\n"},
        {kLink3,
         "sysop=Link Three\nmgrpwd=SECRET\npktpwd=OLD\ngroup=AB\nlevel=10\npacker=Z\n"
         "ChangePwdOk=1\nMaxPktSize=0\nMaxZipSize=200000\n"},
        {kLink4, "sysop=Link Four\ngroup=*\nlevel=10\n"},
        {kLink5, "sysop=Link Five\nmgrpwd=FIVE\ngroup=A\nlevel=5\nForwardMgr=1\n"},
    };
    MgrAreas = {
        {"BADMAIL", 'A', {}, "Typ=B\n"},
        {"DUPES", 'A', {}, "Typ=D\n"},
        {"A.TWO", 'A', {}, "Desc=" + std::string(60, 'x').replace(0, 9, "Long desc") + "\n"},
        {"A.ONE", 'A', {kUplink}, "Desc=First area of group A\n"},
        {"A.MAND", 'A', {kUplink, kLink3}, "Mandatory=1\n"},
        {"A.HIGH", 'A', {kUplink}, "ReadLevel=20\n"},
        {"B.ONE", 'B', {kUplink, kLink3}, "Desc=First area of group B\n"},
        {"B.READONLY", 'B', {kUplink}, "ReadOnly=1\n"},
        {"C.ONE", 'C', {kUplink}, ""},
        {"LOCAL.CHAT", 'A', {}, "Typ=L\n"},
    };
  }

  // Link sections: address and the lines of its plxlink.ini section.
  std::vector<std::pair<TNetAddr, std::string>> MgrLinks;
  std::vector<MgrArea> MgrAreas;
  std::string Groups =
      "[Group1]\nTag=A\nDesc=Group A areas\n[Group2]\nTag=B\nDesc=Group B areas\n"
      "[Group3]\nTag=C\nDesc=Group C areas\n";

  // A *.MSG folder, or with Jam the name of a JAM base.
  std::string AreaPath(const std::string& Tag, bool Jam = false) const {
    return Path("areas/" + StLocase(Tag)) + (Jam ? "" : "/");
  }

  void SaveMgr() {
    Save();
    std::string links;
    for (const auto& [addr, text] : MgrLinks)
      links += "[" + A(addr) + "]\nuseaka=" + A(kOwn) + "\n" + text + "\n";
    Write("plxlink.ini", links);
    std::string areas;
    for (const MgrArea& a : MgrAreas) {
      const bool jam = a.BaseTyp == 'J';
      if (!jam) std::filesystem::create_directories(AreaPath(a.Tag));
      areas += "[" + a.Tag + "]\nPath=" + AreaPath(a.Tag, jam) + "\nBasetyp=" + a.BaseTyp +
               "\nGroup=" + a.Group + "\nMainaka=" + A(kOwn) + "\n" +
               (a.Extra.find("Typ=") == std::string::npos ? "Typ=E\n" : "") + a.Extra +
               "Linkcount=" + std::to_string(a.Links.size()) + "\n";
      for (const TNetAddr& l : a.Links) areas += "Link=" + A(l) + "\n";
      areas += "\n";
    }
    Write("plxarea.ini", areas);
    Write("plxgroup.ini", Groups);
  }

  // N echomails "message 1" to "message N" stored in the *.MSG area Tag.
  void Messages(const std::string& Tag, int N) {
    TAbsMsgBase* base = OpenOrCreateMsgBase('N', AreaPath(Tag), 0);
    ASSERT_NE(base, nullptr);
    for (int i = 1; i <= N; ++i) {
      auto m = tossnode::Echo(Tag, "message " + std::to_string(i));
      m->DeleteLineStarting("AREA:");
      ASSERT_EQ(base->WriteMsg(m.get()), 0);
    }
    CloseMsgBase(base);
  }

  // A request from Orig to the area manager, as a mailer leaves it.
  void Request(const TNetAddr& Orig, const std::string& Subject, const std::string& Body,
               const std::string& From = "Requesting Sysop", const std::string& To = "AreaFix",
               const TNetAddr& Dest = kOwn, TMsgAttr Attr = 0) {
    TMemMsg m(0);
    m.Clear(mkNet);
    m.SetFrom(From);
    m.SetTo(To);
    m.SetSubject(Subject);
    m.SetOrig(Orig);
    m.SetDest(Dest);
    m.Attr = Attr;
    m.AddIntl();
    m.AppendLine("\x01MSGID: " + A(Orig) + " 12345678");
    for (size_t at = 0; at <= Body.size();) {
      size_t end = Body.find('\n', at);
      if (end == std::string::npos) end = Body.size();
      m.AppendLine(Body.substr(at, end - at));
      at = end + 1;
    }
    TAbsMsgBase* folder = OpenOrCreateMsgBase('N', Dir("netmail"), 0);
    ASSERT_NE(folder, nullptr);
    ASSERT_EQ(folder->WriteMsg(&m), 0);
    CloseMsgBase(folder);
  }

  // The netmails the run wrote: every message of the folder but the requests.
  std::vector<std::unique_ptr<TMemMsg>> Replies() const {
    std::vector<std::unique_ptr<TMemMsg>> out;
    for (auto& m : ReadNetmail())
      if (StUpcase(m->To) != "AREAFIX" && StUpcase(m->To) != "AREAMGR") out.push_back(std::move(m));
    return out;
  }

  // A reply as the golden files hold it: its header fields, then its text
  // without kludge lines, one line each.
  static std::string Plain(const TMemMsg& M) {
    std::string out = "From: " + M.From + "\nTo: " + M.To + "\nSubject: " + M.Subject +
                      "\nOrig: " + A(M.OrigAddr) + "\nDest: " + A(M.DestAddr) +
                      "\nAttr: " + HexL(M.Attr) + "\n\n";
    std::string_view text = M.Text();
    for (size_t at = 0; at < text.size();) {
      size_t end = text.find('\r', at);
      if (end == std::string_view::npos) end = text.size();
      std::string_view line = text.substr(at, end - at);
      if (!line.starts_with('\x01')) (out += line) += '\n';
      at = end + 1;
    }
    return out;
  }

  std::string AllReplies() const {
    std::string out;
    int n = 0;
    for (auto& m : Replies()) out += "=== reply " + std::to_string(++n) + "\n" + Plain(*m);
    return out;
  }

  // The values of Key in the section Section of an ini file of the node.
  std::vector<std::string> IniValues(const std::string& File, const std::string& Section,
                                     const std::string& Key) const {
    std::vector<std::string> values;
    std::string text = Read(File);
    bool in = false;
    for (size_t at = 0; at < text.size();) {
      size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(at, end - at);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      at = end + 1;
      if (line.starts_with('[')) {
        in = SameText(line, "[" + Section + "]");
        continue;
      }
      size_t eq = line.find('=');
      if (in && eq != std::string::npos && SameText(line.substr(0, eq), Key))
        values.push_back(line.substr(eq + 1));
    }
    return values;
  }
  std::vector<std::string> AreaLinks(const std::string& Tag) const {
    return IniValues("plxarea.ini", Tag, "Link");
  }
  std::string LinkValue(const TNetAddr& Link, const std::string& Key) const {
    auto v = IniValues("plxlink.ini", A(Link), Key);
    return v.empty() ? std::string() : v.front();
  }
  // The section names of plxarea.ini in file order.
  std::vector<std::string> AreaOrder() const {
    std::vector<std::string> tags;
    std::string text = Read("plxarea.ini");
    for (size_t at = text.find('['); at != std::string::npos; at = text.find("\n[", at)) {
      if (text[at] == '\n') ++at;
      size_t end = text.find(']', at);
      tags.push_back(text.substr(at + 1, end - at - 1));
      at = end;
    }
    return tags;
  }
};

}  // namespace mgrnode
