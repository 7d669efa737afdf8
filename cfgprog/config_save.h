// Writing the configuration program's changes back through the configuration
// object, and forgetting them.
#pragma once

#include <cstdint>
#include <functional>

class TCfgBase;
class TCollection;

// Whether the link or the area list holds changes not yet written.
bool ConfigChanged(TCfgBase& Cfg);

enum class TSaveResult { Saved, Busy, Failed };

// Writes the changed link and area lists, text and compiled forms, while
// holding the busy lock, so that a tosser never starts on files half written.
// Busy: another program holds the lock, and nothing was written.
TSaveResult SaveConfiguration(TCfgBase& Cfg);

// Marks nothing as changed, so that closing writes nothing.
void DiscardChanges(TCfgBase& Cfg);

// Takes the item at Index out of List and releases it.
void FreeItemAt(TCollection& List, int32_t Index);

class QWidget;

// SaveConfiguration of ActiveCfg, telling the user on Form when nothing
// could be written; true when saved.
bool SaveWithMessage(QWidget* Form);

// Writes plxgroup.ini under the busy lock; false when another program holds it.
bool SaveGroups(TCfgBase& Cfg);

// Runs Write (which writes files of the configuration) while holding the busy
// lock. Failed: Write reported an error.
TSaveResult WriteLocked(TCfgBase& Cfg, const std::function<void()>& Write);
// WriteLocked on ActiveCfg, telling the user on Form when nothing or not all
// could be written; true when written.
bool WriteWithMessage(QWidget* Form, const std::function<void()>& Write);
