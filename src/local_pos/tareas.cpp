#include "local_pos/tareas.h"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <ctime>

#include "base/texto.h"
#include "local_pos/piezas.h"

namespace bv {

void Tareas::Ciclo() {
  // The setup writes config.php before its database is complete: a backup in that window
  // would send a half-made database, which the cloud would keep as the account's data.
  if (d_.instalado() && !d_.instalando()) {
    const Monotono ahora = reloj().AhoraMonotono();
    if (!marcaCopia_ || ahora - *marcaCopia_ > kPeriodoCopia) {
      if (auto r = d_.copia(); !r) {
        d_.pieza(kPiezaCopia, "Pendiente: " + r.error().Mensaje(), EstadoPieza::Error);
        marcaCopia_ = reloj().AhoraMonotono() - (kPeriodoCopia - kReintentoCopia);
      } else {
        marcaCopia_ = reloj().AhoraMonotono();
      }
    }
  }

  if (d_.instalado() && !enlazado_) {
    const SalidaTarea s = d_.script("local/token.php");
    const std::string token(recortarEspacios(s.texto));
    if (s.resultado && token.size() == 32) {
      d_.conectar(fmt::format("http://127.0.0.1:{}", d_.puertoWeb), token);
      enlazado_ = true;
    }
  }

  if (d_.instalado()) {
    const SalidaTarea s = d_.script("local/vf-enviar.php");
    if (!s.resultado) {
      d_.pieza(kPiezaVeriFactu, "Error: " + primeraLinea(s.texto), EstadoPieza::Error);
    } else {
      const std::time_t t = std::chrono::system_clock::to_time_t(reloj().AhoraPared());
      d_.pieza(kPiezaVeriFactu, fmt::format("Al día {:%H:%M}", fmt::localtime(t)),
               EstadoPieza::Listo);
    }
  }
}

}  // namespace bv
