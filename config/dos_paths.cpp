/*
 * Translates paths between Linux and the DOS drive form kept in bulletin-board files, through one
 * drive-to-folder map. DosPathMapOf builds the map from the configuration. Both converters strip
 * trailing slashes from Root before matching, so /srv/fido and /srv/fido/ act alike.
 */
#include "config/dos_paths.h"

#include <algorithm>

#include "config/configuration.h"
#include "utils/strings.h"

namespace {

std::string Replaced(std::string_view S, char From, char To) {
  std::string r(S);
  std::replace(r.begin(), r.end(), From, To);
  return r;
}

// Root without its trailing "/" (the root folder "/" itself gives "").
std::string BareRoot(std::string_view Root) {
  std::string r(Root);
  while (!r.empty() && r.back() == '/') r.pop_back();
  return r;
}

}  // namespace

std::string LinuxToDosPath(std::string_view Path, const TDosPathMap& Map) {
  if (!Map.IsSet()) return std::string(Path);
  std::string root = BareRoot(Map.Root);
  // The prefix test is case-sensitive; a longer folder name that shares the prefix is turned away
  // just below.
  if (Path.substr(0, root.size()) != root) return std::string(Path);
  std::string_view rest = Path.substr(root.size());
  if (!rest.empty() && rest.front() != '/') return std::string(Path);  // /srv/fidonet
  if (rest.empty()) rest = "/";
  return Map.Drive + Replaced(rest, '/', '\\');
}

std::string DosToLinuxPath(std::string_view Path, const TDosPathMap& Map) {
  if (Map.IsSet() && StUpcase(Path.substr(0, Map.Drive.size())) == StUpcase(Map.Drive)) {
    std::string_view rest = Path.substr(Map.Drive.size());
    if (rest.empty() || rest.front() == '\\' || rest.front() == '/') {
      std::string linux = BareRoot(Map.Root) + Replaced(rest, '\\', '/');
      // With Root "/" and the path "C:" the join is empty, so "/" is returned.
      return linux.empty() ? "/" : linux;
    }
  }
  return Replaced(Path, '\\', '/');
}

TDosPathMap DosPathMapOf(const TCfgBase* Cfg) {
  TDosPathMap map;
  if (!Cfg) return map;
  map.Drive = Cfg->BbsDrive;
  // A bare letter such as C becomes C:.
  if (map.Drive.size() == 1) map.Drive += ':';
  map.Root = Cfg->BbsRoot;
  return map;
}
