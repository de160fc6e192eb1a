#include "print_agent/aviso.h"

#include <array>
#include <utility>

namespace bv {
namespace {

// The spooler's bits, as winspool.h numbers them (kept here so that both systems test them).
constexpr std::uint32_t kPausada = 0x00000001;
constexpr std::uint32_t kAtascada = 0x00000008;
constexpr std::uint32_t kSinPapelBit = 0x00000010;
constexpr std::uint32_t kProblemaPapel = 0x00000040;
constexpr std::uint32_t kDesconectada = 0x00000080;
constexpr std::uint32_t kNoDisponible = 0x00001000;
constexpr std::uint32_t kPuertaAbierta = 0x00400000;
constexpr std::uint32_t kServidorDesconectado = 0x02000000;
constexpr std::uint32_t kAtributoSinConexion = 0x00000400;  // "use printer offline"

// By priority, the keywords of each trouble as IPP names them.
const std::array<std::pair<const char*, std::array<std::string_view, 3>>, 5> kMotivos{{
    {kSinPapel, {"media-empty", "media-needed", ""}},
    {kAtasco, {"media-jam", "", ""}},
    {kTapaAbierta, {"cover-open", "door-open", "interlock-open"}},
    {kApagada, {"offline", "shutdown", ""}},
    {kEnPausa, {"paused", "", ""}},
}};

// The keyword of one reason, or empty when it only informs or warns: a reason without a
// suffix is an error, as "-error" is.
std::string_view clave(std::string_view motivo) {
  for (const std::string_view leve : {"-report", "-warning"}) {
    if (motivo.ends_with(leve)) return {};
  }
  if (motivo.ends_with("-error")) motivo.remove_suffix(6);
  return motivo;
}

}  // namespace

std::string avisoDeCups(int estado, std::string_view motivos) {
  std::array<bool, kMotivos.size()> hay{};
  std::size_t i = 0;
  while (i <= motivos.size()) {
    const std::size_t fin = std::min(motivos.find(',', i), motivos.size());
    const std::string_view c = clave(motivos.substr(i, fin - i));
    for (std::size_t k = 0; k < kMotivos.size(); ++k) {
      for (const std::string_view m : kMotivos[k].second) {
        if (!m.empty() && c == m) hay[k] = true;
      }
    }
    i = fin + 1;
  }
  // A stopped queue holds its jobs whatever the reason.
  if (estado == 5) hay[kMotivos.size() - 1] = true;
  for (std::size_t k = 0; k < kMotivos.size(); ++k) {
    if (hay[k]) return kMotivos[k].first;
  }
  return {};
}

std::string avisoDelSpooler(std::uint32_t estado, std::uint32_t atributos) {
  if ((estado & (kSinPapelBit | kProblemaPapel)) != 0) return kSinPapel;
  if ((estado & kAtascada) != 0) return kAtasco;
  if ((estado & kPuertaAbierta) != 0) return kTapaAbierta;
  if ((estado & (kDesconectada | kNoDisponible | kServidorDesconectado)) != 0 ||
      (atributos & kAtributoSinConexion) != 0) {
    return kApagada;
  }
  if ((estado & kPausada) != 0) return kEnPausa;
  return {};
}

}  // namespace bv
