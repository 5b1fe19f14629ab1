/*
 * Turns an errno into a short reason by a single switch, with each text passed through TrUtf8.
 * Codes that come to the same thing for the user share one text, and a code without a text of its
 * own is reported by number.
 */
#include "platform/posix/reasons.h"

#include <cerrno>

#include "platform/i18n.h"

namespace platform::posix {

std::string Reason(int error, Access access) {
  switch (error) {
    case EACCES:
    case EPERM:
      return TrUtf8("keine Berechtigung");
    case ENOENT:
      return access == Access::kRead ? TrUtf8("nicht gefunden")
                                     : TrUtf8("ein Teil des Pfades fehlt");
    case ENOTDIR:
      return TrUtf8("ein Teil des Pfades ist kein Verzeichnis");
    case EISDIR:
      return TrUtf8("es ist ein Verzeichnis");
    // A used-up quota is told like a full disk, though other users may still have room there.
    case ENOSPC:
    case EDQUOT:
      return TrUtf8("kein Platz mehr");
    case EFBIG:
      return TrUtf8("die Datei würde zu groß");
    case EROFS:
      return TrUtf8("nur lesbares Dateisystem");
    case EEXIST:
      return TrUtf8("der Name ist schon vergeben");
    case ENAMETOOLONG:
      return TrUtf8("der Name ist zu lang");
    case ELOOP:
      return TrUtf8("zu viele symbolische Verknüpfungen");
    case EIO:
      return TrUtf8("Ein-/Ausgabefehler");
    case EPIPE:
      return TrUtf8("der Empfänger liest nicht mehr");
    case ETXTBSY:
      return TrUtf8("die Datei wird gerade ausgeführt");
    case EBUSY:
      return TrUtf8("das Gerät ist belegt");
    case ENXIO:
    case ENODEV:
      return TrUtf8("kein solches Gerät");
    case EMFILE:
    case ENFILE:
      return TrUtf8("zu viele offene Dateien");
    case ENOMEM:
      return TrUtf8("nicht genug Speicher");
    default:
      // The number keeps an unlisted failure identifiable: error 200 puts "200" in the place of
      // %s.
      return TrUtf8("Systemfehler %s", std::to_string(error));
  }
}

}  // namespace platform::posix
