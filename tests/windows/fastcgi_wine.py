"""php-cgi for the Windows local-mode test, run by the relay in place of the package's
php-cgi.exe. The program under Wine sends its FastCGI requests with Windows paths in
DOCUMENT_ROOT and SCRIPT_FILENAME, which the real php-cgi, on Linux, cannot open. So this
front listens where php-cgi was told to (-b ADDRESS), runs the demo package's Linux php-cgi
with the same arguments and environment on a loopback port of its own, and passes each
connection through both ways, with those two parameters turned into Linux paths. It ends
with php-cgi's status; when the relay kills it (its process group, once the stand-in goes),
php-cgi and its children end with it.

    fastcgi_wine.py PREFIJO PHP_CGI ARGUMENTS...

Test support only.
"""
import ctypes
import os
import signal
import socket
import struct
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from relevo import ruta_linux  # noqa: E402

_PARAMS = 4
_RUTAS = {b"DOCUMENT_ROOT", b"SCRIPT_FILENAME"}


def _leer(s, n):
    datos = b""
    while len(datos) < n:
        trozo = s.recv(n - len(datos))
        if not trozo:
            return None
        datos += trozo
    return datos


def _registro(s):
    cabecera = _leer(s, 8)
    if cabecera is None:
        return None
    _, tipo, id_, largo, relleno, _ = struct.unpack(">BBHHBB", cabecera)
    contenido = _leer(s, largo + relleno)
    if contenido is None:
        return None
    return tipo, id_, contenido[:largo]


def _registros(tipo, id_, contenido):
    """contenido in records of at most 65535 bytes; an empty one ends a stream."""
    trozos = [contenido[i:i + 65535] for i in range(0, len(contenido), 65535)] or [b""]
    return b"".join(struct.pack(">BBHHBB", 1, tipo, id_, len(t), 0, 0) + t for t in trozos)


def _pares(datos):
    i = 0
    while i < len(datos):
        largos = []
        for _ in range(2):
            if datos[i] & 0x80:
                largos.append(struct.unpack(">I", datos[i:i + 4])[0] & 0x7FFFFFFF)
                i += 4
            else:
                largos.append(datos[i])
                i += 1
        nombre = datos[i:i + largos[0]]
        valor = datos[i + largos[0]:i + largos[0] + largos[1]]
        i += largos[0] + largos[1]
        yield nombre, valor


def _largo(n):
    return bytes([n]) if n < 128 else struct.pack(">I", n | 0x80000000)


def _traducidos(prefijo, datos):
    salida = b""
    for nombre, valor in _pares(datos):
        if nombre in _RUTAS:
            valor = ruta_linux(prefijo, valor.decode("utf-8")).encode("utf-8")
        salida += _largo(len(nombre)) + _largo(len(valor)) + nombre + valor
    return salida


def _atender(prefijo, cliente, puerto):
    try:
        php = socket.create_connection(("127.0.0.1", puerto))
    except OSError:
        cliente.close()
        return

    def respuestas():
        try:
            while True:
                trozo = php.recv(65536)
                if not trozo:
                    break
                cliente.sendall(trozo)
        except OSError:
            pass
        for s in (cliente, php):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    threading.Thread(target=respuestas, daemon=True).start()
    parametros = b""
    try:
        while True:
            r = _registro(cliente)
            if r is None:
                break
            tipo, id_, contenido = r
            if tipo != _PARAMS:
                php.sendall(_registros(tipo, id_, contenido))
            elif contenido:
                parametros += contenido
            else:
                php.sendall(_registros(_PARAMS, id_, _traducidos(prefijo, parametros))
                            + _registros(_PARAMS, id_, b""))
                parametros = b""
    except OSError:
        pass
    try:
        php.shutdown(socket.SHUT_WR)
    except OSError:
        pass


def _atado():
    """In php-cgi before it starts: a group of its own, which makes its setsid() fail (it
    would leave the relay's reach in a session of its own), and TERM when this front dies,
    which php-cgi passes on to its children before it ends."""
    os.setpgrp()
    ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG


def main():
    prefijo, programa, args = sys.argv[1], sys.argv[2], sys.argv[3:]
    i = args.index("-b")
    anfitrion, _, puerto = args[i + 1].rpartition(":")
    libre = socket.socket()
    libre.bind(("127.0.0.1", 0))
    interno = libre.getsockname()[1]
    libre.close()
    real = args[:i + 1] + [f"127.0.0.1:{interno}"] + args[i + 2:]
    hijo = subprocess.Popen([programa] + real, preexec_fn=_atado)
    # The front opens only once php-cgi listens: the program takes an answering port for a
    # ready worker.
    for _ in range(200):
        try:
            socket.create_connection(("127.0.0.1", interno), timeout=1).close()
            break
        except OSError:
            if hijo.poll() is not None:
                sys.exit(hijo.returncode)
            time.sleep(0.05)
    escucha = socket.socket()
    escucha.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    escucha.bind((anfitrion, int(puerto)))
    escucha.listen(64)

    def aceptar():
        while True:
            cliente, _ = escucha.accept()
            threading.Thread(target=_atender, args=(prefijo, cliente, interno), daemon=True).start()

    threading.Thread(target=aceptar, daemon=True).start()
    sys.exit(hijo.wait())


if __name__ == "__main__":
    main()
