// The program's screens as they are described, kept here for the in-process and the
// end-to-end tests alike. Rows are written without their trailing blanks.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace golden {

// The main menu at the first start, while the bar stands on item 0.
inline constexpr std::string_view kMainMenu = R"(
   ORBEL-3D      Version 1.0

   ╔════════════════════════════════════════════════════════════════════════╗
   ║                                                                        ║
   ║   Gewünschten Menüpunkt selektieren und <Return> drücken!              ║
   ║                                                                        ║
   ║                                                                        ║
   ║   <H>ilfe.......Informationen zu diesem Programm                       ║
   ║                                                                        ║
   ║   <T>iefe.......Tiefenbild aussuchen (TIEFE.PCX)                       ║
   ║                                                                        ║
   ║   <M>uster......Muster aussuchen (MUSTER.PCX)                          ║
   ║                                                                        ║
   ║   <B>erechnen...Orbel-3D Bild Berechnung starten                       ║
   ║                                                                        ║
   ║   <S>peichern...Ausgabemedium bestimmen (Monitor)                      ║
   ║                                                                        ║
   ║   <I>nvers......Höhen- und Tiefendarstellung ist normal                ║
   ║                                                                        ║
   ║   <Q>uit........Programmabbruch                                        ║
   ║                                                                        ║
   ╚════════════════════════════════════════════════════════════════════════╝



)";

// Its attributes, one character a cell: '#' 112, '.' 7.
inline constexpr std::string_view kMainMenuAttrs = R"(
################################################################################
................................................................................
................................................................................
................................................................................
................................................................................
................................................................................
................................................................................
......####################################################################......
................................................................................
................................................................................
................................................................................
................................................................................
................................................................................
................................................................................
................................................................................
................................................................................
................................................................................
................................................................................
................................................................................
................................................................................
................................................................................
................................................................................
................................................................................
................................................................................
################################################################################)";

// The same with a console whose normal attribute is not 7 ('n'): the cleared cells take
// it, the frame and the texts keep 7, the bars 112.
inline constexpr std::string_view kMainMenuOtherNormalAttrs = R"(
################################################################################
nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn
nnn..........................................................................nnn
nnn.nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn.nnn
nnn.nn........................................................nnnnnnnnnnnnnn.nnn
nnn.nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn.nnn
nnn.nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn.nnn
nnn.nn####################################################################nn.nnn
nnn.nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn.nnn
nnn.nn...............................................nnnnnnnnnnnnnnnnnnnnnnn.nnn
nnn.nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn.nnn
nnn.nn............................................nnnnnnnnnnnnnnnnnnnnnnnnnn.nnn
nnn.nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn.nnn
nnn.nn...............................................nnnnnnnnnnnnnnnnnnnnnnn.nnn
nnn.nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn.nnn
nnn.nn................................................nnnnnnnnnnnnnnnnnnnnnn.nnn
nnn.nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn.nnn
nnn.nn......................................................nnnnnnnnnnnnnnnn.nnn
nnn.nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn.nnn
nnn.nn..............................nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn.nnn
nnn.nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn.nnn
nnn..........................................................................nnn
nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn
nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn
################################################################################)";

// The help screen; rows 1 and 25 are in 112, all the rest in the normal attribute.
inline constexpr std::string_view kHelp = R"(
   ORBEL-3D      Version 1.0

  Das Programm ORBEL-3D erzeugt Autostereogramme. Hierzu werden zwei
  Eingabebilder im PCX-Format benötigt:

  1. Ein Muster, das für das vordergründige Erscheinungsbild des
     Autostereogramms sorgt. Diese Datei sollte im Verzeichnis MUSTER liegen.

  2. Ein Bild, das die im Autostereogramm versteckte Tiefeninformation enthält.
     Die Graustufe jedes Pixels entspricht seiner späteren Tiefe (je dunkler,
     desto tiefer). Diese Tiefenbilddatei sollte im Verzeichnis TIEFE liegen.

  Es empfiehlt sich, zunächst Autostereogramme mit den mitgelieferten
  Beispieldateien (z.B. MUSTER.PCX und TIEFE.PCX) zu erzeugen. Eigene
  Bilder können Sie mit jedem Zeichenprogramm malen, das im
  PCX-Format abspeichern kann.

  Das erzeugte Bild kann wahlweise auf dem Monitor ausgegeben werden oder
  als PCX-Datei im Verzeichnis ORBEL abgespeichert werden.

  Durch die Cursortasten oder durch Eingabe des Kennbuchstabens in der
  Klammer können Sie einen Menüpunkt selektieren. Mit der Returntaste
  wird der entsprechende  Menüpunkt ausgeführt.

   Zurück ins Hauptmenü mit <Esc>)";

// Pads a row to a width in characters (UTF-8).
inline std::string PadRow(std::string_view utf8, std::size_t width = 80) {
  // Counts characters, not bytes, because a character fills one cell of the screen whatever its
  // length in UTF-8. A side row of the menu's frame has 77 characters but 81 bytes, as each "║"
  // takes three. By its bytes it would seem full and end three cells short.
  std::size_t chars = 0;
  // Adds 1 for a byte that starts a character and 0 for a continuation byte, whose top two bits
  // are 10. "ö" is C3 B6: C3 counts, B6 does not, which makes one character. This relies on valid
  // UTF-8.
  for (const char c : utf8) chars += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  std::string out(utf8);
  // The test guards the subtraction: both values are unsigned, so a row of 82 characters would
  // give a huge number instead of -2. A row of the full width or more stays as it is and is never
  // cut. The title row has 28 characters and gets 52 blanks.
  if (chars < width) out.append(width - chars, ' ');
  return out;
}

// Splits a picture into its rows, each padded to 80 characters (the first line break is
// skipped).
inline std::vector<std::string> Rows(std::string_view picture) {
  // The pictures are raw strings whose text begins on the line after the opening bracket, so they
  // start with a line break that belongs to no row. One break is taken off and no more, since
  // further ones are real blank rows at the top of the screen. The test for empty comes first
  // because front() needs at least one character.
  if (!picture.empty() && picture.front() == '\n') picture.remove_prefix(1);
  std::vector<std::string> rows;
  // Ends as soon as nothing is left, so a line break at the very end adds no further row: the
  // German main menu closes with one after its row 25 and still gives 25 rows. An empty picture
  // gives no rows at all.
  while (!picture.empty()) {
    // Gives npos for a last row without a line break, as in the pictures whose closing bracket
    // follows the text directly.
    const std::size_t end = picture.find('\n');
    // With npos as the length, substr takes all that is left, so the last row needs no case of its
    // own. An empty row comes out as 80 blanks. PadRow returns a string with its own copy of the
    // text, so the rows do not depend on the picture afterwards.
    rows.push_back(PadRow(picture.substr(0, end)));
    // Has to come before the step below: npos + 1 wraps round to 0, nothing would be removed, and
    // the loop would add the last row without end.
    if (end == std::string_view::npos) break;
    // The + 1 takes the line break along with the row. In "ab\ncd" the break is at 2, so three
    // characters go and "cd" is left. If the break stayed, the next search would find it at 0
    // again and again.
    picture.remove_prefix(end + 1);
  }
  // Holds as many rows as the picture has, not always 25, so a caller that compares with a whole
  // screen has to add the blank rows below a shorter picture.
  return rows;
}

}  // namespace golden
