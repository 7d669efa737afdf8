/*
 * Checks how a TDosPathMap of a drive and a root folder converts paths both ways: a path inside
 * the root becomes the drive followed by backslashes and converts back unchanged, and any other
 * path is kept as written.
 */
#include "config/dos_paths.h"

#include <gtest/gtest.h>

namespace {

struct PathCase {
  std::string linux_path;
  std::string dos;
};

// The root must match up to a folder boundary: /srv/fidonet/msg begins with /srv/fido as text but
// is left untouched.
TEST(DosPaths, MappedPathsGoThereAndBack) {
  const TDosPathMap map{"C:", "/srv/fido/"};
  const std::vector<PathCase> cases = {
      {"/srv/fido/msg/FidoGer", "C:\\msg\\FidoGer"},
      {"/srv/fido/msg/net/", "C:\\msg\\net\\"},
      {"/srv/fido/", "C:\\"},
      {"/srv/fidonet/msg", "/srv/fidonet/msg"},  // another folder that begins alike
      {"/home/sysop/msg", "/home/sysop/msg"},
      {"relative/msg", "relative/msg"},
  };
  for (const PathCase& c : cases) {
    EXPECT_EQ(LinuxToDosPath(c.linux_path, map), c.dos) << c.linux_path;
    EXPECT_EQ(DosToLinuxPath(c.dos, map), c.linux_path) << c.dos;
  }
  // The drive letter matches in either case; an unmapped drive like D: only has its backslashes
  // turned into slashes.
  EXPECT_EQ(DosToLinuxPath("c:\\MSG", map), "/srv/fido/MSG");
  EXPECT_EQ(DosToLinuxPath("D:\\MSG\\", map), "D:/MSG/");
}

// With no mapping, or a mapping with an empty root, nothing is converted except backslashes in DOS
// paths.
TEST(DosPaths, WithoutMappingPathsStayAsTheyAre) {
  const TDosPathMap none;
  EXPECT_EQ(LinuxToDosPath("/srv/fido/msg", none), "/srv/fido/msg");
  EXPECT_EQ(DosToLinuxPath("/srv/fido/msg", none), "/srv/fido/msg");
  EXPECT_EQ(DosToLinuxPath("C:\\RA\\MSG", none), "C:/RA/MSG");
  EXPECT_EQ(LinuxToDosPath("/srv/fido/msg", TDosPathMap{"C:", ""}), "/srv/fido/msg");
}

}  // namespace
