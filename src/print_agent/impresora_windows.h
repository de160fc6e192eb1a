// The Windows spooler back-end: printers, their paper widths, the default printer, and one
// RAW job per ticket, through functions of winspool.drv looked up by name at first use (a
// missing function makes its operations fail, never the program). No state beyond the
// function table, which is read-only once loaded; any thread, each call with its own handle.
#pragma once

#include <windows.h>
#include <winspool.h>

#include <optional>

#include "print_agent/impresora.h"

namespace bv {

// The spooler functions the back-end calls, as winspool.drv exports them; null when missing.
struct Winspool {
  decltype(&::EnumPrintersW) EnumPrintersW = nullptr;
  decltype(&::DeviceCapabilitiesW) DeviceCapabilitiesW = nullptr;
  decltype(&::GetDefaultPrinterW) GetDefaultPrinterW = nullptr;
  decltype(&::OpenPrinterW) OpenPrinterW = nullptr;
  decltype(&::GetPrinterW) GetPrinterW = nullptr;
  decltype(&::StartDocPrinterW) StartDocPrinterW = nullptr;
  decltype(&::StartPagePrinter) StartPagePrinter = nullptr;
  decltype(&::WritePrinter) WritePrinter = nullptr;
  decltype(&::EndPagePrinter) EndPagePrinter = nullptr;
  decltype(&::EndDocPrinter) EndDocPrinter = nullptr;
  decltype(&::ClosePrinter) ClosePrinter = nullptr;
};

// Looks the functions up in the named library (loaded for good); all null when it is missing.
Winspool cargarWinspool(const wchar_t* biblioteca);

class Windows final : public Impresoras {
 public:
  Windows() = default;  // winspool.drv, loaded at first use
  explicit Windows(const Winspool& funciones) : propias_(funciones) {}

  Hecho Imprimir(const std::string& nombre, std::string_view datos) override;
  Resultado<std::vector<Impresora>> Lista() override;
  std::string Predeterminada() override;
  std::string Aviso(const std::string& nombre) override;

 private:
  const Winspool& funciones() const;

  const std::optional<Winspool> propias_;
};

}  // namespace bv
