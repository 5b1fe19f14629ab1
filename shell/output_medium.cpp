/*
 * Asks whether the picture goes to the monitor or into a PCX file, and for a file also its name.
 * ChooseOutputMedium saves three settings, lets ChooseMedium and, for a file, EnterFileName change
 * them in place, and restores them if either ended with Esc. program.LastKey carries that outcome
 * from step to step, so a helper that reads keys for another purpose has to leave it alone, as
 * ConfirmOverwrite does.
 */
#include "shell/output_medium.h"

#include <cstdint>
#include <string_view>

#include "engine/pcx_writer.h"
#include "platform/files.h"
#include "platform/i18n.h"
#include "shell/title_bar.h"
#include "textui/line_editor.h"

namespace shell {

namespace {

namespace key = platform::key;

constexpr int kBarColumn = 7;
constexpr int kBarWidth = 68;
// The items stand two rows apart: medium 0 in row 15, medium 1 in row 17. PaintChoiceBar computes
// the row from OutputMedium, so the texts that ChooseOutputMedium writes have to stay in these
// rows.
constexpr int kFirstItemRow = 15;
constexpr std::uint8_t kNormal = 7;
constexpr std::uint8_t kHighlight = 112;

constexpr PString kFileItem = platform::TrNoop("<D>atei..........als PCX-Datei speichern"_cp);
constexpr PString kMonitorItem =
    platform::TrNoop("<M>onitor........Bildausgabe auf dem Monitor"_cp);
constexpr PString kStatusRow = platform::TrNoop(
    "   Zurück ins Hauptmenü mit <Esc>                                               "_cp);
static_assert(kStatusRow.size() == 80);
constexpr PString kNamePrompt = platform::TrNoop("Ausgabefile auswählen:"_cp);
constexpr PString kOverwriteQuestion =
    platform::TrNoop("vorhandene Datei überschreiben? <Return>=ja, <Esc>=nein"_cp);
constexpr PString kInvalidName =
    platform::TrNoop("dieser Dateiname ist ungültig, bitte ändern!"_cp);

// A name goes into "ORBEL\" + name + ".PCX" only if it is a plain DOS base name: no
// separator, dot, drive, blank, wildcard or control character can slip out of ORBEL.
bool IsValidOutputName(const PString& name) {
  if (name.empty() || name.size() > 8) return false;
  constexpr std::string_view kSpecial = "!#$%&'()-@^_`{}~";
  for (std::size_t i = 0; i < name.size(); ++i) {
    const std::uint8_t c = name.Byte(i);
    // c is unsigned, so the upper half of the code page, umlauts included, passes as >= 128.
    // BILD_1 is accepted; A.B fails at the dot.
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c >= 128 || kSpecial.find(static_cast<char>(c)) != std::string_view::npos;
    if (!ok) return false;
  }
  return true;
}

void PaintChoiceBar(Program& program, std::uint8_t attribute) {
  program.text.PaintBar(kBarColumn, kFirstItemRow + 2 * program.settings.OutputMedium, kBarWidth,
                        attribute);
}

// The medium choice; returns with LastKey 13 or 27.
void ChooseMedium(Program& program) {
  Settings& s = program.settings;
  PaintChoiceBar(program, kHighlight);
  for (;;) {
    program.LastKey = program.machine.keyboard.ReadKey();
    PaintChoiceBar(program, kNormal);
    // Delays the return until the bar is painted again, so the chosen item stays marked while the
    // file name is asked for. Only Return and Esc as plain codes set it, never a scan code.
    bool done = false;
    if (program.LastKey == key::kExtended) {
      program.LastKey = program.machine.keyboard.ReadKey();
      switch (program.LastKey) {
        case key::kHome:
          s.OutputMedium = kMediumFile;
          break;
        case key::kEnd:
          s.OutputMedium = kMediumMonitor;
          break;
        case key::kUp:
        case key::kDown:
          // With two items, up and down are the same step: (0 + 1) % 2 = 1 and (1 + 1) % 2 = 0.
          s.OutputMedium = static_cast<std::int16_t>((s.OutputMedium + 1) % 2);
          break;
        default:
          break;
      }
    } else {
      switch (platform::UpCase(program.LastKey)) {
        case 'D':
          s.OutputMedium = kMediumFile;
          break;
        case 'M':
          s.OutputMedium = kMediumMonitor;
          break;
        case key::kReturn:
        case key::kEsc:
          done = true;
          break;
        default:
          break;
      }
    }
    PaintChoiceBar(program, kHighlight);
    if (done) return;
  }
}

// The overwrite question; true for Return, false for Esc. Its keys do not go to LastKey.
bool ConfirmOverwrite(Program& program) {
  program.text.WriteAt(12, 11, platform::Tr(kOverwriteQuestion), kNormal);
  std::uint8_t k = 0;
  for (;;) {
    k = program.machine.keyboard.ReadKey();
    // The scan code of an extended key is no answer.
    if (k == key::kExtended) {
      program.machine.keyboard.ReadKey();
      continue;
    }
    if (k == key::kReturn || k == key::kEsc) break;
  }
  // Blanks columns 10 to 71, inside the frame, so the question is gone before a name is edited
  // again.
  program.text.FillRow(10, 11, 62, ' ', kNormal);
  return k == key::kReturn;
}

// Asks for the file name until the file exists and may be overwritten, or has been
// created; leaves LastKey 13 on success and 27 on Esc.
void EnterFileName(Program& program) {
  Settings& s = program.settings;
  platform::FileSystem& files = program.machine.files;
  for (;;) {
    program.text.DrawFrame(7, 7, 74, 13, kNormal, textui::FrameDouble);
    program.text.WriteAt(23, 9, platform::Tr(kNamePrompt), kNormal);
    program.text.WriteAt(54, 9, ".PCX"_cp, kNormal);
    // The field takes 8 characters, columns 46 to 53, right up to the ".PCX" in column 54;
    // IsValidOutputName has the same limit.
    program.LastKey = textui::EditLine(program.text, 46, 9, 8, s.OutputName);
    s.OutputName = textui::UpperCaseString(s.OutputName);
    if (program.LastKey == key::kEsc) return;

    if (IsValidOutputName(s.OutputName)) {
      const PString path = engine::PcxOutputPath(s);
      platform::FileHandle file = platform::kNoFile;
      // Opening for reading and writing finds out whether the file exists without emptying it.
      // kCreate is tried only after that has failed, and the new file stays in place under the
      // chosen name. If both fail, the name is reported as invalid and asked for again.
      if (files.Open(path, platform::OpenMode::kReadWrite, file) == platform::dos::kOk) {
        files.Close(file);
        if (ConfirmOverwrite(program)) return;
        // A refusal is not a cancel: the loop asks for a name again, and the settings are not
        // rolled back.
        continue;
      }
      if (files.Open(path, platform::OpenMode::kCreate, file) == platform::dos::kOk) {
        files.Close(file);
        return;
      }
    }
    program.text.WriteAt(19, 11, platform::Tr(kInvalidName), kNormal);
  }
}

}  // namespace

void ChooseOutputMedium(Program& program) {
  Settings& s = program.settings;
  program.machine.console.TextAttr = program.machine.console.NormAttr();
  program.machine.console.ClrScr();
  const std::int16_t savedMedium = s.OutputMedium;
  const PString savedText = s.OutputMediumText;
  const PString savedName = s.OutputName;
  s.OutputMedium = kMediumFile;

  program.text.WriteAt(1, 1, TitleBar, kHighlight);
  program.text.WriteAt(8, 15, platform::Tr(kFileItem), kNormal);
  program.text.WriteAt(8, 17, platform::Tr(kMonitorItem), kNormal);
  program.text.WriteAt(1, 25, platform::Tr(kStatusRow), kHighlight);

  ChooseMedium(program);
  if (program.LastKey != key::kEsc) {
    if (s.OutputMedium == kMediumMonitor) {
      s.OutputMediumText = "Monitor"_cp;
    } else {
      EnterFileName(program);
      // Also runs after Esc in EnterFileName; the block below then puts the old text back.
      s.OutputMediumText = "File: "_cp + s.OutputName + ".PCX";
    }
  }

  if (program.LastKey == key::kEsc) {
    s.OutputMedium = savedMedium;
    s.OutputMediumText = savedText;
    s.OutputName = savedName;
  } else {
    // Reached for the monitor too. For a file, EnterFileName has by then either had the
    // overwriting confirmed or created the file itself.
    s.OverwriteConfirmed = true;
  }
}

}  // namespace shell
