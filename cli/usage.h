// The command line's help text (UTF-8), shown by --help and after a bad call.
#pragma once

#include <string_view>

#include "platform/i18n.h"

namespace cli {

// The first two lines stay as they have always been, so that scripts and users who look
// for the short form still find it.
inline constexpr std::string_view kUsage = platform::TrNoop(
    "Aufruf: orbel3d\n"
    "        orbel3d --depth DATEI --pattern DATEI --output DATEI [--invert]\n"
    "        orbel3d (--depth DATEI|- | --text TEXT [--size BxH])\n"
    "                (--pattern DATEI|- | --random-dots [--pattern-width W]\n"
    "                                     [--colours 2|16|256] [--seed N])\n"
    "                --output DATEI|- [--format pcx|png|ppm|pam] [--invert]\n"
    "                [--magnify N] [--depth-factor F] [--guides]\n"
    "        orbel3d --init [VERZEICHNIS]\n"
    "        orbel3d --help | --version\n"
    "\n"
    "Ohne Argumente startet das Programm im Terminal. Mit Argumenten erzeugt es ein\n"
    "Autostereogramm aus einem Tiefenbild und einem Muster und schreibt es in eine\n"
    "Datei, genau wie \"Berechnen\" mit der Ausgabe in eine Datei.\n"
    "\n"
    "Eingaben werden am Inhalt erkannt: PCX, PNG, JPEG und Netpbm (PBM, PGM, PPM,\n"
    "PAM). \"-\" steht für die Standardeingabe, höchstens für eine der beiden.\n"
    "\n"
    "Tiefenbild (eines von beiden):\n"
    "  --depth DATEI        je heller ein Punkt, desto näher liegt er\n"
    "                         orbel3d --depth TIEFE/TIEFE.PCX ...\n"
    "  --text TEXT          erhabene Schrift statt eines Tiefenbildes (eine Zeile)\n"
    "                         orbel3d --text \"Hallo\" ...\n"
    "  --size BxH           Größe zu --text, je 16 bis 65535 (Vorgabe 640x480)\n"
    "                         orbel3d --text \"3D\" --size 1024x768 ...\n"
    "\n"
    "Muster (eines von beiden):\n"
    "  --pattern DATEI      Textur und Farben des Bildes\n"
    "                         orbel3d ... --pattern MUSTER/MUSTER.PCX ...\n"
    "  --random-dots        Zufallspunkte statt eines Musters\n"
    "                         orbel3d ... --random-dots ...\n"
    "  --pattern-width W    Breite der Zufallspunkte, 1 bis 2000 (Vorgabe 128)\n"
    "                         orbel3d ... --random-dots --pattern-width 96 ...\n"
    "  --colours 2|16|256   Farben der Zufallspunkte: schwarzweiß, die 16 Farben des\n"
    "                       Monitors oder 256 aus dem Startwert (Vorgabe 16)\n"
    "                         orbel3d ... --random-dots --colours 2 ...\n"
    "  --seed N             Startwert der Zufallspunkte, 0 bis 4294967295\n"
    "                       (Vorgabe 1); gleicher Startwert, überall gleiches Bild\n"
    "                         orbel3d ... --random-dots --seed 42 ...\n"
    "\n"
    "Ausgabe:\n"
    "  --output DATEI       Ergebnis; eine vorhandene Datei wird erst ersetzt, wenn\n"
    "                       das neue Bild vollständig ist. Das Format folgt der\n"
    "                       Endung: .png PNG, .ppm/.pnm PPM, .pam PAM, sonst PCX (bei\n"
    "                       einem Muster in Echtfarben 24-Bit-PCX). \"-\" schreibt auf\n"
    "                       die Standardausgabe (PCX, wenn --format nichts anderes\n"
    "                       sagt)\n"
    "                         orbel3d ... --output ORBEL/BILD.PNG\n"
    "  --format pcx|png|ppm|pam\n"
    "                       Format unabhängig von der Endung\n"
    "                         orbel3d ... --output - --format png > bild.png\n"
    "  --invert             Tiefe umkehren (wie \"Invers\" im Menü)\n"
    "                         orbel3d ... --invert\n"
    "  --magnify N          jeder Punkt des Musters wird NxN Punkte groß, 1 bis 16\n"
    "                         orbel3d ... --random-dots --magnify 2 ...\n"
    "  --depth-factor F     Tiefe des Reliefs, 0 < F < 1 (Vorgabe 0.25): vorn ist der\n"
    "                       Abstand der Wiederholung (1 - F) mal so groß wie hinten\n"
    "                         orbel3d ... --depth-factor 0.3\n"
    "  --guides             zwei Marken zum Scharfstellen in 24 zusätzlichen Zeilen\n"
    "                       über dem Bild\n"
    "                         orbel3d ... --guides\n"
    "\n"
    "Sonstiges:\n"
    "  --init [VERZEICHNIS] legt MUSTER, TIEFE und ORBEL mit den Beispielbildern an\n"
    "                       (Vorgabe: das aktuelle Verzeichnis); nichts wird\n"
    "                       überschrieben\n"
    "                         orbel3d --init ~/stereo\n"
    "  --help               diese Hilfe\n"
    "                         orbel3d --help\n"
    "  --version            die Version\n"
    "                         orbel3d --version\n"
    "\n"
    "Beispiele:\n"
    "  orbel3d --depth TIEFE/TIEFE.PCX --pattern MUSTER/MUSTER.PCX --output bild.pcx\n"
    "  orbel3d --text \"ORBEL\" --random-dots --seed 7 --output text.png --guides\n"
    "  orbel3d --depth - --pattern m.png --output - < tiefe.pgm > bild.pcx\n"
    "\n"
    "Rückgabewert: 0 fertig, 1 Eingabe abgelehnt oder Ausgabe fehlgeschlagen (es\n"
    "bleibt nichts zurück), 2 falscher Aufruf.\n");

// The help in the user's language.
inline const char* Usage() {
  // The German text in kUsage stays a compile-time constant, and the translation is looked up anew
  // on each call, so the language in force at that moment decides what comes back. data() hands
  // over the characters without the view's length, which works because kUsage spans a whole string
  // literal and the literal's closing NUL ends it. A view cut from a longer text would lose its
  // end here, and a NUL inside the text would cut the help short.
  return platform::TrUtf8(kUsage.data());
}

}  // namespace cli
