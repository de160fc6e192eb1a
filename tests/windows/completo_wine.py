"""The complete version on Windows: a program with the POS package appended prepares the
package from itself under Wine, with no package beside it and no network.

    /usr/bin/python3 completo_wine.py WINE-EJECUTAR PREFIJO ANEXAR PREPARAR.exe "BREVANTO TPV.exe" CARPETA

PREPARAR.exe prepares the package the way the local POS start does and prints "<folder>
<version>". It is appended to twice: by ANEXAR (offsets recounted from the start of the
file) and by plain concatenation (the reader must then find the archive behind the
program's own bytes). The real program gets the same package appended by ANEXAR and must
still be a sound PE whose overlay is exactly the package, as Windows and the reader see it.
Paths hold a non-ASCII letter, as a Spanish user's folders do.
"""
import os
import shutil
import socket
import struct
import subprocess
import sys
import zipfile

import pefile  # Debian's python3-pefile


def ruta_windows(ruta):
    return "Z:" + ruta.replace("/", "\\")


def puerto_cerrado():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def paquete(destino):
    with zipfile.ZipFile(destino, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("version.txt", "2026.10.1\n")
        z.writestr("app/index.php", "<?php echo 'hola';")
        z.writestr("app/año/léeme.txt", "ñ\r\n")
        z.writestr("php/php.exe", b"MZ" + bytes(4096))
        z.writestr("mariadb/bin/mariadbd.exe", b"MZ" + bytes(4096))


def main():
    wine, prefijo, anexar, preparar, programa, carpeta = sys.argv[1:7]
    shutil.rmtree(carpeta, ignore_errors=True)
    base = os.path.join(carpeta, "Descargas de Begoña")
    os.makedirs(base)
    zip_ = os.path.join(carpeta, "brevanto-local-windows.zip")
    paquete(zip_)
    fallos = []

    def comprobar(cond, texto):
        if not cond:
            fallos.append(texto)
            print("FALLO:", texto)

    def ejecutar(exe, raiz):
        env = dict(os.environ, BV_PAQUETES=f"http://127.0.0.1:{puerto_cerrado()}/")
        r = subprocess.run([wine, prefijo, exe, ruta_windows(raiz)], env=env, capture_output=True,
                           timeout=300)
        return r.returncode, r.stdout.decode("utf-8", "replace") + r.stderr.decode("utf-8", "replace")

    # Both ways of appending, each into a local root of its own.
    recontado = os.path.join(base, "completo.exe")
    subprocess.run([anexar, preparar, zip_, recontado], check=True)
    crudo = os.path.join(base, "anexado.exe")
    with open(crudo, "wb") as f:
        f.write(open(preparar, "rb").read() + open(zip_, "rb").read())
    for nombre, exe in (("recontado", recontado), ("crudo", crudo)):
        raiz = os.path.join(carpeta, "local " + nombre)
        estado, salida = ejecutar(exe, raiz)
        comprobar(estado == 0, f"{nombre}: estado {estado}: {salida}")
        comprobar(salida.strip().endswith(" 2026.10.1") and "programa" in salida, f"{nombre}: salida {salida!r}")
        hecho = os.path.join(raiz, "programa", "2026.10.1")
        for dentro, esperado in (("app/index.php", b"<?php echo 'hola';"), ("app/año/léeme.txt", b"\xc3\xb1\r\n"),
                                 ("version.txt", b"2026.10.1\n")):
            leido = open(os.path.join(hecho, dentro), "rb").read() if os.path.exists(os.path.join(hecho, dentro)) else None
            comprobar(leido == esperado, f"{nombre}: {dentro} = {leido!r}")
        comprobar(not os.path.exists(os.path.join(raiz, "brevanto-local-windows.zip")), f"{nombre}: downloaded")

    # No package anywhere and no network: the message that points at the complete version.
    estado, salida = ejecutar(preparar, os.path.join(carpeta, "local vacio"))
    comprobar(estado == 1 and "no está el paquete del TPV y no se ha podido descargar (" in salida
              and "versión completa" in salida, f"sin paquete: {estado} {salida!r}")

    # The shipped program with the package appended: still the same PE, the package its overlay.
    completo = os.path.join(carpeta, "Brevanto TPV completo.exe")
    subprocess.run([anexar, programa, zip_, completo], check=True)
    pe = pefile.PE(completo)
    inicio = pe.get_overlay_data_start_offset()
    comprobar(inicio == os.path.getsize(programa), f"overlay at {inicio}, program is {os.path.getsize(programa)}")
    comprobar(pe.OPTIONAL_HEADER.Subsystem == pefile.SUBSYSTEM_TYPE["IMAGE_SUBSYSTEM_WINDOWS_GUI"], "subsystem")
    with zipfile.ZipFile(completo) as z:
        comprobar(z.testzip() is None and z.read("version.txt") == b"2026.10.1\n", "zip inside the program")
    # Recounted offsets: the central directory's position is counted from the file's start.
    datos = open(completo, "rb").read()
    fin = datos.rfind(b"PK\x05\x06")
    (directorio,) = struct.unpack("<I", datos[fin + 16:fin + 20])
    comprobar(directorio > inicio, f"central directory at {directorio}, overlay at {inicio}")

    if fallos:
        sys.exit(1)
    print("ok")


if __name__ == "__main__":
    main()
