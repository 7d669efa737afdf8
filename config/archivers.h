// Calls of the external archivers: the command of a packer definition, the
// run of an archiver with a bounded wait, packing files into an archive and
// unpacking an archive.
//
// A command template is split into words at blanks before its placeholders
// are filled in, and the program runs without a shell, so a file name never
// becomes more than the one argument it stands for. Names that came from
// outside (an inbound archive, a packet) that an archiver could take for an
// option ("-" in front) are refused.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class TCfgBase;

// Result of ExecAndWait for an archiver still running at the end of the wait.
inline constexpr int32_t ExecStillActive = 259;

// The longest wait for an archiver, in seconds; tests shorten it.
extern int32_t ExecTimeLimit;
// Seconds an archiver that was asked to end (SIGTERM) gets before SIGKILL.
extern int32_t ExecGraceTime;
// Called again and again while an archiver runs, so a window stays alive.
extern std::function<void()> ExecEventHook;

// The command of packer PackerNo (1..10) for adding Files to Archive (Add) or
// extracting Archive into the directory Files; with ListFile, Files names a
// file that lists the files to add. Command is empty when there is none.
void BuildPackerCommand(TCfgBase* Cfg, int32_t PackerNo, std::string_view Archive,
                        std::string_view Files, bool ListFile, bool Add, std::string& Command);
// The same as the words of the command: the program first, then one word per
// argument; a placeholder that fills a word alone gives exactly one word.
// Empty when there is no command or a name from outside is refused.
std::vector<std::string> BuildPackerWords(TCfgBase* Cfg, int32_t PackerNo, std::string_view Archive,
                                          std::string_view Files, bool ListFile, bool Add);

// Runs Program with the blank-separated Params and waits for its end: its
// exit code, the DOS error of a failed start, or ExecStillActive when it ran
// past ExecTimeLimit (it is then ended).
int32_t ExecAndWait(std::string_view Program, std::string_view Params);
// The same with the words given one by one, in the directory Dir (ours when
// empty).
int32_t ExecWords(const std::vector<std::string>& Words, std::string_view Dir);

// Packs Files (or, with ListFile, the files listed in the file Files) into
// Archive with packer PackerNo of ActiveCfg; 0 erases what was packed. Any
// other result sets ActiveCfg's Status to -19 and erases nothing.
int32_t PackFiles(int32_t PackerNo, std::string_view Archive, std::string_view Files,
                  bool ListFile);
// The same, erasing nothing: on 0, Added names the files now in Archive, for
// the caller to erase once the archive is safely handed over.
int32_t AddToArchive(int32_t PackerNo, std::string_view Archive, std::string_view Files,
                     bool ListFile, std::vector<std::string>& Added);
// The names of the files in Archive, read by unpacking it into a scratch
// directory beside it (which goes again); false (reported) when it cannot be
// unpacked. The archive stays as it is.
// With Crcs, the CRC-32 of each member's bytes as well, in the same order.
bool ArchiveMembers(std::string_view Archive, std::vector<std::string>& Names,
                    std::vector<uint32_t>* Crcs = nullptr);
// The CRC-32 of the bytes of the file Name; false when it cannot be read.
bool FileCrc(std::string_view Name, uint32_t& Crc);
// Unpacks Archive into the directory part of TargetDir (of Archive when
// empty) with the packer of its detected type; 0 erases the archive. Another
// result sets Status to -19 (not for an unknown type) and keeps the archive.
int32_t UnpackArchive(std::string_view Archive, std::string_view TargetDir);
// An archive unpacked into a scratch folder beside its target, its packets
// not yet moved there.
struct TUnpacked {
  std::string Archive, Scratch, Target;
};
// The same, keeping the archive: its caller erases it once the packets are
// durable (UnpackedDurable), with others unpacked before it. With Pending,
// the packets stay in the scratch folder, noted there for the group's
// MoveUnpackedGroup; without, they are made durable and moved at once.
int32_t UnpackArchiveKept(std::string_view Archive, std::string_view TargetDir,
                          std::vector<TUnpacked>* Pending = nullptr);
// Moves the packets of a group of archives unpacked with Pending into their
// folders, once their bytes are durable where the archiver put them (one
// sync for all): a packet in the inbound is one for the toss only whole.
// The archives whose packets were all moved; the others are reported and
// their scratch folders go (the archive keeps it all).
std::vector<std::string> MoveUnpackedGroup(std::vector<TUnpacked>& Pending);
// Makes the packets unpacked from Archives durable with what else was
// written, files and folders, at once; false (reported for each archive)
// when the disk refused.
bool UnpackedDurable(const std::vector<std::string>& Archives);
