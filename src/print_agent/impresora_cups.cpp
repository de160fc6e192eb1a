// The computer's printers through the CUPS scheduler. Every call goes through the calling
// thread's default connection (libcups keeps one per thread), so concurrent callers never
// share a connection and the back-end itself keeps no state.
#include <cups/cups.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "print_agent/ancho.h"
#include "print_agent/aviso.h"
#include "print_agent/comillas.h"
#include "print_agent/sistema.h"

namespace bv {
namespace {

constexpr char kTitulo[] = "Ticket Brevanto";
// Beyond this a destination's media list is not a real printer's paper list.
constexpr int kMaxPapeles = 1000;

// Why the last CUPS call of this thread failed, in words a user can act on. When the
// scheduler cannot be reached libcups reports whatever errno was left over, so say so plainly.
std::string motivo() {
  if (cupsLastError() == IPP_STATUS_ERROR_SERVICE_UNAVAILABLE) {
    const char* servidor = cupsServer();
    return std::string("sin conexión con CUPS en ") + (servidor != nullptr ? servidor : "?");
  }
  const char* texto = cupsLastErrorString();
  if (texto != nullptr && *texto != '\0') return texto;
  return ippErrorString(cupsLastError());
}

bool fallo(ipp_status_t s) { return s > IPP_STATUS_OK_EVENTS_COMPLETE; }

struct LiberarDestinos {
  int cuantos;
  void operator()(cups_dest_t* d) const { cupsFreeDests(cuantos, d); }
};

struct LiberarIpp {
  void operator()(ipp_t* i) const { ippDelete(i); }
};

struct LiberarInfo {
  void operator()(cups_dinfo_t* i) const { cupsFreeDestInfo(i); }
};

// The widths of a destination's media sizes in tenths of a millimetre (CUPS gives
// hundredths). Media that cannot be read count as none, so the name decides.
std::vector<int> papeles(cups_dest_t* destino) {
  std::unique_ptr<cups_dinfo_t, LiberarInfo> info(cupsCopyDestInfo(CUPS_HTTP_DEFAULT, destino));
  if (!info) return {};
  const int cuantos =
      cupsGetDestMediaCount(CUPS_HTTP_DEFAULT, destino, info.get(), CUPS_MEDIA_FLAGS_DEFAULT);
  if (cuantos < 1 || cuantos > kMaxPapeles) return {};
  std::vector<int> decimas;
  decimas.reserve(static_cast<size_t>(cuantos));
  for (int i = 0; i < cuantos; ++i) {
    cups_size_t tam{};
    if (cupsGetDestMediaByIndex(CUPS_HTTP_DEFAULT, destino, info.get(), i, CUPS_MEDIA_FLAGS_DEFAULT,
                                &tam)) {
      decimas.push_back((tam.width + 5) / 10);
    }
  }
  return decimas;
}

// The scheduler's word on a destination, from the attributes it lists with it.
std::string avisoDe(const cups_dest_t* d) {
  const char* estado = cupsGetOption("printer-state", d->num_options, d->options);
  const char* motivos = cupsGetOption("printer-state-reasons", d->num_options, d->options);
  return avisoDeCups(estado != nullptr ? std::atoi(estado) : 0, motivos != nullptr ? motivos : "");
}

class Cups final : public Impresoras {
 public:
  Hecho Imprimir(const std::string& nombre, std::string_view datos) override;
  Resultado<std::vector<Impresora>> Lista() override;
  std::string Predeterminada() override;
  std::string Aviso(const std::string& nombre) override;
};

Resultado<std::vector<Impresora>> Cups::Lista() {
  cups_dest_t* crudos = nullptr;
  const int cuantos = cupsGetDests2(CUPS_HTTP_DEFAULT, &crudos);
  std::unique_ptr<cups_dest_t, LiberarDestinos> destinos(crudos, LiberarDestinos{cuantos});
  // No destinations comes with "not found" when the scheduler simply has no queues.
  if (cuantos == 0 && fallo(cupsLastError()) && cupsLastError() != IPP_STATUS_ERROR_NOT_FOUND) {
    return Error("no se pueden leer las impresoras: " + motivo());
  }
  std::vector<Impresora> lista;
  for (int i = 0; i < cuantos; ++i) {
    cups_dest_t* d = &crudos[i];
    // Instances are the user's saved option sets for a queue, not printers of their own.
    if (d->instance != nullptr) continue;
    const std::vector<int> decimas = papeles(d);
    lista.push_back(Impresora{d->name, anchoDeImpresora(d->name, decimas), avisoDe(d)});
  }
  return lista;
}

std::string Cups::Predeterminada() {
  cups_dest_t* d = cupsGetNamedDest(CUPS_HTTP_DEFAULT, nullptr, nullptr);
  if (d == nullptr) return {};
  std::string nombre = d->name != nullptr ? d->name : "";
  cupsFreeDests(1, d);
  return nombre;
}

std::string Cups::Aviso(const std::string& nombre) {
  cups_dest_t* d = cupsGetNamedDest(CUPS_HTTP_DEFAULT, nombre.c_str(), nullptr);
  if (d == nullptr) return {};
  std::string aviso = avisoDe(d);
  cupsFreeDests(1, d);
  return aviso;
}

Hecho Cups::Imprimir(const std::string& nombre, std::string_view datos) {
  if (datos.empty()) return {};
  // The job is created by hand rather than through cupsCreateJob, which reports a missing
  // printer as an internal error with a stray errno text.
  char uri[HTTP_MAX_URI];
  if (httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(),
                       "/printers/%s", nombre.c_str()) != HTTP_URI_STATUS_OK) {
    return Error("no se puede abrir la impresora " + entrecomillado(nombre) + ": nombre no válido");
  }
  const std::string recurso =
      "/printers/" +
      std::string(std::string_view(uri).substr(std::string_view(uri).find("/printers/") + 10));
  ipp_t* pedido = ippNewRequest(IPP_OP_CREATE_JOB);
  ippAddString(pedido, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
  ippAddString(pedido, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
               cupsUser());
  ippAddString(pedido, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, kTitulo);
  std::unique_ptr<ipp_t, LiberarIpp> respuesta(
      cupsDoRequest(CUPS_HTTP_DEFAULT, pedido, recurso.c_str()));
  const ipp_status_t estado = cupsLastError();
  if (estado == IPP_STATUS_ERROR_NOT_FOUND || estado == IPP_STATUS_ERROR_SERVICE_UNAVAILABLE) {
    return Error("no se puede abrir la impresora " + entrecomillado(nombre) + ": " + motivo());
  }
  ipp_attribute_t* id =
      respuesta ? ippFindAttribute(respuesta.get(), "job-id", IPP_TAG_INTEGER) : nullptr;
  if (fallo(estado) || id == nullptr)
    return Error("la impresora no acepta el trabajo: " + motivo());
  const int trabajo = ippGetInteger(id, 0);

  // From here on a job exists: anything short of the whole ticket cancels it, so that a
  // half ticket is never printed.
  std::string fallido;
  if (cupsStartDocument(CUPS_HTTP_DEFAULT, nombre.c_str(), trabajo, kTitulo, CUPS_FORMAT_RAW, 1) !=
      HTTP_STATUS_CONTINUE) {
    fallido = motivo();
  } else if (cupsWriteRequestData(CUPS_HTTP_DEFAULT, datos.data(), datos.size()) !=
             HTTP_STATUS_CONTINUE) {
    fallido = motivo();
    (void)cupsFinishDocument(CUPS_HTTP_DEFAULT, nombre.c_str());
  } else if (fallo(cupsFinishDocument(CUPS_HTTP_DEFAULT, nombre.c_str()))) {
    fallido = motivo();
  }
  if (fallido.empty()) return {};
  (void)cupsCancelJob2(CUPS_HTTP_DEFAULT, nombre.c_str(), trabajo, 0);
  return Error("error al enviar a la impresora: " + fallido);
}

}  // namespace

std::unique_ptr<Impresoras> impresorasDelSistema() { return std::make_unique<Cups>(); }

}  // namespace bv
