/*
 * Runs tables of printer states through avisoDeCups and avisoDelSpooler and compares the text
 * meant for the shop owner. Both tables cover single troubles, harmless states that give empty
 * text, and several troubles at once, where priority decides.
 */
#include "print_agent/aviso.h"

#include <gtest/gtest.h>

namespace bv {
namespace {

TEST(Aviso, DeCups) {
  struct Caso {
    int estado;
    std::string motivos;
    std::string aviso;
  };
  // Keywords must match whole: "media-empty-errorx" does not end in "-error", so nothing is cut
  // off and it matches nothing. State 5 alone gives the pause, yet a jam listed after "paused"
  // still wins.
  const Caso casos[] = {
      {3, "none", ""},
      {3, "", ""},
      {4, "media-empty-error", "Sin papel"},
      {3, "media-empty", "Sin papel"},  // no suffix: an error too
      {3, "media-needed", "Sin papel"},
      {3, "media-low-warning", ""},
      {3, "media-empty-report", ""},
      {3, "media-jam-error", "Papel atascado"},
      {3, "cover-open-error", "Tapa abierta"},
      {3, "door-open", "Tapa abierta"},
      {3, "offline-report", ""},
      {3, "offline-error", "Apagada o desconectada"},
      {5, "paused", "En pausa"},
      {5, "none", "En pausa"},
      {5, "cover-open-error,media-empty-error", "Sin papel"},
      {5, "paused,media-jam-error", "Papel atascado"},
      {3, "toner-low-warning,connecting-to-device", ""},
      {3, "media-empty-errorx,xmedia-jam", ""},
  };
  for (const auto& c : casos)
    EXPECT_EQ(avisoDeCups(c.estado, c.motivos), c.aviso) << c.estado << " " << c.motivos;
}

TEST(Aviso, DelSpooler) {
  struct Caso {
    std::uint32_t estado, atributos;
    std::string aviso;
  };
  // The two words number their bits separately: 0x400 means offline as an attribute but is
  // harmless as a status, and 0x40 is a paper problem just as a status. The last row would catch
  // them being swapped.
  const Caso casos[] = {
      {0, 0, ""},
      {0x10, 0, "Sin papel"},                 // PRINTER_STATUS_PAPER_OUT
      {0x40, 0, "Sin papel"},                 // PAPER_PROBLEM
      {0x08, 0, "Papel atascado"},            // PAPER_JAM
      {0x400000, 0, "Tapa abierta"},          // DOOR_OPEN
      {0x80, 0, "Apagada o desconectada"},    // OFFLINE
      {0x1000, 0, "Apagada o desconectada"},  // NOT_AVAILABLE
      {0, 0x400, "Apagada o desconectada"},   // PRINTER_ATTRIBUTE_WORK_OFFLINE
      {0x01, 0, "En pausa"},                  // PAUSED
      {0x01 | 0x10, 0, "Sin papel"},
      {0x200 | 0x400 | 0x1000000, 0x40, ""},  // printing, processing, power save; a local printer
  };
  for (const auto& c : casos)
    EXPECT_EQ(avisoDelSpooler(c.estado, c.atributos), c.aviso) << c.estado;
}

}  // namespace
}  // namespace bv
