// What the command line says about the relief method and its geometry: German, the
// message ids of the catalogue, translated where they are used (platform::TrUtf8). A "%s"
// takes an argument, in order.
#pragma once

#include "platform/i18n.h"

namespace cli::text {

using platform::TrNoop;

inline constexpr const char* kDpiUsage =
    TrNoop("--dpi braucht eine Zahl größer als 0 und höchstens 100000 (etwa 96)");
inline constexpr const char* kEyeUsage =
    TrNoop("--eye-separation braucht Zentimeter größer als 0 und höchstens 100 (etwa 6.3)");
inline constexpr const char* kSeparationsAndFactor =
    TrNoop("--separations und --depth-factor schließen einander aus");
inline constexpr const char* kEyeWithoutDpi = TrNoop("--eye-separation gilt nur mit --dpi");
inline constexpr const char* kNotWithClassic =
    TrNoop("--separations, --dpi und --eye-separation gelten nicht mit --classic");
inline constexpr const char* kNotMade =
    TrNoop("Das Relief kann mit diesen Abständen nicht erzeugt werden!");

// The far separation, the eyes' separation in pixels, the resolution.
inline constexpr const char* kBeyondTheEyes = TrNoop(
    "Warnung: der ferne Abstand (%s Pixel) ist größer als der Augenabstand (%s Pixel "
    "bei %s dpi); so weit können die Augen nicht auseinander blicken");
// The near and the far separation.
inline constexpr const char* kDoubleFusion = TrNoop(
    "Warnung: der ferne Abstand (%s Pixel) ist mindestens doppelt so groß wie der nahe "
    "(%s Pixel); zwei nahe Abstände passen auf einen fernen (Doppelbilder)");

// --verbose.
inline constexpr const char* kMethodRelief = TrNoop(
    "Verfahren: Relief (symmetrisch verknüpft, verdeckte Flächen, 16-Bit-Tiefe, "
    "Abstände auf Bruchteile eines Pixels)");
inline constexpr const char* kMethodClassic = TrNoop("Verfahren: klassisch (wie das Menüprogramm)");
inline constexpr const char* kSeparations = TrNoop("Abstände: nah %s Pixel, fern %s Pixel");
inline constexpr const char* kDistinctSeparations =
    TrNoop("verschiedene Abstände (auf 1/64 Pixel): %s");
inline constexpr const char* kHiddenRemoved =
    TrNoop("Verknüpfungen entfernt (verdeckte Flächen): %s");
inline constexpr const char* kFreePixels = TrNoop("freie Pixel: %s");
inline constexpr const char* kTime = TrNoop("Zeit: %s s");

}  // namespace cli::text
