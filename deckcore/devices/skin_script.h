#pragma once
// The line scripts of skins and controller devices. A script runs for a player as a key press
// or a key release: conditions on values, a key-down and a key-up section, waits in
// milliseconds or beats, skin variables, and triggers that run a script when a watched value
// changes. A script acts only through its owner, the control-surface interface.
//
// Command lines (stored lower-cased; arguments split at blanks, double-quoted parts whole):
//   nop | keydown: | keyup:
//   setrel word[,specifier] expression [player]     setabs ... (the same, absolute)
//   click | clickdown | clickup word[,specifier] [player]
//   setdefault word[,specifier] [player]
//   wait amount ms|nextbeat|nextmeasure|beats [player]
//   stopscript name [player]          executescript name [player]
//   setvar name value                 setvar2 name word[,specifier] [player] [value|valuerel|boolean|text]
//   setpersistent name [value]        removetrigger name
//   addtrigger name count bool|string|value word[,specifier[,player]] script words...
// A line may begin with conditions: "if c", "ifnot c", chained.
// "status word[,specifier[,player]] [player] [valuerel]" is the status definition, not a command.
//
// Expressions: evaluate() splits at "*" first, then "/", "+" and "-", so "*" binds loosest and
// "-" tightest: 1+2*3 is 9 and 6/2-1 is 6. Scripts written for this language rely on that
// order, so it stays; write one operator a line where it matters.
//
// Threads: the thread that owns the skin only.
#include <array>
#include <memory>
#include <string>
#include <vector>

namespace deckcore {

class SkinInterface;

// One player's run state of a script.
struct ScriptSlot {
  int runCount = 0;
  int resumeLine = 0;
  double wakeTime = 0;  // 0: no wait pending
  bool release = false;
  bool singleShot = false;
  double value = 0;
  int sectionState = -1;  // -1 none, 0 key-down section, 1 key-up section
  int player = 0;
  bool stopRequest = false;
};

class SkinScript {
 public:
  // name := the text; a text beginning with "script:" gives the lines after it.
  SkinScript(SkinInterface* owner, const std::string& text);
  virtual ~SkinScript() = default;
  // A script read from a file (a missing file gives no lines).
  static std::unique_ptr<SkinScript> fromFile(const std::string& name, SkinInterface* owner, const std::string& path);

  // Adds the lines of a text: split at line feeds, or, without any, at the two characters
  // backslash and n outside double-quoted parts.
  void setText(const std::string& text);
  void addLine(const std::string& line);

  // Runs the lines for a player (0..3): release 0 press, 1 release; singleShot starts in the
  // key-down section; resumeLine 0 for a fresh run, else the line a waiting run goes on at.
  void run(int release, int player, int singleShot, int resumeLine, double value);
  // Goes on with every player's run that waits and whose wake time has come.
  void resumeDue(double now);

  // The status definition for a player.
  bool getState(int player);
  double getValue(int player, bool relative);
  std::string getText(int player);

  // Replaces %player%, %value% and every %variable% pair in place.
  void substitute(int player, double value, std::string& line);
  static double evaluate(const std::string& text);
  // The owner's value id of a word, remembered for the last word.
  int valueIdOf(const std::string& word);

  SkinInterface* owner;
  std::vector<std::string> lines;
  std::vector<bool> placeholderFlags;
  std::vector<std::string> clickArgument;
  bool hasKeyUpSection = false;
  int keyUpMark = -1;
  bool hasKeyDownSection = false;
  int keyDownMark = -1;
  std::string lastWord;
  int lastId = 0;
  std::string path;
  std::string name;
  std::string statusLine;
  std::array<ScriptSlot, 4> slots;
  double totalRunTime = 0;
  int completedRuns = 0;

 private:
  enum class Step { Next, Jump, End };
  Step runLine(std::vector<std::string>& parts, int& i, int& section, int release, int player, double value,
               double t0, int lineIndex);
  bool condition(const std::string& text);
  // The value address of a status definition for a player; false when there is none.
  bool statusAddress(int player, int& valueId, std::string& specifier, int& valuePlayer, bool& relative);
};

}  // namespace deckcore
