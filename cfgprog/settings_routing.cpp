/*
 * Edits plxroute.cfg in the configuration directory as plain text in a fixed-width memo.
 * DataToScreen loads the file's lines. ScreenToData only checks them: it refuses memo text that
 * cannot be split into lines and any line longer than 255 characters, and keeps the rest in
 * lines_. WriteData then writes them back and drops the tosser's loaded route list.
 */
#include "cfgprog/settings_routing.h"

#include <QLabel>
#include <QVBoxLayout>

#include "cfgprog/field_checks.h"
#include "config/configuration.h"
#include "config/language.h"
#include "config/list_io.h"
#include "platform/env.h"
#include "toss/tosser.h"
#include "ui/memo.h"

namespace {

// The router reads no more of a line.
constexpr size_t kMaxLine = 255;

std::string RouteFile(const TCfgBase& Cfg) {
  // Both loading and writing use this name, so they address the same file.
  return DiskFileName(PathJoin(Cfg.BasePath, "plxroute.cfg"));
}

}  // namespace

Tcfgrouteform::Tcfgrouteform(QWidget* Parent)
    : TSettingsForm(Parent, "cfgrouteform", "Netmail Routing Setup", "&Save") {
  auto* label =
      new QLabel(QString::fromStdString(LangWindowText(
                     3461, "RouteToSystem  RouteWhat RouteWhat  (e.g.  2:24/0  2:24/* 1:* )")),
                 this);
  label->setObjectName("Label1");
  Body->addWidget(label);
  editor = new ui::TMemo(this, "editor");
  QFont fixed("monospace");
  fixed.setStyleHint(QFont::TypeWriter);
  editor->setFont(fixed);
  Body->addWidget(editor);
}

void Tcfgrouteform::DataToScreen(TCfgBase& Cfg) {
  std::vector<std::string> lines;
  ReadTextLines(RouteFile(Cfg), lines);
  editor->SetLines(lines);
}

bool Tcfgrouteform::ScreenToData(TCfgBase&, TFieldReader& In) {
  std::optional<std::vector<std::string>> lines = editor->Lines();
  if (!lines) In.Refuse("plxroute.cfg", 2220, "");
  // Refusals number lines from 1 upward, for example "plxroute.cfg 3" for the third line.
  for (size_t i = 0; lines && i < lines->size(); ++i)
    if ((*lines)[i].size() > kMaxLine)
      In.Refuse("plxroute.cfg " + std::to_string(i + 1), 2201, std::to_string(kMaxLine));
  if (!In.Ok()) return false;
  // lines holds a value here, because a missing one was refused above and In.Ok() then fails.
  lines_ = std::move(*lines);
  return true;
}

void Tcfgrouteform::WriteData(TCfgBase& Cfg) {
  std::string name = RouteFile(Cfg);
  // The old file stays in place until the new one replaces it, so a tosser
  // starting meanwhile reads whole routes.
  BackupCopy(name);
  std::string text;
  // Every line, the last one included, ends with a newline.
  for (const std::string& line : lines_) text += line + "\n";
  platform::DosError err = platform::WriteFileAtomic(DosEnv(), name, text);
  if (err != platform::kDosOk) {
    MsgOut(-1, "Error-Write: " + name + " >" + FailureText(err), 0);
    return;
  }
  // The routing test reads the new routes.
  if (auto* toss = dynamic_cast<TTossBase*>(&Cfg)) FreeCollection(toss->RouteList);
}
