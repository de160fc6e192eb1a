// A printer's trouble in the words a shop owner uses ("Sin papel", "Papel atascado", "Tapa
// abierta", "Apagada o desconectada", "En pausa"), from what CUPS or the Windows spooler
// say of it. Empty text: nothing the owner must see to. When several troubles come at once,
// the one to see to first is said: paper before a jam, a jam before the cover, the cover
// before the power, the power before a pause.
//
// Pure functions; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace bv {

inline constexpr const char* kSinPapel = "Sin papel";
inline constexpr const char* kAtasco = "Papel atascado";
inline constexpr const char* kTapaAbierta = "Tapa abierta";
inline constexpr const char* kApagada = "Apagada o desconectada";
inline constexpr const char* kEnPausa = "En pausa";

// CUPS: "printer-state" (3 idle, 4 processing, 5 stopped; 0 when unknown) and
// "printer-state-reasons" as CUPS lists them, comma-separated ("media-empty-error,paused").
std::string avisoDeCups(int estado, std::string_view motivos);

// The Windows spooler: a printer's PRINTER_STATUS_* bits and PRINTER_ATTRIBUTE_* bits.
std::string avisoDelSpooler(std::uint32_t estado, std::uint32_t atributos);

}  // namespace bv
