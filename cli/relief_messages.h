// What the command line says about the relief method and its geometry (German, UTF-8),
// kept together so that another language can take their place.
#pragma once

#include <string>

namespace cli::text {

inline constexpr const char* kSeparationsUsage =
    "--separations braucht NAH,FERN in Pixeln, 0 < NAH < FERN <= 65535 (etwa 96,128)";
inline constexpr const char* kDpiUsage =
    "--dpi braucht eine Zahl größer als 0 und höchstens 100000 (etwa 96)";
inline constexpr const char* kEyeUsage =
    "--eye-separation braucht Zentimeter größer als 0 und höchstens 100 (etwa 6.3)";
inline constexpr const char* kSeparationsAndFactor =
    "--separations und --depth-factor schließen einander aus";
inline constexpr const char* kEyeWithoutDpi = "--eye-separation gilt nur mit --dpi";
inline constexpr const char* kNotWithClassic =
    "--separations, --dpi und --eye-separation gelten nicht mit --classic";
inline constexpr const char* kNotMade =
    "Das Relief kann mit diesen Abständen nicht erzeugt werden!";

inline std::string TooWide(const std::string& pixels) {
  return "Das Muster ist zu breit: " + pixels + " Pixel (höchstens 65535, vergrößert)!";
}
inline std::string BeyondTheEyes(const std::string& far, const std::string& eyes,
                                 const std::string& dpi) {
  return "Warnung: der ferne Abstand (" + far + " Pixel) ist größer als der Augenabstand (" + eyes +
         " Pixel bei " + dpi + " dpi); so weit können die Augen nicht auseinander blicken";
}
inline std::string DoubleFusion(const std::string& near, const std::string& far) {
  return "Warnung: der ferne Abstand (" + far + " Pixel) ist mindestens doppelt so groß wie der " +
         "nahe (" + near + " Pixel); zwei nahe Abstände passen auf einen fernen (Doppelbilder)";
}

// --verbose.
inline constexpr const char* kMethodRelief =
    "Verfahren: Relief (symmetrisch verknüpft, verdeckte Flächen, 16-Bit-Tiefe, Abstände auf "
    "Bruchteile eines Pixels)";
inline constexpr const char* kMethodClassic = "Verfahren: klassisch (wie das Menüprogramm)";
inline std::string Separations(const std::string& near, const std::string& far) {
  return "Abstände: nah " + near + " Pixel, fern " + far + " Pixel";
}
inline std::string DistinctSeparations(const std::string& n) {
  return "verschiedene Abstände (auf 1/64 Pixel): " + n;
}
inline std::string HiddenRemoved(const std::string& n) {
  return "Verknüpfungen entfernt (verdeckte Flächen): " + n;
}
inline std::string FreePixels(const std::string& n) {
  return "freie Pixel: " + n;
}
inline std::string Time(const std::string& seconds) {
  return "Zeit: " + seconds + " s";
}

}  // namespace cli::text
