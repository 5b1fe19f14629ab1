/*
 * Shows one fixed page of help and waits for Esc. The title and the bottom bar go straight to
 * fixed places on the screen, while the text runs through the console line by line, so its
 * position depends on the cursor and on the number of lines before it. The main menu redraws
 * itself afterwards, so nothing is restored here.
 */
#include "shell/help.h"

#include <array>

#include "platform/i18n.h"
#include "shell/title_bar.h"

namespace shell {

namespace {

constexpr std::uint8_t kBarAttr = 112;

// Rows 3 to 23; an empty line is a blank row. None is longer than 79 characters, so the
// console never wraps one.
constexpr std::array<PString, 21> kHelpLines = {
    platform::TrNoop("  Das Programm ORBEL-3D erzeugt Autostereogramme. Hierzu werden zwei"_cp),
    platform::TrNoop("  Eingabebilder im PCX-Format benötigt:"_cp),
    ""_cp,
    platform::TrNoop("  1. Ein Muster, das für das vordergründige Erscheinungsbild des"_cp),
    platform::TrNoop(
        "     Autostereogramms sorgt. Diese Datei sollte im Verzeichnis MUSTER liegen."_cp),
    ""_cp,
    platform::TrNoop(
        "  2. Ein Bild, das die im Autostereogramm versteckte Tiefeninformation enthält."_cp),
    platform::TrNoop(
        "     Die Graustufe jedes Pixels entspricht seiner späteren Tiefe (je dunkler,"_cp),
    platform::TrNoop(
        "     desto tiefer). Diese Tiefenbilddatei sollte im Verzeichnis TIEFE liegen."_cp),
    ""_cp,
    platform::TrNoop("  Es empfiehlt sich, zunächst Autostereogramme mit den mitgelieferten"_cp),
    platform::TrNoop("  Beispieldateien (z.B. MUSTER.PCX und TIEFE.PCX) zu erzeugen. Eigene"_cp),
    platform::TrNoop("  Bilder können Sie mit jedem Zeichenprogramm malen, das im"_cp),
    platform::TrNoop("  PCX-Format abspeichern kann."_cp),
    ""_cp,
    platform::TrNoop(
        "  Das erzeugte Bild kann wahlweise auf dem Monitor ausgegeben werden oder"_cp),
    platform::TrNoop("  als PCX-Datei im Verzeichnis ORBEL abgespeichert werden."_cp),
    ""_cp,
    platform::TrNoop("  Durch die Cursortasten oder durch Eingabe des Kennbuchstabens in der"_cp),
    platform::TrNoop("  Klammer können Sie einen Menüpunkt selektieren. Mit der Returntaste"_cp),
    platform::TrNoop("  wird der entsprechende  Menüpunkt ausgeführt."_cp),
};

// Evaluated at compile time; a line of kColumns characters already fails. A line that wrapped
// would take an extra row and push all later ones down. Only the strings as written above are
// checked, so their translations have to keep to the same limit.
constexpr bool NoLineWraps() {
  for (const PString& line : kHelpLines) {
    if (line.size() >= platform::kColumns) return false;
  }
  return true;
}
static_assert(NoLineWraps());

}  // namespace

void ShowHelp(Program& program) {
  platform::Console& console = program.machine.console;
  textui::TextScreen& text = program.text;

  console.TextAttr = console.NormAttr();
  console.ClrScr();
  // Straight into the screen: the console cursor stays in the top left corner.
  text.WriteAt(1, 1, TitleBar, kBarAttr);
  // ClrScr leaves the cursor in row 1, and two empty lines bring it to row 3. The 21 lines then
  // fill rows 3 to 23 and leave the cursor in row 24, above the bar.
  console.WriteLn();
  console.WriteLn();
  for (const PString& line : kHelpLines) console.WriteLn(platform::Tr(line));
  text.FillRow(1, 25, platform::kColumns, ' ', kBarAttr);
  text.WriteAt(1, 25, platform::Tr("   Zurück ins Hauptmenü mit <Esc>"_cp), kBarAttr);

  // Every code counts, the zero of an extended key and its scan code as well.
  do {
    program.LastKey = program.machine.keyboard.ReadKey();
  } while (program.LastKey != platform::key::kEsc);
}

}  // namespace shell
