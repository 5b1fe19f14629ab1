#include "platform/posix/reasons.h"

#include <cerrno>

namespace platform::posix {

std::string Reason(int error, Access access) {
  switch (error) {
    case EACCES:
    case EPERM:
      return "keine Berechtigung";
    case ENOENT:
      return access == Access::kRead ? "nicht gefunden" : "ein Teil des Pfades fehlt";
    case ENOTDIR:
      return "ein Teil des Pfades ist kein Verzeichnis";
    case EISDIR:
      return "es ist ein Verzeichnis";
    case ENOSPC:
    case EDQUOT:
      return "kein Platz mehr";
    case EFBIG:
      return "die Datei würde zu groß";
    case EROFS:
      return "nur lesbares Dateisystem";
    case EEXIST:
      return "der Name ist schon vergeben";
    case ENAMETOOLONG:
      return "der Name ist zu lang";
    case ELOOP:
      return "zu viele symbolische Verknüpfungen";
    case EIO:
      return "Ein-/Ausgabefehler";
    case EPIPE:
      return "der Empfänger liest nicht mehr";
    case ETXTBSY:
      return "die Datei wird gerade ausgeführt";
    case EBUSY:
      return "das Gerät ist belegt";
    case ENXIO:
    case ENODEV:
      return "kein solches Gerät";
    case EMFILE:
    case ENFILE:
      return "zu viele offene Dateien";
    case ENOMEM:
      return "nicht genug Speicher";
    default:
      return "Systemfehler " + std::to_string(error);
  }
}

}  // namespace platform::posix
