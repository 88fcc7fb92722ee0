#pragma once
// Presets of a plug-in slot's parameters, and switching a slot off. A preset is a small file of
// script lines in fxpresets of the user's settings folder, named after the plug-in and the
// preset, one line a parameter:
//   setRel EffectVST,%VSTNB%.<two-digit parameter> <value> %PLAYER%   (CR LF)
// Presets are shared between users, so a preset is read as data: only lines of exactly that
// form are applied (straight to the plug-in's parameter), anything else is skipped and logged.
// Slots are 0-3 (engine effect ids 100-103); deck -1 is the master chain.
// User-interface thread only.
#include <QString>

namespace turnova {

// An empty name asks the user for one; no answer writes nothing. A failed write throws
// std::runtime_error naming the file, and leaves an existing preset as it was.
void SaveVSTPreset(int deck, int slot, const QString& presetName);
// A missing or unreadable preset throws std::runtime_error naming the file.
void LoadVSTPreset(int deck, int slot, const QString& presetName);
// Switches an active slot off and lets 50 ms of frames run for the plug-in to fall silent.
void disableVSTEffect(int deck, int slot);

// The preset file of a plug-in and a preset name: separators, "..", control characters and
// characters no file name should hold are taken out of both, so the file stays in fxpresets.
QString vstPresetPath(const QString& pluginName, const QString& presetName);

}  // namespace turnova
