/*
 * Lets the user pick the depth image or the pattern in one shared dialog. The two public functions
 * differ only in the prompt, the start directory and the pair of settings they pass by reference,
 * so the dialog writes straight into program.settings. Both fields change together or not at all:
 * a cancelled choice puts the old pair back.
 */
#include "shell/file_choice.h"

#include "platform/i18n.h"
#include "platform/screen.h"
#include "textui/file_selector.h"

namespace shell {

namespace {

constexpr std::uint8_t kAttrText = 7;

// Both choices are one dialog: its prompt, start directory and the two fields it sets.
void ChooseInputFile(Program& program, const PString& prompt, const PString& startDirectory,
                     PString& nameField, PString& pathField) {
  platform::Console& console = program.machine.console;
  console.TextAttr = console.NormAttr();
  console.ClrScr();
  program.text.WriteAt(17, 15, prompt, kAttrText);
  program.text.WriteAt(32, 17, platform::Tr("   <Esc> = Abbruch"_cp), kAttrText);
  program.text.WriteAt(25, 19, platform::Tr("<A>..<Z> = Wechsel des Laufwerks"_cp), kAttrText);

  const PString savedName = nameField;
  const PString savedPath = pathField;
  pathField = textui::SelectFile(program.text, "*.PCX"_cp, startDirectory, nameField);
  // An empty path means no choice, and kEsc passes that on to the caller. LastKey must not be kEsc
  // already on entry, or a good choice would be undone as well.
  if (pathField.empty()) program.LastKey = platform::key::kEsc;
  if (program.LastKey == platform::key::kEsc) {
    nameField = savedName;
    pathField = savedPath;
  }
}

}  // namespace

void ChooseDepthFile(Program& program) {
  ChooseInputFile(program, platform::Tr("Bitte Tiefendatei auswählen und <Return> drücken!"_cp),
                  "\\TIEFE"_cp, program.settings.DepthName, program.settings.DepthPath);
}

void ChoosePatternFile(Program& program) {
  ChooseInputFile(program, platform::Tr("Bitte Musterdatei auswählen und <Return> drücken!"_cp),
                  "\\MUSTER"_cp, program.settings.PatternName, program.settings.PatternPath);
}

}  // namespace shell
