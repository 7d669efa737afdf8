// Shared pieces of the link, area and group tests.
#pragma once

#include <memory>
#include <string>

#include "config/plxcfg.h"
#include "config/plxlink.h"

namespace listtest {

// Puts the unit's globals back as a program starts with them. Declared before
// a cfgtest::ReportSink member, so the sink is installed after it.
struct CfgUnitStart {
  CfgUnitStart() { InitCfgUnit(); }
};

inline std::unique_ptr<TLinkRec> NewLink(const TNetAddr& Addr, const std::string& Sysop = "",
                                         uint16_t Level = 0) {
  auto link = std::make_unique<TLinkRec>();
  link->Addr = Addr;
  link->Sysop = Sysop;
  link->Level = Level;
  return link;
}

}  // namespace listtest
