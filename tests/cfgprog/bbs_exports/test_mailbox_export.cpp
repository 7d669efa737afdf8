// The choice of the exporter by the configured bulletin-board type.
#include "cfgprog/bbs_exports/mailbox_export.h"

#include <gtest/gtest.h>

#include "config/configuration.h"
#include "tests/cfgprog/bbs_exports/exporttest.h"

namespace {

using namespace exporttest;

// Checks how MailboxExport and ExportStatusText handle the bulletin-board type. A type with no
// exporter is refused with exactly one error text, types 0 and 13 report nothing and write no
// file, each status code maps to its message, and BbsDrive and BbsRoot come from the [MAILBOX]
// section.
TEST(MailboxExport, TypeWithoutExporter) {
  Node node;
  node.cfg->MailBoxPath = node.Bbs();
  node.Add("AREA", 1, 'J', 'E');
  node.sink.reports.clear();
  EXPECT_FALSE(MailboxExport(node.cfg.get(), mbxDMS40));
  EXPECT_EQ(node.sink.Texts(),
            std::vector<std::string>{"no export routines found for this bulletin-board type"});
  EXPECT_TRUE(node.sink.HasError("no export routines"));
}

TEST(MailboxExport, NoTypeAndUnknownTypeDoNothing) {
  Node node;
  node.cfg->MailBoxPath = node.Bbs();
  node.Add("AREA", 1, 'J', 'E');
  node.sink.reports.clear();
  MailboxExport(node.cfg.get(), 0);
  MailboxExport(node.cfg.get(), 13);
  EXPECT_TRUE(node.sink.Installed());
  EXPECT_TRUE(node.sink.reports.empty());
  EXPECT_TRUE(std::filesystem::is_empty(node.Bbs()));
}

TEST(MailboxExport, StatusTexts) {
  Node node;
  EXPECT_EQ(ExportStatusText(exOk), "");
  EXPECT_EQ(ExportStatusText(exBackupError),
            "Mailbox export: the backup of the bulletin board's configuration failed");
  EXPECT_EQ(ExportStatusText(exWriteError), "Mailbox export: a file could not be written");
  // A code without its own text falls back to the generic message, which carries the number.
  EXPECT_EQ(ExportStatusText(5), "Mailbox export: an error occurred, error number 5");
}

// The drive mapping comes from pellix.ini.
TEST(MailboxExport, DriveMappingFromTheConfiguration) {
  Node node("[MAILBOX]\nBbsDrive=d\nBbsRoot=/srv/bbs\n");
  TDosPathMap map = DosPathMapOf(node.cfg.get());
  // A bare drive letter gets its colon, and paths under BbsRoot are rebased onto the drive with
  // backslashes.
  EXPECT_EQ(map.Drive, "d:");
  EXPECT_EQ(LinuxToDosPath("/srv/bbs/msg", map), "d:\\msg");
}

}  // namespace
