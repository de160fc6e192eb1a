"""Reads a built Windows program back with an independent PE reader (Debian's python3-pefile)
and checks what Windows and the user see of it: GUI subsystem, no DLL of ours beside it,
the version block, the icon group and the manifest.

    /usr/bin/python3 comprobar_pe.py PROGRAMA.exe NOMBRE_ORIGINAL VERSION

(Debian's python3-pefile is seen by Debian's own python3 only.) Prints what it checked;
exits 1 with every fault listed.
"""
import struct
import sys
import xml.etree.ElementTree as ET

import pefile

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
IMAGE_SUBSYSTEM_WINDOWS_GUI = 2
ESPANOL_UTF16 = "0c0a04b0"
WINDOWS_10 = "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"
# Libraries that every Windows 10 has; anything else would have to ship beside the program.
DEL_SISTEMA = {
    "kernel32.dll", "msvcrt.dll", "user32.dll", "advapi32.dll", "shell32.dll", "ole32.dll",
    "ws2_32.dll", "mswsock.dll", "bcrypt.dll", "crypt32.dll", "secur32.dll", "iphlpapi.dll",
    "normaliz.dll", "wldap32.dll", "winspool.drv", "shlwapi.dll", "userenv.dll", "rpcrt4.dll",
}

fallos = []


def comprobar(condicion, mensaje):
    if not condicion:
        fallos.append(mensaje)


def recursos(pe, tipo):
    """{id: [data bytes, one per language]} for one resource type."""
    salida = {}
    if not hasattr(pe, "DIRECTORY_ENTRY_RESOURCE"):
        return salida
    for t in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        if t.id != tipo:
            continue
        for nombre in t.directory.entries:
            for idioma in nombre.directory.entries:
                d = idioma.data.struct
                salida.setdefault(nombre.id, []).append(pe.get_data(d.OffsetToData, d.Size))
    return salida


def main():
    ruta, original, version = sys.argv[1], sys.argv[2], sys.argv[3]
    pe = pefile.PE(ruta)

    comprobar(pe.FILE_HEADER.Machine == pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_AMD64"], "no es x86-64")
    comprobar(pe.OPTIONAL_HEADER.Subsystem == IMAGE_SUBSYSTEM_WINDOWS_GUI,
              f"subsistema {pe.OPTIONAL_HEADER.Subsystem}, no GUI (2): abriría una consola")

    dlls = sorted({i.dll.decode().lower() for i in getattr(pe, "DIRECTORY_ENTRY_IMPORT", [])})
    ajenas = [d for d in dlls if d not in DEL_SISTEMA and not d.startswith("api-ms-win-")]
    comprobar(not ajenas, f"importa bibliotecas que no son del sistema: {ajenas}")

    # Version block: fixed part, then the Spanish UTF-16 strings and the translation.
    fijo = pe.VS_FIXEDFILEINFO[0]
    numeros = (fijo.FileVersionMS >> 16, fijo.FileVersionMS & 0xFFFF, fijo.FileVersionLS >> 16, fijo.FileVersionLS & 0xFFFF)
    comprobar(".".join(map(str, numeros)) == version, f"versión de archivo {numeros}")
    producto = (fijo.ProductVersionMS >> 16, fijo.ProductVersionMS & 0xFFFF, fijo.ProductVersionLS >> 16, fijo.ProductVersionLS & 0xFFFF)
    comprobar(".".join(map(str, producto)) == version, f"versión de producto {producto}")
    textos, traducciones = {}, []
    for info in pe.FileInfo[0]:
        if info.Key == b"StringFileInfo":
            for tabla in info.StringTable:
                textos[tabla.LangID.decode().lower()] = {k.decode(): v.decode() for k, v in tabla.entries.items()}
        elif info.Key == b"VarFileInfo":
            for var in info.Var:
                traducciones += var.entry.values()
    comprobar(list(textos) == [ESPANOL_UTF16], f"tablas de textos {list(textos)}, se esperaba solo {ESPANOL_UTF16}")
    comprobar("0x0c0a 0x04b0" in traducciones, f"traducción {traducciones}")
    esperados = {
        "FileDescription": "Brevanto TPV: punto de venta para bares, peluquerías y comercios",
        "ProductName": "Brevanto TPV",
        "OriginalFilename": original,
        "FileVersion": version,
        "ProductVersion": version,
    }
    t = textos.get(ESPANOL_UTF16, {})
    for clave, valor in esperados.items():
        comprobar(t.get(clave) == valor, f"{clave} = {t.get(clave)!r}, se esperaba {valor!r}")

    # Icon group: the sizes Explorer picks from, each pointing at an icon that exists.
    grupos = recursos(pe, RT_GROUP_ICON)
    iconos = recursos(pe, RT_ICON)
    comprobar(len(grupos) == 1, f"{len(grupos)} grupos de iconos")
    tamanos = set()
    for datos in grupos.values():
        _, tipo, n = struct.unpack_from("<HHH", datos[0])
        comprobar(tipo == 1, "el grupo no es de iconos")
        for i in range(n):
            ancho, alto, _, _, _, bits, _, ident = struct.unpack_from("<BBBBHHIH", datos[0], 6 + 14 * i)
            tamanos.add(ancho or 256)
            comprobar(ident in iconos, f"el icono {ident} del grupo no está")
            comprobar(bits == 32, f"icono {ancho or 256} px de {bits} bits")
    for t_ in (16, 32, 48, 256):
        comprobar(t_ in tamanos, f"falta el icono de {t_} px (hay {sorted(tamanos)})")

    # Manifest: resource 1, read as XML.
    manifiestos = recursos(pe, RT_MANIFEST)
    comprobar(list(manifiestos) == [1], f"manifiestos {list(manifiestos)}, se esperaba uno con id 1")
    if 1 in manifiestos:
        raiz = ET.fromstring(manifiestos[1][0])
        todos = list(raiz.iter())

        def valor(local):
            return [e.text or e.attrib for e in todos if e.tag.split("}")[-1] == local]

        nivel = [e.attrib.get("level") for e in todos if e.tag.endswith("requestedExecutionLevel")]
        comprobar(nivel == ["asInvoker"], f"nivel de ejecución {nivel}")
        comprobar(valor("dpiAwareness") == ["system"], f"dpiAwareness {valor('dpiAwareness')}")
        comprobar(valor("dpiAware") == ["true"], f"dpiAware {valor('dpiAware')}")
        comprobar(valor("longPathAware") == ["true"], f"longPathAware {valor('longPathAware')}")
        sistemas = [e.attrib.get("Id", "").lower() for e in todos if e.tag.endswith("supportedOS")]
        comprobar(WINDOWS_10 in sistemas, f"supportedOS {sistemas}")

    if fallos:
        print(f"{ruta}:")
        for f in fallos:
            print("  " + f)
        sys.exit(1)
    print(f"{original}: GUI, {len(dlls)} DLL del sistema, versión {version} en español, "
          f"iconos {sorted(tamanos)}, manifiesto asInvoker/system/longPathAware/Windows 10")


if __name__ == "__main__":
    main()
