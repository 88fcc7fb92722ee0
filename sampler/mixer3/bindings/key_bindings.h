#pragma once
// The keyboard bindings and the command words: key presses and releases of every window pass
// the layout table and reach the first binding with that key and modifiers; a binding runs a
// command word (value id 79, "keyboard") or presses a skin button of its value id. Menus,
// scripts, skin actions and controllers run single command words through Keyb_RunCommand.
// Key codes are the virtual-key numbers the binding files use (platform/window/virtual_keys.h
// turns Qt's keys into them). User-interface thread only.
#include <QString>

#include <array>
#include <cstdint>
#include <vector>

namespace turnova {

struct KeyBinding {
  int keyCode = 0;  // 0 to 255 after the layout's remap
  bool ctrl = false;
  bool alt = false;
  bool shift = false;
  int valueId = 79;      // 79: a command word; any other: that skin button
  QString commandText;   // "word parameter" (a word alone ends in the blank), or the specifier
  int player = -1;       // -1 the active deck; a sampler slot for the value ids 114 and 115
  // Working state, never stored.
  float cutActive = 0;    // 1 while a ud_volume_cut press is in force
  float savedVolume = 0;  // the level that press found
  bool held = false;      // a key press fired the binding and its release is still due
};

// Numbered from 1; entry 0 holds no binding.
inline std::vector<KeyBinding> keyBindings{KeyBinding{}};
inline int keyBindingCount() { return static_cast<int>(keyBindings.size()) - 1; }
void clearKeyBindings();
// Physical key code -> the code it is treated as.
extern std::array<std::int16_t, 256> keyLayoutMap;
// Keys down (after the remap), against the keyboard's auto-repeat.
extern std::array<bool, 256> keyHeld;
inline QString keybPreset;
inline QString keybLayout;

// shift: 1 Shift, 2 Ctrl, 4 Alt.
void KeyDown(int keyCode, int shift);
// shift is the state after the release.
void KeyUp(int keyCode, int shift);
// The program lost the keyboard: no key counts as down any more.
void keyboardFocusLost();

// Runs one binding as a press or a release; every failure is reported inside.
void Keyb_HandleCommand(KeyBinding& binding, bool release);
// Runs one command word for the player as a press (release 0) or a release (non-zero).
void Keyb_RunCommand(int player, const QString& command, const QString& parameter, int release);

// Adds a binding or replaces the command of the one with the same key and modifiers.
void Keyb_SetBinding(int keyCode, bool ctrl, bool alt, bool shift, const QString& command,
                     const QString& parameter, int player, int valueId);
// Writes <preset>.keyb and keyb_<preset>.xml into the settings folder, each through a
// temporary file renamed over the old one; false (and *error) when a write failed.
bool Keyb_SaveKeybMap(const QString& name, QString* error = nullptr);
// Replaces the table by <preset>.keyb of the settings folder, when that file exists.
void Keyb_LoadKeybMap(const QString& name);
// The bindings as edited since the preset was last loaded or saved, kept in the user's settings
// folder so that an edit outlives the run: written at each edit, loaded over the preset at
// start, forgotten when a preset is loaded or saved.
bool Keyb_SaveEditedBindings();
void Keyb_ForgetEditedBindings();
bool Keyb_HasEditedBindings();
// True when there were edits to load.
bool Keyb_LoadEditedBindings();
// Loads <layout>.keymap of the program's settings folder into keyLayoutMap.
void Keyb_LoadKeybLayout(const QString& name);
QString Keyb_GetKeyName(int keyCode);
int Keyb_GetKeyCode(const QString& name);
// Lights or darkens the keyboard's Scroll Lock indicator, where the platform lets us.
void Keyb_SetScrollLockLed(bool on);

// The written forms, for the save and its checks.
QByteArray keybPresetText();
QByteArray keybDescriptionText();

}  // namespace turnova
