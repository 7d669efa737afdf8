// Compile control: which compiled list files are stale, CompileAll, and the
// compiled area file plxarea.plx.
#include "config/areas.h"
#include "config/configuration.h"
#include "config/key_check.h"
#include "config/language.h"
#include "config/links.h"
#include "config/list_io.h"
#include "platform/coding.h"
#include "utils/crc32.h"

#include <algorithm>

namespace {

// Last write of Name at the file system's full resolution; false when it cannot be read.
bool ModTimeOf(std::string_view Name, int64_t& Nanos) {
  platform::DirEntry e;
  if (DosEnv()->Stat(Name, &e) != 0) return false;
  Nanos = e.mtime_ns;
  return true;
}

}  // namespace

std::string EncodeCompiledFrame(std::string_view Sign, uint16_t Count) {
  std::string out(Sign.substr(0, 10));
  out.resize(10, ' ');
  coding::PutFixed16(&out, CompiledDataLevel);
  coding::PutFixed16(&out, Count);
  return out;
}

bool DecodeCompiledFrame(std::string_view Bytes, TCompiledFrame& Frame) {
  coding::Reader r(Bytes);
  return r.Bytes(10, &Frame.Sign) && r.U16(&Frame.Level) && r.U16(&Frame.Count);
}

// ---- the seal of a compiled file ----

namespace {

constexpr char kSealTag[] = "PLXCHECK";

uint32_t SealCrc(std::string_view Bytes) {
  return jcrc32(Bytes.data(), Bytes.size(), 0xFFFFFFFF);
}

}  // namespace

std::string SealCompiled(std::string Data) {
  Data.append(kSealTag, 8);
  coding::PutFixed32(&Data, SealCrc(Data));
  return Data;
}

TCompiledSeal CompiledSealOf(std::string_view Bytes) {
  if (Bytes.size() < CompiledSealSize ||
      Bytes.substr(Bytes.size() - CompiledSealSize, 8) != std::string_view(kSealTag, 8))
    return TCompiledSeal::kNone;
  const std::string_view sealed = Bytes.substr(0, Bytes.size() - 4);
  return coding::DecodeFixed32(Bytes.data() + sealed.size()) == SealCrc(sealed)
             ? TCompiledSeal::kWhole
             : TCompiledSeal::kBroken;
}

TCompiledSeal ReadCompiledSeal(std::string_view Name) {
  std::string bytes;
  if (platform::ReadFileToString(DosEnv(), Name, &bytes) != platform::kDosOk)
    return TCompiledSeal::kBroken;
  return CompiledSealOf(bytes);
}

size_t CompiledSealSizeOf(std::string_view Name) {
  const int32_t size = SizeOfFile(Name);
  char tag[8];
  if (size < static_cast<int32_t>(CompiledSealSize) ||
      ReadBlockAt(Name, tag, sizeof tag, size - static_cast<int32_t>(CompiledSealSize)) != 0 ||
      std::string_view(tag, 8) != std::string_view(kSealTag, 8))
    return 0;
  return CompiledSealSize;
}

// ---- compile control ----

int TCfgBase::CompileNeeded(std::string_view Source, std::string_view Compiled) {
  if (CompileAllFlag) {
    if (DebugMode) MsgOut(0, "compile (all) " + std::string(Source), 1);
    return 1;
  }
  int64_t source = 0;
  int64_t compiled = 0;
  if (!FileExists(Source) || !ModTimeOf(Source, source)) {
    if (DebugMode) MsgOut(0, "compile source file not found: " + std::string(Source), 1);
    return -1;
  }
  if (!FileExists(Compiled) || !ModTimeOf(Compiled, compiled)) {
    if (DebugMode) MsgOut(0, "compiled data file not found " + std::string(Compiled), 1);
    return 1;
  }
  char head[CompiledFrameSize] = {};  // a file cut short reads as no frame
  TCompiledFrame frame;
  if (ReadBlock(Compiled, head, sizeof head) != 0 ||
      !DecodeCompiledFrame(std::string_view(head, sizeof head), frame))
    return 1;
  if (frame.Level != CompiledDataLevel) {
    if (DebugMode) MsgOut(0, "compile (datalevel) " + std::string(Source), 1);
    return 1;
  }
  // A compiled file that does not check is never used while its source is
  // there to make it again.
  switch (ReadCompiledSeal(Compiled)) {
    case TCompiledSeal::kWhole:
      break;
    case TCompiledSeal::kBroken:
      MsgOut(-1, LangFormat(1623, {Compiled, Source}), 4);
      return 1;
    case TCompiledSeal::kNone:
      if (DebugMode) MsgOut(0, "compile (unsealed) " + std::string(Source), 1);
      return 1;
  }
  // A compiled list is current only while its list file is the very one it
  // was made from, whatever its date: an older copy put back counts as an
  // edit. A list compiled before its source was stamped is made again.
  TFileStamp made;
  const bool stamped = ReadSourceStamp(Compiled, made);
  if (stamped || frame.Sign == LinkPlxSign || frame.Sign == AreaPlxSign) {
    if (stamped && made == StampOf(Source)) return 0;
    if (DebugMode) MsgOut(0, "compile (changed) " + std::string(Source), 1);
    return 1;
  }
  // An edit in the same second as the last compile is still an edit: only a
  // source older than its compiled file is compiled already.
  if (source < compiled) return 0;
  if (DebugMode) MsgOut(0, "compile (file date) " + std::string(Source), 1);
  return 1;
}

int TCfgBase::ListCompileNeeded(std::string_view Source, std::string_view Compiled) {
  // A list that cannot be read whole (a folder, a device or a FIFO in its
  // place, or a huge file) is no source: the compiled list made from the
  // last one that could be read stays in use, as for a missing one.
  if (ConfigFileProblem(Source) != TConfigFileProblem::None) return -1;
  return CompileNeeded(Source, Compiled);
}

uint16_t TCfgBase::CompileEverything() {
  CompileAllFlag = 1;
  return CompileAll();
}

uint16_t TCfgBase::CompileAll() {
  CompileLanguage();
  CheckConfigKeys();
  ReadGroupIni();
  CompileLinks();
  CompileAreas();
  ReportNoAreas();
  ReadUplinkIni();
  PackersPending = !FileExists(PathJoin(BasePath, "plxzip.ini"));
  if (!PackersPending) ReadPackerIni();
  return static_cast<uint16_t>(Status);
}

void TCfgBase::CheckConfigKeys() {
  // Every start checks the keys, also of a list loaded from its compiled
  // form: a typo is reported by every run until it is mended, not only by the
  // one that compiled the list.
  if (ConfigChecked) return;
  ConfigChecked = true;
  // Own addresses read from a wrong MainAka or Aka are no measure for the
  // other files: only the wrong value itself is named then.
  bool ownKnown = true;
  const TOwnAddressTest isOwn = [this, &ownKnown](const TNetAddr& A) {
    return !ownKnown || IsOwnAka(A);
  };
  const std::string_view anySection;
  const struct {
    const char* name;
    const std::vector<TKnownSection>& keys;
    std::vector<TValueRule> values;
    std::string_view switchSection;
    const std::vector<std::string_view>* switches;
  } files[] = {
      {"pellix.ini", MainIniKeys(), MainIniValues(), "PLXFLAGS", &MainIniSwitches()},
      {"plxlink.ini", LinkIniKeys(), LinkIniValues(isOwn), anySection, &LinkIniSwitches()},
      {"plxarea.ini", AreaIniKeys(), AreaIniValues(isOwn), anySection, nullptr},
  };
  // A configuration file that cannot be read whole reads as empty: which
  // one, and why, is said here. A missing one is left to its reader.
  for (const char* name :
       {"pellix.ini", "plxlink.ini", "plxarea.ini", "plxzip.ini", "plxgroup.ini", "plxuplnk.ini"}) {
    const std::string file = PathJoin(BasePath, name);
    const TConfigFileProblem problem = ConfigFileProblem(file);
    if (problem != TConfigFileProblem::None && problem != TConfigFileProblem::Missing)
      MsgOut(-1, LangFormat(3958, {file, ConfigFileProblemText(problem)}), 4);
  }
  for (const auto& f : files) {
    const std::string file = PathJoin(BasePath, f.name);
    if (ConfigFileProblem(file) != TConfigFileProblem::None) continue;
    ReportUnknownKeys(file, f.keys);
    const int bad = ReportBadValues(file, f.values);
    if (&f == &files[0]) ownKnown = bad == 0;
    BadValueCount += bad;
    if (f.switches) ReportZeroSwitches(file, f.switchSection, *f.switches);
  }
  if (BadValueCount > 0) MsgOut(-1, LangText(1633), 255);
}

std::string ConfigFileProblemText(TConfigFileProblem Problem) {
  switch (Problem) {
    case TConfigFileProblem::Missing:
      return LangText(3960);
    case TConfigFileProblem::Folder:
      return LangText(3961);
    case TConfigFileProblem::NotAFile:
      return LangText(3962);
    case TConfigFileProblem::TooLarge:
      return LangFormat(3963, {std::to_string(kConfigFileMax)});
    case TConfigFileProblem::Unreadable:
      return LangText(3964);
    case TConfigFileProblem::NoPath:
      return LangText(3965);
    case TConfigFileProblem::None:
      break;
  }
  return {};
}

void TCfgBase::ReportNoAreas() {
  if (AreaList && AreaList->Count() > 0) return;
  // Without areas every echomail is taken as for an unknown area: said on
  // every run, for as long as it lasts.
  const std::string ini = PathJoin(BasePath, "plxarea.ini");
  std::vector<std::string> lines;
  const TConfigFileProblem problem = ReadConfigLines(ini, lines);
  const std::string why =
      problem == TConfigFileProblem::None ? LangText(3966) : ConfigFileProblemText(problem);
  MsgOut(-1, LangFormat(3959, {ini, why}), 4);
}

void TCfgBase::CompileLanguage() {
  std::string source = LangSourceName();
  switch (CompileNeeded(source, LangCompiledNameFor(source))) {
    case -1:
      MsgOut(-1, LangMissingText(), 4);
      Status = csNoLangFile;
      break;
    case 0:
      LangText(1);  // loads the compiled texts
      break;
    default:
      MsgOut(0, "compile plxlng.cfg", 2);
      CompileLangFile(source);
      break;
  }
}

void TCfgBase::CompileLinks() {
  std::string ini = PathJoin(BasePath, "plxlink.ini");
  std::string plx = PathJoin(BasePath, "plxlink.plx");
  int32_t before = Status;
  switch (ListCompileNeeded(ini, plx)) {
    case -1:
      // Without its source a damaged file is not used: what it says is unknown.
      if (ReadCompiledSeal(plx) == TCompiledSeal::kBroken && FileExists(plx)) {
        Status = csFatal;
        MsgOut(-1, LangFormat(1511, {plx}), 4);
      } else if (!LoadLinkData() && FileExists(plx)) {
        MsgOut(-1, LangFormat(1511, {plx}), 4);
      }
      break;
    case 0:
      if (LoadLinkData()) break;
      // A damaged compiled file: built again from its source.
      MsgOut(-1, LangFormat(1623, {plx, ini}), 4);
      Status = before;
      [[fallthrough]];
    default:
      MsgOut(0, LangText(1004) + ini, 2);
      ReadLinkIni();
      if (LinkList) LinkList->WritePlx(plx);
      break;
  }
}

void TCfgBase::CompileAreas() {
  std::string ini = PathJoin(BasePath, "plxarea.ini");
  std::string plx = PathJoin(BasePath, "plxarea.plx");
  int32_t before = Status;
  switch (ListCompileNeeded(ini, plx)) {
    case -1:
      if (ReadCompiledSeal(plx) == TCompiledSeal::kBroken && FileExists(plx)) {
        Status = csFatal;
        MsgOut(-1, LangFormat(1511, {plx}), 4);
        MsgOut(-1, LangText(1512), 4);
      } else if (LoadAreaData(LinkList)) {
        // Only a missing list is made again from its compiled form: what
        // stands in the place of one that cannot be read is the sysop's.
        if (ConfigFileProblem(ini) != TConfigFileProblem::Missing) break;
        MsgOut(0, LangText(1629), 2);
        if (AreaList) AreaList->WriteIni(ini);
      } else if (FileExists(plx)) {
        MsgOut(-1, LangFormat(1511, {plx}), 4);
        MsgOut(-1, LangText(1512), 4);
      }
      break;
    case 0:
      if (LoadAreaData(LinkList) && Status == before) break;
      MsgOut(-1, LangFormat(1623, {plx, ini}), 4);
      Status = before;
      [[fallthrough]];
    default:
      MsgOut(0, LangText(1004) + ini, 2);
      ReadAreaIni(LinkList);
      WriteAreaData();
      break;
  }
}

// ---- lists ----

bool TCfgBase::WriteChangedLists() {
  bool ok = true;
  if (AreaList && AreaList->IsModified()) {
    if (AreaList->WriteIni(PathJoin(BasePath, "plxarea.ini"))) {
      WriteAreaData();
      AutoExport();
    } else {
      ok = false;
    }
  }
  if (LinkList && LinkList->IsModified()) {
    if (LinkList->WriteIni(PathJoin(BasePath, "plxlink.ini")))
      LinkList->WritePlx(PathJoin(BasePath, "plxlink.plx"));
    else
      ok = false;
  }
  return ok;
}

namespace {

// List's records as they are now count as what its file holds: nothing of
// them is written, a later write carries only later changes, and the
// compiled file is left to the next start (the stamp is no file's).
template <class TList, class TRec>
void TakeAsWritten(TList& List) {
  if (!List.IsModified()) return;
  List.FileState.Remember(List.Image(), kForeignStamp);
  for (void* item : List.Items) static_cast<TRec*>(item)->Modified = 0;
  List.Modified = 0;
}

}  // namespace

void TCfgBase::ForgetListChanges() {
  if (AreaList) TakeAsWritten<TAreaList, TAreaRec>(*AreaList);
  if (LinkList) TakeAsWritten<TLinkList, TLinkRec>(*LinkList);
}

void TCfgBase::ReadLinkIni() {
  FreeCollection(LinkList);
  LinkList = new TLinkList(PathJoin(BasePath, "plxlink.ini"));
}

bool TCfgBase::LoadLinkData() {
  FreeCollection(LinkList);
  LinkList = new TLinkList(256, 50);
  if (LinkList->LoadPlx(PathJoin(BasePath, "plxlink.plx"))) {
    LinkList->RememberFile(PathJoin(BasePath, "plxlink.ini"));
    return true;
  }
  Status = csFatal;
  return false;
}

void TCfgBase::ReadAreaIni(TLinkList* Links) {
  FreeCollection(AreaList);
  AreaList = new TAreaList(PathJoin(BasePath, "plxarea.ini"), Links);
}

bool TCfgBase::LoadAreaData(TLinkList* Links) {
  std::string name = PathJoin(BasePath, "plxarea.plx");
  if (DebugMode) MsgOut(0, "read " + name, 1);
  FreeCollection(AreaList);
  AreaList = new TAreaList(1024, 100);

  TFileStamp source;
  const bool stamped = ReadSourceStamp(name, source);
  TBufStream s(name, stOpenRead, 4096);
  if (!s.IsOpen()) return false;
  // The records and the trailer end where the stamp of the source begins.
  const int32_t size = s.GetSize() - (stamped ? static_cast<int32_t>(SourceStampSize) : 0) -
                       static_cast<int32_t>(CompiledSealSizeOf(name));
  char head[CompiledFrameSize] = {};
  s.Read(head, sizeof head);
  TCompiledFrame frame;
  DecodeCompiledFrame(std::string_view(head, sizeof head), frame);
  if (frame.Sign != AreaPlxSign) {
    MsgOut(0, "Area Sign-error", 1);
    Status = csFatal;
  }
  if (frame.Level > CompiledDataLevel) {
    MsgOut(0, LangText(1513), 1);
    Status = csFatal;
    return false;
  }
  // Every area takes a whole record, and an older level holds none that can be
  // read: no area is made up from bytes the file does not have.
  const int64_t room = size - 2 * static_cast<int64_t>(CompiledFrameSize);
  const int64_t readable =
      frame.Level == CompiledDataLevel ? room / static_cast<int64_t>(TAreaRec::kRecSize) : 0;
  while (s.Status == stOk && AreaList->Count() < frame.Count && AreaList->Count() < readable) {
    auto* area = new TAreaRec();
    area->LoadRec(s, Links);
    if (s.Status != stOk) {
      delete area;
      break;
    }
    InsertNew(*AreaList, area);
  }
  if (AreaList->Count() != frame.Count) {
    MsgOut(0, LangText(1514), 1);
    Status = csFatal;
    return false;
  }
  char tail[CompiledFrameSize] = {};
  s.Read(tail, sizeof tail);
  // The trailer repeats the header and ends the file.
  if (s.Status == stOk && std::equal(head, head + sizeof head, tail) && s.GetPos() == size) {
    AreaList->Modified = 0;
    AreaList->RememberFile(PathJoin(BasePath, "plxarea.ini"));
    return frame.Sign == AreaPlxSign && frame.Level == CompiledDataLevel;
  }
  Status = csFatal;
  return false;
}

void TCfgBase::WriteAreaData() {
  if (!AreaList) return;
  WriteCompiledOf(PathJoin(BasePath, "plxarea.ini"), AreaList->FileState,
                  [this](const TFileStamp& Source) {
                    WriteAreaPlx(Source);
                    return true;
                  });
}

namespace {

// Appends the seal to the compiled file Name as it now stands.
bool AppendSeal(const std::string& Name) {
  std::string bytes;
  if (platform::ReadFileToString(DosEnv(), Name, &bytes) != platform::kDosOk) return false;
  const std::string seal = SealCompiled(bytes).substr(bytes.size());
  platform::OpenOptions options;
  options.access = platform::Access::kReadWrite;
  std::unique_ptr<platform::File> f;
  return DosEnv()->OpenFile(Name, options, &f) == platform::kDosOk && f->Seek(bytes.size()) == 0 &&
         f->Write(seal.data(), seal.size()) == 0 && f->Close() == 0;
}

}  // namespace

void TCfgBase::WriteAreaPlx(const TFileStamp& Source) {
  if (DebugMode) MsgOut(0, LangText(1002) + "plxarea.plx", 1);
  std::string name = PathJoin(BasePath, "plxarea.plx");
  std::string temp = name + ".new";
  bool ok = false;
  {
    TDosStream s(temp, stCreate);
    if (!s.IsOpen()) return;
    std::string frame = EncodeCompiledFrame(AreaPlxSign, static_cast<uint16_t>(AreaList->Count()));
    s.Write(frame.data(), static_cast<uint32_t>(frame.size()));
    for (int32_t i = 0; i < AreaList->Count() && s.Status == stOk; ++i)
      static_cast<TAreaRec*>(AreaList->At(i))->StoreRec(s);
    s.Write(frame.data(), static_cast<uint32_t>(frame.size()));
    const std::string stamp = EncodeSourceStamp(Source);
    s.Write(stamp.data(), static_cast<uint32_t>(stamp.size()));
    ok = s.Status == stOk;
  }
  ok = ok && AppendSeal(temp);
  // The new file is whole on disk before its name takes the old one's place,
  // and the name is on disk before the run goes on.
  ok = ok && platform::SyncFile(DosEnv(), temp) == platform::kDosOk;
  if (ok && RenameOver(temp, name)) {
    if (DosEnv()->SyncDir(platform::FolderOf(name)) == platform::kDosOk) return;
  } else {
    EraseFile(temp);
  }
  ReportFileError(1515, name, platform::kDosWriteFault);
}
