/*
 * Edits numeric limits from a table whose rows carry the edit's name, label, hint, upper bound,
 * floor, and a getter and setter made by LIMIT_FIELD. The constructor creates one edit per row in
 * table order. DataToScreen and ScreenToData index LimitEdits and kLimits by the same position, so
 * the two must keep the same order. Every value is checked through LimitNumber before any is
 * stored.
 */
#include "cfgprog/settings_limits.h"

#include <QFormLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <limits>

#include "cfgprog/field_checks.h"
#include "config/configuration.h"
#include "ui/controls.h"

namespace {

constexpr int64_t kWord = 65535;
// The largest int32_t, 2147483647.
constexpr int64_t kLong = std::numeric_limits<int32_t>::max();

// A limit and the values pellix.ini gives back as they were: Floor is the
// smallest value above 0 that its reader does not raise or drop.
struct TLimit {
  const char* Name;
  const char* Label;
  const char* Hint;
  int64_t Max;
  int64_t Floor;
  int64_t (*Get)(const TCfgBase&);
  void (*Set)(TCfgBase&, int64_t);
};

// Expands to a row's two lambdas: the getter widens the member to int64_t, and the setter casts
// the value back to the member's own type.
#define LIMIT_FIELD(F)                              \
  [](const TCfgBase& C) -> int64_t { return C.F; }, \
      [](TCfgBase& C, int64_t V) { C.F = static_cast<decltype(C.F)>(V); }

// For example, a packet size of 50000 is refused because it is above 0 but below the floor of
// 100000, while 0 and 100000 are both accepted.
const TLimit kLimits[] = {
    {"f_dupeage", "Dupe if Msg older than", "Msg age in days", kWord, 0, LIMIT_FIELD(DupeDays)},
    {"f_dupeCRCcount", "max. CRC's for each area", "", kLong, 0, LIMIT_FIELD(DupeMaxSaveMsgs)},
    {"f_dupeCRCage", "CRC for msgs younger as", "", kLong, 0, LIMIT_FIELD(DupeMaxSaveDays)},
    {"f_maxruntime", "max. Tosser running time", "in minutes", kWord, 0, LIMIT_FIELD(MaxTime)},
    {"f_maxnotpolled", "max. ARCmail hold time", "", kWord, 0, LIMIT_FIELD(HoldDays)},
    {"f_maxmsgsize", "max. Msg size", "", kLong, 0, LIMIT_FIELD(MaxMsgSize)},
    {"f_maxpktsize", "max. PKT file size", "Outbound packet file size in byte ", kLong, 100000,
     LIMIT_FIELD(MaxPktSize)},
    {"f_maxarchivesize", "max. ARCMail file size", "in bytes", kLong, 64000,
     LIMIT_FIELD(MaxZipSize)},
    {"f_mindiskfree", "min. Disk space free", "", 200000000, 0, LIMIT_FIELD(MinDiskSpace)},
    {"f_maxfilesopen", "max. Files open", "Number of max. files opened by Pellix", kWord, 13,
     LIMIT_FIELD(MaxFilesOpen)},
};

#undef LIMIT_FIELD

}  // namespace

TcfgLimitForm::TcfgLimitForm(QWidget* Parent)
    : TSettingsForm(Parent, "cfgLimitForm", "PLX32 Limit Setup", "&Save") {
  auto* heading = new QLabel("Dupe Check", this);
  QFont bold = heading->font();
  bold.setBold(true);
  heading->setFont(bold);
  Body->addWidget(heading);
  auto* fields = new QFormLayout;
  Body->addLayout(fields);
  for (const TLimit& l : kLimits)
    LimitEdits.push_back(AddEdit(this, fields, l.Name, l.Label, l.Hint));
}

void TcfgLimitForm::DataToScreen(TCfgBase& Cfg) {
  for (size_t i = 0; i < LimitEdits.size(); ++i)
    LimitEdits[i]->SetText(std::to_string(kLimits[i].Get(Cfg)));
}

bool TcfgLimitForm::ScreenToData(TCfgBase& Cfg, TFieldReader& In) {
  std::vector<int64_t> values;
  for (size_t i = 0; i < LimitEdits.size(); ++i) {
    const TLimit& l = kLimits[i];
    values.push_back(LimitNumber(In, LimitEdits[i], l.Label, l.Max, l.Floor));
  }
  // The ten values are stored only when all of them passed.
  if (!In.Ok()) return false;
  for (size_t i = 0; i < values.size(); ++i) kLimits[i].Set(Cfg, values[i]);
  return true;
}

void TcfgLimitForm::WriteData(TCfgBase& Cfg) {
  Cfg.WriteMainIni();
}
