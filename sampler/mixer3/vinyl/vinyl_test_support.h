#pragma once
// Shared set-up of the vinyl tests: the deck fixture with every vinyl and code-table record
// fresh, a scripted prompter, and table files written by python3's struct module.
#include <QProcess>

#include "decks/asio_setup.h"
#include "decks/deck_test_support.h"
#include "platform/forms/prompter.h"
#include "tests/support/neighbour_calls.h"
#include "vinyl/code_tables.h"
#include "vinyl/vinyl_control.h"

namespace turnova::testing {

class VinylTest : public DeckTest {
 protected:
  void SetUp() override {
    DeckTest::SetUp();
    vinylKind.fill(0);
    vinylInput.fill(0);
    superRelativeUntil.fill(0.0);
    codeTableLoaded.fill(false);
    loadingProgress = 0.0f;
    debugMode = false;
    asioOpen = true;
    neighbourCalls().clear();
    setCodeTableFrame(&VinylTest::countFrame);
    frames = 0;
  }
  void TearDown() override {
    setCodeTableFrame(nullptr);
    DeckTest::TearDown();
  }

  // Writes programFolder/name from a python3 expression that yields its bytes (struct imported).
  void writeWithPython(const QString& name, const QString& bytesExpression) {
    const QString path = programFolder + u'/' + name;
    const QString script = QStringLiteral("import struct,sys\nopen(sys.argv[1],'wb').write(%1)\n").arg(bytesExpression);
    QProcess python;
    python.start(QStringLiteral("python3"), {QStringLiteral("-c"), script, path});
    ASSERT_TRUE(python.waitForFinished(30000)) << "python3 did not finish";
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
  }
  // A table file: the header's four fields, then entries i = 0 .. entries - 1 packed by entryFormat
  // from the expression entryValues (a tuple in i).
  void writeTable(const QString& name, quint32 mark1, quint32 mark2, quint32 kind, quint64 count, int entries,
                  const QString& entryFormat, const QString& entryValues) {
    writeWithPython(name, QStringLiteral("struct.pack('<4I',%1,%2,%3,%4)+b''.join(struct.pack('<%5',*(%6)) for i in "
                                         "range(%7))")
                              .arg(mark1)
                              .arg(mark2)
                              .arg(kind)
                              .arg(count)
                              .arg(entryFormat, entryValues)
                              .arg(entries));
  }
  void writeFinalScratchTable(int count, int entries) {
    writeTable(QStringLiteral("finalscratch_binary.dat"), 123, 456, 0, static_cast<quint64>(count), entries,
               QStringLiteral("HHI"), QStringLiteral("(i % 65536, (i * 7) % 65536, i * 10)"));
  }

  QStringList questions() const {
    QStringList out;
    for (const auto& a : prompts.asked()) out << QString::fromStdString(a.caption + ": " + a.text);
    return out;
  }

  static void countFrame() { ++frames; }
  static inline int frames = 0;

  tnv::platform::ScriptedPrompter prompts;
  tnv::platform::ScopedPrompter scopedPrompts{prompts};
};

}  // namespace turnova::testing
