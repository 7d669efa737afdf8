// Why this run may not write a file, in the words a sysop can act on. A node
// run once as root leaves files the node's own user can no longer change,
// and every later run fails on them; the report names the file, the
// system's reason, its owner and this run's user, and the command that
// gives the node's files back.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The reason this run may not write Path (the file, or when it does not
// exist the folder it would be made in), with the way out; empty when
// nothing in the file's rights stands in the way. NodeFolders are the
// node's folders: the way out names the folder they share.
std::string WriteRefusal(std::string_view Path, const std::vector<std::string>& NodeFolders);

// The file whose opening for writing or whose write failed last in this
// thread, with the system's reason and, where its rights stand in the way,
// the way out (above; the file's own folder counts among NodeFolders);
// empty when none failed since the last look. Taking it clears it.
std::string LastFileFailure(std::vector<std::string> NodeFolders);

// "Cannot open " and Path, followed by LastFileFailure's text when there is
// one.
std::string CannotOpenText(std::string_view Path, std::vector<std::string> NodeFolders);
