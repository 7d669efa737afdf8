/*
 * Edits two archiver tables, Windows and DOS, each on its own tab with a packer directory and, for
 * each archiver, an extract, a compress and a list-character field. kTables names the TCfgBase
 * directory and packer-array members of each tab. kArchivers maps each shown row to a TArcType,
 * and that type minus one indexes the array. DataToScreen calls NeedPackers before reading the
 * arrays. ScreenToData reads every field of both tabs and stores nothing on a refusal, and
 * WriteData writes the packer ini.
 */
#include "cfgprog/settings_packers.h"

#include <QGridLayout>
#include <QLabel>
#include <QTabWidget>
#include <QVBoxLayout>

#include "cfgprog/field_checks.h"
#include "config/configuration.h"
#include "support/archive_type.h"
#include "ui/controls.h"

namespace {

struct TArchiver {
  const char* Name;  // lower case, as the edits are named
  TArcType Type;
};

const TArchiver kArchivers[] = {{"zip", atZip}, {"arj", atArj}, {"arc", atArc},
                                {"lha", atLha}, {"rar", atRar}, {"sqz", atSqz},
                                {"uc2", atUc2}, {"hyp", atHyp}, {"zoo", atZoo}};

// One tab: its caption, the letter that begins its edit names, the directory edit's name and
// label, and the TCfgBase members of its directory and packer array.
struct TTable {
  const char* Tab;
  char Prefix;  // of the edit names
  const char* DirName;
  const char* DirLabel;
  std::string TCfgBase::*Dir;
  std::array<TPackerRec, PackerCount> TCfgBase::*Packers;
};

const TTable kTables[] = {
    {"Windows", 'w', "wpackerdir", "Default Windows Packer Directory", &TCfgBase::WinPackerPath,
     &TCfgBase::WinPackers},
    {"Dos", 'd', "dpackerdir", "Default DOS Packer Directory", &TCfgBase::PackerPath,
     &TCfgBase::DosPackers},
};

// A command line as its reader keeps it.
constexpr size_t kMaxCommand = 255;
// Length limit of the list-character field.
constexpr size_t kMaxListSign = 8;

}  // namespace

Tcfgzipform::Tcfgzipform(QWidget* Parent)
    : TSettingsForm(Parent, "cfgzipform", "PLX32 Compression Program Setup", "Save") {
  PageControl1 = new QTabWidget(this);
  PageControl1->setObjectName("PageControl1");
  Body->addWidget(PageControl1);
  for (int t = 0; t < 2; ++t) {
    const TTable& table = kTables[t];
    auto* page = new QWidget(PageControl1);
    auto* grid = new QGridLayout(page);
    PageControl1->addTab(page, table.Tab);
    TTableEdits& edits = tables_[t];
    edits.Dir = new ui::TEdit(page, table.DirName);
    ui::FitChars(edits.Dir, 60);
    grid->addWidget(ui::NewLabel(page, "", table.DirLabel, edits.Dir), 0, 0);
    grid->addWidget(edits.Dir, 0, 1, 1, 3);
    grid->addWidget(new QLabel("Extract", page), 1, 1);
    grid->addWidget(new QLabel("Compress", page), 1, 2);
    grid->addWidget(new QLabel("List", page), 1, 3);
    int row = 2;
    for (const TArchiver& a : kArchivers) {
      auto edit = [&](const char* Kind, int Col, std::vector<ui::TEdit*>& List) {
        // For example, on the Windows tab the ZIP extract edit is named wextract_zip and its list
        // edit wlistchr_zip.
        std::string name = std::string(1, table.Prefix) + Kind + "_" + a.Name;
        List.push_back(new ui::TEdit(page, name.c_str()));
        // A command line of usual length ("/usr/bin/unrar-free -x %a %p/") reads whole.
        if (&List != &edits.ListSign) ui::FitChars(List.back(), 40);
        grid->addWidget(List.back(), row, Col);
      };
      grid->addWidget(new QLabel(QString(a.Name).toUpper(), page), row, 0);
      edit("extract", 1, edits.Extract);
      edit("pack", 2, edits.Add);
      edit("listchr", 3, edits.ListSign);
      // The list-character column is narrowed because its text is at most kMaxListSign characters.
      edits.ListSign.back()->setMaximumWidth(60);
      ++row;
    }
  }
}

void Tcfgzipform::DataToScreen(TCfgBase& Cfg) {
  Cfg.NeedPackers();
  for (int t = 0; t < 2; ++t) {
    const TTable& table = kTables[t];
    tables_[t].Dir->SetText(Cfg.*table.Dir);
    for (size_t i = 0; i < std::size(kArchivers); ++i) {
      // Archive types are counted from 1 here, so the type minus one is the array slot.
      const TPackerRec& p = (Cfg.*table.Packers)[kArchivers[i].Type - 1];
      tables_[t].Extract[i]->SetText(p.Extract);
      tables_[t].Add[i]->SetText(p.Add);
      tables_[t].ListSign[i]->SetText(p.ListSign);
    }
  }
}

bool Tcfgzipform::ScreenToData(TCfgBase& Cfg, TFieldReader& In) {
  std::string dirs[2];
  std::vector<TPackerRec> packers[2];
  for (int t = 0; t < 2; ++t) {
    const TTableEdits& edits = tables_[t];
    dirs[t] = DirText(In, edits.Dir, kTables[t].DirLabel);
    for (size_t i = 0; i < std::size(kArchivers); ++i) {
      // For example, "Windows ZIP", which names both the tab and the archiver in a refusal
      // message.
      std::string label = std::string(kTables[t].Tab) + " " + StUpcase(kArchivers[i].Name);
      TPackerRec p;
      p.Extract = SlashPath(Trim(In.Text(edits.Extract[i], label, kMaxCommand)));
      p.Add = SlashPath(Trim(In.Text(edits.Add[i], label, kMaxCommand)));
      p.ListSign = Trim(In.Text(edits.ListSign[i], label, kMaxListSign));
      packers[t].push_back(p);
    }
  }
  // Both tables are kept only if every field on both tabs passed.
  if (!In.Ok()) return false;
  for (int t = 0; t < 2; ++t) {
    Cfg.*kTables[t].Dir = dirs[t];
    auto& table = Cfg.*kTables[t].Packers;
    // Slots of archivers not listed in kArchivers keep their old records, apart from the LZH copy
    // below.
    for (size_t i = 0; i < std::size(kArchivers); ++i)
      table[kArchivers[i].Type - 1] = packers[t][i];
    // plxzip.ini keeps LHA and LZH in one section: the one not shown follows.
    table[atLzh - 1] = table[atLha - 1];
  }
  return true;
}

void Tcfgzipform::WriteData(TCfgBase& Cfg) {
  Cfg.WritePackerIni();
}
