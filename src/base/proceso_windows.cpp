// CreateProcessW with an explicit list of inheritable handles (PROC_THREAD_ATTRIBUTE_HANDLE_LIST),
// so that only the three standard handles reach the child even while other threads create
// inheritable handles of their own. The child starts suspended inside a job object, so that
// `Matar` ends everything it starts and nothing escapes between the start and the assignment.
#include <windows.h>

#include <functional>
#include <string_view>
#include <system_error>
#include <thread>

#include "base/ancho_windows.h"
#include "base/linea_windows.h"
#include "base/mensaje_windows.h"
#include "base/proceso.h"

namespace bv {
namespace {

void cerrar(HANDLE& h) {
  if (h != nullptr && h != INVALID_HANDLE_VALUE) CloseHandle(h);
  h = nullptr;
}

// Handles of the parent's side that must not outlive a failed start.
struct Asas {
  HANDLE entradaHijo = nullptr, entradaNuestra = nullptr;
  HANDLE salidaHijo = nullptr, salidaNuestra = nullptr, errorHijo = nullptr;
  HANDLE datosNuestra = nullptr;
  ~Asas() {
    for (HANDLE* h :
         {&entradaHijo, &entradaNuestra, &salidaHijo, &salidaNuestra, &errorHijo, &datosNuestra}) {
      cerrar(*h);
    }
  }
};

HANDLE abrirNulo(DWORD acceso, SECURITY_ATTRIBUTES* sa) {
  return CreateFileW(L"NUL", acceso, FILE_SHARE_READ | FILE_SHARE_WRITE, sa, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

// One of our standard handles as an inheritable copy, or the null device when we have none
// (a GUI program usually has none).
HANDLE heredable(DWORD cual, SECURITY_ATTRIBUTES* sa) {
  const HANDLE nuestra = GetStdHandle(cual);
  HANDLE copia = nullptr;
  if (nuestra != nullptr && nuestra != INVALID_HANDLE_VALUE &&
      DuplicateHandle(GetCurrentProcess(), nuestra, GetCurrentProcess(), &copia, 0, TRUE,
                      DUPLICATE_SAME_ACCESS)) {
    return copia;
  }
  return abrirNulo(GENERIC_WRITE, sa);
}

std::wstring bloqueDeEntorno(const std::vector<std::string>& entradas) {
  std::wstring bloque;
  for (const auto& e : entradas) {
    bloque += ancho(e);
    bloque.push_back(L'\0');
  }
  // An empty block still needs its two terminating characters.
  if (bloque.empty()) bloque.push_back(L'\0');
  bloque.push_back(L'\0');
  return bloque;
}

Error errorDelSistema(const std::string& que, DWORD codigo) {
  return Error(que + ": " + mensajeDelSistema(codigo));
}

}  // namespace

struct Proceso::Plataforma {
  HANDLE proceso = nullptr;
  HANDLE trabajo = nullptr;  // the job holding the child and its descendants; may be missing
  bool arrastrarArbol = false;
  HANDLE entrada = nullptr;  // our end of the child's standard input (Entrada::Texto)
  HANDLE salida = nullptr;   // our end of the captured stream
  HANDLE datos = nullptr;    // our end of the child's standard output (Salida::Entregada)
  std::string textoEntrada;
  std::function<Hecho(std::string_view)> entregar;
  ~Plataforma() {
    cerrar(entrada);
    cerrar(salida);
    cerrar(datos);
    cerrar(trabajo);
    cerrar(proceso);
  }
};

Proceso::Proceso(std::unique_ptr<Plataforma> p) : p_(std::move(p)) {}

Resultado<std::unique_ptr<Proceso>> Proceso::Lanzar(const Orden& orden) {
  auto hallada = detalle::rutaDelPrograma(orden.programa, "/\\");
  if (!hallada) return hallada.error();
  const std::string ruta = std::move(*hallada);
  const std::string queEjecutar = "no se puede ejecutar " + orden.programa;
  SECURITY_ATTRIBUTES sa{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  Asas a;

  switch (orden.entrada) {
    case Entrada::Nula:
      a.entradaHijo = abrirNulo(GENERIC_READ, &sa);
      break;
    case Entrada::Texto:
      if (!CreatePipe(&a.entradaHijo, &a.entradaNuestra, &sa, 0)) {
        return errorDelSistema(queEjecutar, GetLastError());
      }
      SetHandleInformation(a.entradaNuestra, HANDLE_FLAG_INHERIT, 0);
      break;
    case Entrada::Archivo:
      a.entradaHijo =
          CreateFileW(ancho(orden.archivoEntrada).c_str(), GENERIC_READ, FILE_SHARE_READ, &sa,
                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (a.entradaHijo == INVALID_HANDLE_VALUE) {
        a.entradaHijo = nullptr;
        return errorDelSistema("no se puede abrir " + orden.archivoEntrada, GetLastError());
      }
      break;
  }
  if (auto r = detalle::conDestino(orden); !r) return r.error();
  if (orden.salida == Salida::Capturada || orden.salida == Salida::Entregada) {
    HANDLE escritura = nullptr;
    if (!CreatePipe(&a.salidaNuestra, &escritura, &sa, 0)) {
      return errorDelSistema(queEjecutar, GetLastError());
    }
    SetHandleInformation(a.salidaNuestra, HANDLE_FLAG_INHERIT, 0);
    a.errorHijo = escritura;
  }
  switch (orden.salida) {
    case Salida::Nula:
      a.salidaHijo = abrirNulo(GENERIC_WRITE, &sa);
      break;
    case Salida::Capturada:
      // One pipe behind both streams keeps the order in which the child wrote them.
      break;
    case Salida::Entregada:
      if (!CreatePipe(&a.datosNuestra, &a.salidaHijo, &sa, 0)) {
        a.datosNuestra = a.salidaHijo = nullptr;
        return errorDelSistema(queEjecutar, GetLastError());
      }
      SetHandleInformation(a.datosNuestra, HANDLE_FLAG_INHERIT, 0);
      break;
    case Salida::Heredada:
      a.salidaHijo = heredable(STD_OUTPUT_HANDLE, &sa);
      a.errorHijo = heredable(STD_ERROR_HANDLE, &sa);
      break;
  }
  const HANDLE hijoSalida = a.salidaHijo != nullptr ? a.salidaHijo : a.errorHijo;
  const HANDLE hijoError = a.errorHijo != nullptr ? a.errorHijo : a.salidaHijo;

  // The handle list may not name one handle twice.
  HANDLE lista[3];
  DWORD enLista = 0;
  for (HANDLE h : {a.entradaHijo, hijoSalida, hijoError}) {
    bool repetida = false;
    for (DWORD i = 0; i < enLista; ++i) repetida = repetida || lista[i] == h;
    if (!repetida && h != nullptr) lista[enLista++] = h;
  }
  SIZE_T tam = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &tam);
  std::vector<unsigned char> memoria(tam);
  auto* atributos = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(memoria.data());
  if (!InitializeProcThreadAttributeList(atributos, 1, 0, &tam)) {
    return errorDelSistema(queEjecutar, GetLastError());
  }
  struct Borrar {
    LPPROC_THREAD_ATTRIBUTE_LIST l;
    ~Borrar() { DeleteProcThreadAttributeList(l); }
  } borrar{atributos};
  if (!UpdateProcThreadAttribute(atributos, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, lista,
                                 enLista * sizeof(HANDLE), nullptr, nullptr)) {
    return errorDelSistema(queEjecutar, GetLastError());
  }

  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  si.StartupInfo.hStdInput = a.entradaHijo;
  si.StartupInfo.hStdOutput = hijoSalida;
  si.StartupInfo.hStdError = hijoError;
  si.lpAttributeList = atributos;
  DWORD banderas = EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED;
  if (orden.oculta) {
    si.StartupInfo.dwFlags |= STARTF_USESHOWWINDOW;
    si.StartupInfo.wShowWindow = SW_HIDE;
    banderas |= CREATE_NO_WINDOW;
  }
  // PROCESS_MODE_BACKGROUND_BEGIN is refused for any process but the caller's own: the idle
  // class (which its own children inherit) is what can be given from outside.
  if (orden.segundoPlano) banderas |= IDLE_PRIORITY_CLASS;
  std::wstring comando = lineaDeOrdenes(ruta, orden.args);
  const std::wstring aplicacion = ancho(ruta);
  const std::wstring carpeta = ancho(orden.carpeta);
  std::wstring entorno;
  if (orden.entorno) entorno = bloqueDeEntorno(*orden.entorno);
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(aplicacion.c_str(), comando.data(), nullptr, nullptr, TRUE, banderas,
                      orden.entorno ? entorno.data() : nullptr,
                      orden.carpeta.empty() ? nullptr : carpeta.c_str(), &si.StartupInfo, &pi)) {
    return errorDelSistema(queEjecutar, GetLastError());
  }

  auto p = std::make_unique<Plataforma>();
  p->proceso = pi.hProcess;
  // Without a job (an older system refusing nested jobs) Matar still ends the child itself.
  p->trabajo = CreateJobObjectW(nullptr, nullptr);
  if (p->trabajo != nullptr) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limites{};
    limites.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(p->trabajo, JobObjectExtendedLimitInformation, &limites,
                            sizeof limites);
    if (!AssignProcessToJobObject(p->trabajo, pi.hProcess)) cerrar(p->trabajo);
  }
  if (orden.segundoPlano) {
    // Given again once the process exists: not every system honours the creation flag.
    SetPriorityClass(pi.hProcess, IDLE_PRIORITY_CLASS);
    // Its pages go first when memory runs short; refused only by systems before Windows 8.
    MEMORY_PRIORITY_INFORMATION prioridadMemoria{};
    prioridadMemoria.MemoryPriority = MEMORY_PRIORITY_VERY_LOW;
    SetProcessInformation(pi.hProcess, ProcessMemoryPriority, &prioridadMemoria,
                          sizeof prioridadMemoria);
  }
  ResumeThread(pi.hThread);
  CloseHandle(pi.hThread);
  p->salida = a.salidaNuestra;
  a.salidaNuestra = nullptr;
  p->entrada = a.entradaNuestra;
  a.entradaNuestra = nullptr;
  p->datos = a.datosNuestra;
  a.datosNuestra = nullptr;
  p->arrastrarArbol = orden.arrastrarArbol;
  if (orden.salida == Salida::Entregada) p->entregar = orden.entregar;
  if (orden.entrada == Entrada::Texto) p->textoEntrada = orden.textoEntrada;
  return std::unique_ptr<Proceso>(new Proceso(std::move(p)));
}

Hecho Proceso::Esperar() {
  esperado_ = true;
  Plataforma& p = *p_;
  // Anonymous pipes block: the input is written on a thread of its own while this one reads.
  std::thread escritor;
  if (p.entrada != nullptr) {
    escritor = std::thread([&p] {
      const char* datos = p.textoEntrada.data();
      size_t quedan = p.textoEntrada.size();
      while (quedan > 0) {
        DWORD escrito = 0;
        const DWORD trozo = quedan > (1u << 20) ? (1u << 20) : static_cast<DWORD>(quedan);
        if (!WriteFile(p.entrada, datos, trozo, &escrito, nullptr)) break;
        datos += escrito;
        quedan -= escrito;
      }
      cerrar(p.entrada);
    });
  }
  const auto leerTodo = [](HANDLE h, std::string& texto) {
    char buf[16384];
    DWORD leido = 0;
    while (ReadFile(h, buf, sizeof buf, &leido, nullptr) && leido > 0) texto.append(buf, leido);
  };
  Hecho entregado;
  if (p.datos != nullptr) {
    // Both streams at once: the error stream on a thread of its own, the output here, at the
    // consumer's pace.
    std::thread errores;
    try {
      if (p.salida != nullptr) errores = std::thread([&] { leerTodo(p.salida, texto_); });
    } catch (const std::system_error&) {
      // Read alone, a child that fills its error stream would wait for ever.
      entregado = Error("no se puede leer la salida: no quedan hilos");
      Matar();
    }
    char buf[16384];
    DWORD leido = 0;
    while (entregado) {
      if (!ReadFile(p.datos, buf, sizeof buf, &leido, nullptr)) {
        const DWORD e = GetLastError();
        // The end of the output; anything else would lose the rest without a word.
        if (e != ERROR_BROKEN_PIPE) {
          entregado = errorDelSistema("no se puede leer la salida", e);
          Matar();
        }
        break;
      }
      if (leido == 0) continue;
      entregado = p.entregar(std::string_view(buf, leido));
      if (!entregado) Matar();
    }
    cerrar(p.datos);
    if (errores.joinable()) errores.join();
    cerrar(p.salida);
  } else if (p.salida != nullptr) {
    leerTodo(p.salida, texto_);
    cerrar(p.salida);
  }
  if (escritor.joinable()) escritor.join();
  WaitForSingleObject(p.proceso, INFINITE);
  if (p.arrastrarArbol && p.trabajo != nullptr) TerminateJobObject(p.trabajo, 1);
  DWORD codigo = 0;
  GetExitCodeProcess(p.proceso, &codigo);
  {
    Llave l(proceso_mu_);
    reaped_ = true;
  }
  estado_ = static_cast<int>(codigo);
  if (!entregado) return entregado;
  if (codigo != 0) return detalle::errorDeEstado(estado_, false);
  return {};
}

void Proceso::Matar() {
  Llave l(proceso_mu_);
  if (reaped_) return;
  if (p_->trabajo != nullptr) TerminateJobObject(p_->trabajo, 1);
  TerminateProcess(p_->proceso, 1);
}

bool Proceso::Terminando() {
  Llave l(proceso_mu_);
  return reaped_ || WaitForSingleObject(p_->proceso, 0) == WAIT_OBJECT_0;
}

Proceso::~Proceso() {
  if (esperado_) return;
  Matar();
  cerrar(p_->entrada);
  cerrar(p_->salida);
  cerrar(p_->datos);
  WaitForSingleObject(p_->proceso, INFINITE);
}

}  // namespace bv
