// A node for the outbound tests: a configuration directory with outbound,
// temporary outbound and netmail folders, links from plxlink.ini, and the
// configuration object built on it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "config/configuration.h"
#include "config/links.h"
#include "msgbase/message.h"
#include "tests/config/cfgtest.h"

namespace outtest {

class Node {
 public:
  // Extra: more lines of pellix.ini (a section header starts a new section);
  // Links: the text of plxlink.ini.
  Node(const std::string& Extra, const std::string& Links) {
    std::filesystem::create_directories(dir.Path("out"));
    std::filesystem::create_directories(dir.Path("tmpout"));
    dir.WriteMainIni("Outbound=" + dir.Path("out/") + "\nTmpOutbound=" + dir.Path("tmpout/") +
                     "\n" + Extra);
    dir.Write("plxlink.ini", Links);
    cfg = std::make_unique<TCfgBase>(0);
    // As a run that packs has them: a test changes one of the defaults.
    cfg->NeedPackers();
  }

  TLinkRec* Link(const TNetAddr& Addr) { return cfg->FindLink(Addr); }
  std::string Out(const std::string& Name = "") const { return dir.Path("out/" + Name); }

  cfgtest::ReportSink sink;  // first: InitCfgUnit before the object
  cfgtest::ConfigDir dir;
  std::unique_ptr<TCfgBase> cfg;
};

// An echomail message of the area TEST with a text of about Size bytes.
inline std::unique_ptr<TMemMsg> Echo(const std::string& Text, size_t Size = 0) {
  auto msg = std::make_unique<TMemMsg>(0);
  msg->Clear(mkEcho);
  msg->SetArea("TEST");
  msg->SetFrom("Hans");
  msg->SetTo("All");
  msg->SetSubject("Hello");
  msg->SetOrig({2, 240, 1, 0});
  msg->AppendLine(Text);
  if (Size > Text.size()) msg->AppendLine(std::string(Size - Text.size(), 'x'));
  return msg;
}

}  // namespace outtest
