// The machine identifier under Wine: the registry's MachineGuid through the 64-bit view, and
// the host name in its place while the value cannot be read.
#include <windows.h>

#include <gtest/gtest.h>

#include "base/ancho_windows.h"
#include "cloud/nube.h"

namespace bv {
namespace {

constexpr const wchar_t* kClave = L"SOFTWARE\\Microsoft\\Cryptography";

// Sets (or, with nullptr, deletes) MachineGuid; true when it worked.
bool ponerGuid(const wchar_t* valor) {
  HKEY k = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kClave, 0, KEY_SET_VALUE | KEY_WOW64_64KEY, &k) != 0)
    return false;
  LONG r = 0;
  if (valor == nullptr) {
    r = RegDeleteValueW(k, L"MachineGuid");
  } else {
    r = RegSetValueExW(k, L"MachineGuid", 0, REG_SZ, reinterpret_cast<const BYTE*>(valor),
                       static_cast<DWORD>((wcslen(valor) + 1) * sizeof(wchar_t)));
  }
  RegCloseKey(k);
  return r == 0;
}

std::wstring guidActual() {
  wchar_t buf[128] = {0};
  DWORD tam = sizeof buf;
  if (RegGetValueW(HKEY_LOCAL_MACHINE, kClave, L"MachineGuid",
                   RRF_RT_REG_SZ | RRF_SUBKEY_WOW6464KEY, nullptr, buf, &tam) != 0) {
    return {};
  }
  return buf;
}

TEST(IdMaquina, MachineGuidElseTheHostName) {
  const std::wstring original = guidActual();
  ASSERT_FALSE(original.empty()) << "Wine's prefix has a MachineGuid";
  EXPECT_EQ(idMaquina(), estrecho(original));
  ASSERT_FALSE(nombreEquipo().empty());

  ASSERT_TRUE(ponerGuid(L"  1b4e28ba-2fa1-11d2-883f-0016d3cca427\r\n"));
  EXPECT_EQ(idMaquina(), "  1b4e28ba-2fa1-11d2-883f-0016d3cca427\r\n");  // trimmed by the digest
  // Longer than the 128-unit buffer: the read fails and the host name stands in.
  const std::wstring largo(200, L'a');
  ASSERT_TRUE(ponerGuid(largo.c_str()));
  EXPECT_EQ(idMaquina(), nombreEquipo());
  ASSERT_TRUE(ponerGuid(nullptr));
  EXPECT_EQ(idMaquina(), nombreEquipo());

  ASSERT_TRUE(ponerGuid(original.c_str()));
  EXPECT_EQ(idMaquina(), estrecho(original));
}

}  // namespace
}  // namespace bv
