/*
 * Turns a failed write into a report. WriteRefusal checks the rights of the file, or of its folder
 * when the file is absent, and returns empty when access() allows the write. Otherwise the text
 * depends on the owner: for this run's user it gives the mode, and for anyone else the owner, this
 * run's user and a folder. LastFileFailure passes the platform's last recorded failure through
 * WriteRefusal.
 */
#include "support/write_refusal.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/env.h"
#include "support/file_helpers.h"
#include "utils/strings.h"

namespace {

constexpr int kTxtOthersFile = 3544;
constexpr int kTxtOwnFile = 3545;

std::string UserName(uid_t Uid) {
  const passwd* p = getpwuid(Uid);
  return p ? p->pw_name : std::to_string(Uid);
}

std::string GroupName(gid_t Gid) {
  const group* g = getgrgid(Gid);
  return g ? g->gr_name : std::to_string(Gid);
}

// The folder all of Folders lie in; empty when they share none but the root.
std::string SharedFolder(const std::vector<std::string>& Folders) {
  std::filesystem::path shared;
  bool first = true;
  // Empty entries are skipped. The first path seeds the result, and each later one cuts it to the
  // leading parts both share: /bbs/n1/in and /bbs/n1/out give /bbs/n1, while /a and /b give / and
  // so an empty result.
  for (const std::string& f : Folders) {
    if (f.empty()) continue;
    const std::filesystem::path p = std::filesystem::path(f).lexically_normal();
    if (first) {
      shared = p;
      first = false;
      continue;
    }
    std::filesystem::path common;
    for (auto a = shared.begin(), b = p.begin(); a != shared.end() && b != p.end() && *a == *b;
         ++a, ++b)
      common /= *a;
    shared = common;
  }
  std::string out = shared.string();
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out == "/" ? std::string() : out;
}

}  // namespace

std::string WriteRefusal(std::string_view Path, const std::vector<std::string>& NodeFolders) {
  std::string target(Path);
  struct stat st {};
  // A path that cannot be stat'ed has its folder part checked instead, and nothing to stat means
  // no report.
  if (stat(target.c_str(), &st) != 0) {
    target = JustPathname(target);
    if (target.empty() || stat(target.c_str(), &st) != 0) return {};
  }
  // A folder needs search rights as well as write rights before a file can be made in it.
  const int need = S_ISDIR(st.st_mode) ? W_OK | X_OK : W_OK;
  if (access(target.c_str(), need) == 0) return {};
  // errno is read now because the user and group lookups below may change it.
  const std::string reason = std::strerror(errno);
  const std::string owner = UserName(st.st_uid) + ":" + GroupName(st.st_gid);
  const std::string self = UserName(geteuid()) + ":" + GroupName(getegid());
  // The target belongs to this run's user, so only its mode bits stand in the way; they are shown
  // as four octal digits, such as 0444.
  if (st.st_uid == geteuid()) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    return LangFormat(kTxtOwnFile, {target, reason, mode});
  }
  std::string folder = SharedFolder(NodeFolders);
  if (folder.empty()) folder = JustPathname(target);
  // With its "/" the folder is followed where it is a symbolic link: chown -R
  // would otherwise change the link and leave the files as they are.
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  if (folder != "/") folder += '/';
  return LangFormat(kTxtOthersFile, {target, reason, owner, self, folder});
}

std::string LastFileFailure(std::vector<std::string> NodeFolders) {
  const platform::WriteFailure failed = platform::TakeWriteFailure();
  if (failed.file.empty()) return {};
  // The failed file's folder joins the list, so the shared folder also contains it.
  NodeFolders.push_back(JustPathname(failed.file));
  std::string text = WriteRefusal(failed.file, NodeFolders);
  // An empty WriteRefusal means the rights do not explain the failure, so the platform's own
  // reason is given.
  return text.empty() ? failed.file + ": " + failed.reason : text;
}

std::string CannotOpenText(std::string_view Path, std::vector<std::string> NodeFolders) {
  const std::string cause = LastFileFailure(std::move(NodeFolders));
  std::string text = LangFormat(1904, {}) + std::string(Path);
  return cause.empty() ? text : text + ": " + cause;
}
