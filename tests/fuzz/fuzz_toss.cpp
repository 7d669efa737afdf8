// Tosses arbitrary bytes as an inbound packet through the whole toss of a
// scratch node: packet check, netmail, echomail checks, store in JAM, Squish
// and *.MSG areas, bad and dupe areas, forwarding to two downlinks. Whatever
// the packet holds, the toss must end without a crash, an overrun or a leak.
//
// The node (2:240/1, uplink 2:240/2 with packet password UPLINK, downlinks
// 2:240/3 and 2:240/4) lives in a temporary folder made once; every input
// empties its message and packet folders again.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "config/configuration.h"
#include "toss/actions.h"

namespace {

namespace fs = std::filesystem;

void WriteText(const fs::path& Path, const std::string& Text) {
  std::ofstream(Path, std::ios::binary | std::ios::trunc) << Text;
}

// The folders whose content one input leaves behind.
constexpr const char* kScratchFolders[] = {"in",   "tmpin",   "unsec", "local", "out",
                                           "work", "netmail", "areas", "bad",   "dupes"};

class ScratchNode {
 public:
  ScratchNode() {
    char tmpl[] = "/tmp/fuzz_toss-XXXXXX";
    root_ = mkdtemp(tmpl);
    fs::copy_file(PELLIX_SOURCE_DIR "/config/lang/plxlng.cfg", ProgramDir() + "plxlng.cfg",
                  fs::copy_options::overwrite_existing);
    std::string p = root_.string() + "/";
    WriteText(root_ / "pellix.ini",
              "[PLXAKA]\nMainAka=2:240/1\n[NETMAILFOLDER]\nBaseTyp=N\nPath=" + p +
                  "netmail/\n[PLXPATH]\nWorkPath=" + p + "work/\nInbound=" + p +
                  "in/\nTmpInbound=" + p + "tmpin/\nUnsecInbound=" + p + "unsec/\nLocalInbound=" +
                  p + "local/\nOutbound=" + p + "out/\n[PLXLIMITS]\nMinDiskSpace=0\n");
    std::string links;
    for (const char* l : {"2:240/2 UPLINK", "2:240/3 DOWN3", "2:240/4 DOWN4"}) {
      std::string addr(l, 7);
      links += "[" + addr + "]\nsysop=Sysop " + addr +
               "\nuseaka=2:240/1\npktpwd=" + std::string(l + 8) +
               "\nlevel=10\ngroup=*\nCheckPktPWD=1\nSendErrMsg=1\n\n";
    }
    WriteText(root_ / "plxlink.ini", links);
    std::string areas = "[BADMAIL]\nPath=" + p + "bad/\nBasetyp=N\nTyp=B\nGroup=A\n\n" +
                        "[DUPES]\nPath=" + p + "dupes/\nBasetyp=N\nTyp=D\nGroup=A\n\n";
    for (const char* a : {"J PELLIX.JAM", "S PELLIX.SQUISH", "N PELLIX.MSG", "J FUZZ.AREA01",
                          "S FUZZ.AREA02", "N FUZZ.AREA03"}) {
      std::string tag(a + 2);
      std::string path = p + "areas/" + tag + (a[0] == 'N' ? "/" : "");
      areas += "[" + tag + "]\nPath=" + path + "\nBasetyp=" + a[0] +
               "\nTyp=E\nGroup=A\nMainaka=2:240/1\nLinkCount=3\n"
               "Link=2:240/2\nLink=2:240/3\nLink=2:240/4\n\n";
    }
    WriteText(root_ / "plxarea.ini", areas);
    setenv("PELLIX", root_.c_str(), 1);
  }
  ~ScratchNode() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  // Empties what the last toss wrote; the configuration and its compiled
  // files stay, so the next object starts without compiling.
  void Reset() {
    std::error_code ec;
    for (const char* f : kScratchFolders) {
      fs::remove_all(root_ / f, ec);
      fs::create_directories(root_ / f, ec);
    }
    for (const char* a : {"PELLIX.MSG", "FUZZ.AREA03"})
      fs::create_directories(root_ / "areas" / a, ec);
    for (const char* f : {"PELLIX.LOG", "plsayerr.plx", "import.log"}) fs::remove(root_ / f, ec);
  }

  fs::path Inbound() const { return root_ / "in"; }

 private:
  fs::path root_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ScratchNode node;
  node.Reset();
  std::ofstream(node.Inbound() / "00000001.pkt", std::ios::binary)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  InitCfgUnit();
  MsgOut = [](int16_t, std::string_view, uint16_t) {};
  {
    TTossActions toss(0);
    if (toss.Status == csOk) {
      toss.SetActions(actToss);
      toss.RunActions();
    }
  }
  return 0;
}
