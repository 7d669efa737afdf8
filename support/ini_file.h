// An ini file held in memory, and the parameter list of a program.
//
// TIniData reads [SECTION] and KEY=value lines once, answers lookups without regard
// to case and, when something was changed, writes the whole file anew when it is
// destroyed (comments and layout of the file as read are not kept).
//
// TParamList holds the command-line parameters and the lines of a configuration
// file (with INCLUDE) in one sorted list, and answers "key=value", "key:value",
// "key value", "/key", "-key" forms by name.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "support/collections.h"

struct TIniItem {
  std::string Key;    // up to 255 characters
  std::string Value;  // up to 255 characters
};

// The entries (TIniItem*) of one section in file order.
class TIniSection : public TCollection {
 public:
  explicit TIniSection(std::string_view AName);
  ~TIniSection() override;

  void FreeItem(void* Item) override;
  TIniItem* ItemAt(int32_t Index) const { return static_cast<TIniItem*>(At(Index)); }

  std::string Name;
};

// The sections (TIniSection*) of an ini file in file order.
class TIniData : public TCollection {
 public:
  // Reads FileName; a file that is missing or cannot be read gives an empty object.
  explicit TIniData(std::string_view FileName);
  // The same object without reading anything: the file is written when something
  // is written into it.
  static std::unique_ptr<TIniData> InitEmpty(std::string_view FileName);
  // Save, then releases every section and entry.
  ~TIniData() override;

  void FreeItem(void* Item) override;

  // Removes the first matching entry.
  virtual void DeleteKey(std::string_view Section, std::string_view Key);
  // Removes the first matching section with its entries.
  virtual void DeleteSection(std::string_view Section);
  // The value of the first matching entry, else Default.
  virtual std::string ReadString(std::string_view Section, std::string_view Key,
                                 std::string_view Default);
  // The first character of the value, Default when it is empty or missing.
  virtual char ReadChar(std::string_view Section, std::string_view Key, char Default);
  // The value as a number ("12", "$10", "0x10"), Default when missing or not a number.
  virtual int32_t ReadInteger(std::string_view Section, std::string_view Key, int32_t Default);
  // Sets the value of the first matching entry, adding section and entry as needed;
  // an equal value changes nothing.
  virtual void WriteString(std::string_view Section, std::string_view Key, std::string_view Value);
  virtual void WriteChar(std::string_view Section, std::string_view Key, char C);
  virtual void WriteInteger(std::string_view Section, std::string_view Key, int32_t N);
  virtual bool SectionExists(std::string_view Section);
  // The name of the I-th section (from 1) as read; empty when out of range.
  virtual void SectionName(int32_t I, std::string& Name);
  // The value of the N-th entry (from 1) with that key; false and empty when fewer.
  virtual bool ReadValueN(std::string_view Section, std::string_view Key, int32_t N,
                          std::string& Value);
  // Appends an entry even when the key exists (for repeated keys).
  virtual void AddValue(std::string_view Section, std::string_view Key, std::string_view Value);

  // Writes the file when Modified is set: a new file beside it, renamed over the
  // old one, so a failed write leaves the old file whole. A failure is reported
  // through MsgOut and answered with false; Modified then stays set.
  bool Save();

  TIniSection* SectionAt(int32_t Index) const { return static_cast<TIniSection*>(At(Index)); }

  std::string FileName;
  bool Modified = false;
  TIniSection* LastSection = nullptr;  // the section of the last successful lookup

 private:
  // The first section of each name, upper-cased.
  std::unordered_map<std::string, TIniSection*> FirstByName;

 private:
  struct EmptyTag {};
  TIniData(std::string_view FileName, EmptyTag);
  void ReadFile();
  static std::string NameKey(std::string_view Name);
  void AddSection(TIniSection* Section);
  TIniSection* FindSection(std::string_view Section);
  TIniSection* FindOrAddSection(std::string_view Section);
  TIniItem* FindKey(std::string_view Section, std::string_view Key);
};

// The command-line parameters and the lines of a configuration file, in the byte
// order of their texts, each text once.
class TParamList {
 public:
  // The process's command-line parameters and the lines of ConfigFile.
  explicit TParamList(std::string_view ConfigFile);
  // The given parameters in place of the process's, and the lines of ConfigFile.
  TParamList(std::string_view ConfigFile, const std::vector<std::string>& Params);
  virtual ~TParamList();
  TParamList(const TParamList&) = delete;
  TParamList& operator=(const TParamList&) = delete;

  // Looks Name up in any case; true when a line names it. Value receives its value
  // (empty when none), cut to MaxLen characters.
  bool GetParam(std::string_view Name, std::string& Value, size_t MaxLen = 255) const;

  TStringCollection List{50, 50};

 private:
  void ReadLines(const std::string& File, std::string_view ConfigFile, bool Top);
};
