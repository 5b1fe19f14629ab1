/*
 * Takes a run from the settings to a finished picture, in a PCX file or on the graphics screen.
 * Both targets share one loop that computes a row, stores or draws it and then looks for Esc. The
 * steps pass their data through the Engine: the headers fill the image facts and colour tables,
 * and each row is handed on in OutputLine. Checks and questions come first, so a run refused there
 * has created no output.
 */
#include "engine/generation.h"

#include "engine/input_check.h"
#include "engine/pcx_reader.h"
#include "engine/pcx_writer.h"
#include "engine/rendering.h"
#include "engine/rows.h"
#include "engine/synthesis.h"
#include "platform/i18n.h"
#include "platform/pstring.h"

namespace engine {

namespace {

using platform::operator""_cp;
using platform::PString;

constexpr std::uint8_t kAttr = 7;

// A line at the top left of the cleared screen, then one key.
void ShowMessage(Engine& e, const PString& message) {
  e.machine.console.ClrScr();
  e.machine.console.WriteLn(message);
  e.LastKey = e.machine.keyboard.ReadKey();
}

// True when the run may go on: the output file is absent, already confirmed, or the
// user answered Return.
bool MayWriteOutput(Engine& e) {
  const PString path = PcxOutputPath(e.settings);
  platform::FileHandle handle = platform::kNoFile;
  // A failure to open counts as no file in the way; if the path cannot be created either,
  // WritePcxHeader reports it later.
  if (e.machine.files.Open(path, platform::OpenMode::kReadWrite, handle) != 0) return true;
  e.machine.files.Close(handle);
  if (e.settings.OverwriteConfirmed) return true;

  e.text.DrawFrame(7, 7, 74, 13, kAttr, textui::FrameDouble);
  e.text.WriteAt(12, 9,
                 platform::Tr("vorhandene Datei %s.PCX überschreiben?"_cp, e.settings.OutputName),
                 kAttr);
  e.text.WriteAt(12, 11, platform::Tr("<Return>=ja, <Esc>=nein"_cp), kAttr);
  do {
    e.LastKey = e.machine.keyboard.ReadKey();
  } while (e.LastKey != platform::key::kReturn && e.LastKey != platform::key::kEsc);
  return e.LastKey == platform::key::kReturn;
}

// The output cannot be stored: nothing incomplete stays behind.
void GiveUpOutput(Engine& e, const PString& message) {
  CloseInputs(e);
  // Erases only what Create made, so a file that could not be replaced stays.
  e.PcxOutput.Discard();
  e.machine.files.GuardIncomplete({});
  e.settings.OverwriteConfirmed = false;
  ShowMessage(e, message);
}

}  // namespace

// ReadPcxHeader reports no failure, so CheckInputs has to accept both files first. They stay open
// at their first scanline until CloseInputs.
void ReadInputHeaders(Engine& e) {
  e.DepthFile.Assign(e.settings.DepthPath);
  ReadPcxHeader(e, true, e.DepthFile);
  e.PatternFile.Assign(e.settings.PatternPath);
  ReadPcxHeader(e, false, e.PatternFile);
}

void ComputeRow(Engine& e) {
  PrepareDepthRow(e);
  PreparePatternRow(e);
  SynthesizeRow(e);
}

void CloseInputs(Engine& e) {
  e.DepthFile.Close();
  e.PatternFile.Close();
}

void ShowProgressBox(Engine& e) {
  e.machine.console.ClrScr();
  e.text.DrawFrame(20, 10, 60, 18, kAttr, textui::FrameDouble);
  e.text.WriteAt(22, 12, platform::Tr("   ORBEL-3D erzeugt %s.PCX"_cp, e.settings.OutputName),
                 kAttr);
  // The seven blanks cover columns 22 to 28; WritePcxRow puts up to three digits at 25 to 27, so
  // the two positions belong together.
  e.text.WriteAt(22, 14, platform::Tr("       Prozent"_cp), kAttr);
  e.text.WriteAt(22, 16, platform::Tr("   Abbruch durch <Esc>"_cp), kAttr);
}

void GenerationRun(Engine& e) {
  Settings& s = e.settings;
  const bool fileMode = s.OutputMedium == kMediumFile;

  e.machine.console.ClrScr();
  for (const PString& path : {s.PatternPath, s.DepthPath}) {
    if (!platform::EntryExists(e.machine.files, path, platform::attr::kAnyFile)) {
      ShowMessage(e, platform::Tr("Datei %s kann nicht geöffnet werden!"_cp, path));
      return;
    }
  }
  if (fileMode && !MayWriteOutput(e)) return;

  // Nothing is opened for writing before both inputs are known to be usable.
  const PString refusal = CheckInputs(e, s.DepthPath, s.PatternPath, fileMode);
  // CheckInputs has closed what it opened, so returning here leaves no file open. A depth image
  // 3000 wide with a pattern of 800 is refused, as 3800 exceeds 3701.
  if (!refusal.empty()) {
    ShowMessage(e, refusal);
    return;
  }

  ReadInputHeaders(e);

  const PString outputPath = PcxOutputPath(s);
  if (fileMode) {
    // Needs the headers read above and sets DepthInfo.Width to the even width the rows then use.
    // Only the creation can fail here, as the header bytes are still in the buffer.
    if (WritePcxHeader(e) != 0) {
      GiveUpOutput(e, platform::Tr("Datei %s kann nicht angelegt werden!"_cp, outputPath));
      return;
    }
    ShowProgressBox(e);
  } else {
    OpenGraphicsScreen(e);
  }

  const PString writeFailed = platform::Tr("Fehler beim Schreiben von %s!"_cp, outputPath);
  // The checks guarantee a height of at least 1.
  const int lastRow = e.DepthInfo.Height - 1;
  bool aborted = false;
  for (int row = 0; row <= lastRow; ++row) {
    e.CurrentRow = static_cast<std::uint16_t>(row);
    ComputeRow(e);
    if (fileMode) {
      // The error may stem from earlier rows, since bytes reach the file only when the buffer is
      // full; what is left is written by the trailer.
      if (WritePcxRow(e) != 0) {
        GiveUpOutput(e, writeFailed);
        return;
      }
    } else {
      DrawOutputRow(e);
    }
    // Asked only after the row is stored, so an abort leaves whole rows: Esc after row 99 gives
    // 100 rows, and WritePcxTrailer corrects the height in the header.
    if (e.machine.keyboard.KeyPressed()) {
      e.LastKey = e.machine.keyboard.ReadKey();
      if (e.LastKey == platform::key::kEsc) {
        aborted = true;
        break;
      }
    }
  }

  // A complete picture stays on the screen until Esc; an Esc already taken after the last row
  // counts as that key.
  if (!aborted && !fileMode) {
    do {
      e.LastKey = e.machine.keyboard.ReadKey();
    } while (e.LastKey != platform::key::kEsc);
  }

  CloseInputs(e);
  if (fileMode) {
    // Runs after an abort as well; on failure it discards the file itself, so only the message
    // remains to be shown.
    if (WritePcxTrailer(e) != 0) ShowMessage(e, writeFailed);
  } else {
    CloseGraphicsScreen(e);
  }
}

}  // namespace engine
