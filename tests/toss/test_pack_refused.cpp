// A node run once as root, then as its own user: root's run leaves an
// ArcMail in the outbound that the node's user cannot extend. The report
// names the archive, the system's reason, the archive's owner and the run's
// user, and the command that gives the node's files back; the log's last
// line gives the status its text, and -Debug's exit line gives the exit code
// the program ends with.
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "config/exit_codes.h"
#include "tests/toss/pack_zip_nodes.h"
#include "tests/toss/tossnode.h"

namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;

// The ArcMail archives of Dir (neither packets nor flow files).
std::vector<std::string> Archives(const std::string& Dir) {
  std::vector<std::string> found;
  for (const auto& e : fs::directory_iterator(Dir)) {
    const std::string ext = StLocase(e.path().extension().string());
    if (e.is_regular_file() && ext.size() == 4 && ext.substr(1, 2) != "pk" && !ext.ends_with("lo"))
      found.push_back(e.path().string());
  }
  return found;
}

TEST(PackRefused, AnArchiveOfAnotherUserIsNamedWithItsOwnerAndTheWayOut) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can leave a file of root's";
  for (const char* program : {"setpriv", "zip"})
    if (!testutil::HaveProgram(program)) GTEST_SKIP() << program << " is not installed";
  packzip::ZipNode node;
  ASSERT_EQ(node.Run({"ZIP"}).exit_code & exFailed, 0) << node.LastOutput;
  const std::vector<std::string> archives = Archives(node.Path("out"));
  ASSERT_FALSE(archives.empty());
  // More mail for the links, then the node's files go to its user: root's
  // archives stay root's.
  for (const TNetAddr& to : {tossnode::kUplink, tossnode::kDown4}) {
    auto msg = tossnode::Netmail("later", tossnode::kOwn, to);
    tossnode::WritePacket(node.Dir("out"), tossnode::kOwn, to, "", {msg.get()});
  }
  const fs::path parent = fs::path(node.dir.path()).parent_path();
  ASSERT_EQ(chown(parent.c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(chown(node.dir.path().c_str(), kNobody, kNobody), 0);
  for (const auto& e : fs::recursive_directory_iterator(node.dir.path()))
    ASSERT_EQ(lchown(e.path().c_str(), kNobody, kNobody), 0) << e.path();
  for (const std::string& a : archives) ASSERT_EQ(chown(a.c_str(), 0, 0), 0);

  const testutil::RunResult r =
      testutil::Run({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                     tossnode::Plx32Path(), "ZIP", "-Debug"},
                    node.dir.path());
  EXPECT_EQ(r.exit_code, exFailed) << r.output;
  const std::string self =
      std::string(getpwuid(kNobody)->pw_name) + ":" + getgrgid(kNobody)->gr_name;
  const std::string root = std::string(getpwuid(0)->pw_name) + ":" + getgrgid(0)->gr_name;
  std::string named;
  for (const std::string& a : archives)
    if (r.output.find("Error while packing " + a + ": ") != std::string::npos) named = a;
  ASSERT_FALSE(named.empty()) << r.output;
  EXPECT_NE(r.output.find("Error while packing " + named + ": Permission denied; it belongs to " +
                          root + " and this run is " + self +
                          " (was the node run as another user?): give the node's files "
                          "to its user with chown -R " +
                          self + " " + node.dir.path() + "/\n"),
            std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("Exit with errorlevel " + std::to_string(exFailed)), std::string::npos)
      << r.output;
  // The log's last line gives the status its own text; the error line before
  // it names the archive, its owner and the reason.
  std::string log = node.Log();
  while (!log.empty() && log.back() == '\n') log.pop_back();
  const std::string last = log.substr(log.rfind('\n') + 1);
  EXPECT_TRUE(last.ends_with(" Fehlerstatus -19 UnZip Error")) << log;
  const size_t error = log.rfind("ERROR     > ");
  ASSERT_NE(error, std::string::npos) << log;
  EXPECT_NE(log.find("Error while packing " + named + ": Permission denied", error),
            std::string::npos)
      << log;
}

}  // namespace
