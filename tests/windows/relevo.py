"""The Linux half of the Windows stand-ins (suplente.cpp): runs the real Linux program for
each stand-in that connects, with Wine's drive paths turned into Linux paths, and streams the
standard streams both ways until the real program ends; then the stand-in ends with its
status. When the stand-in's connection goes (it ended or was killed: job object,
TerminateProcess, a tree kill), the real program's whole process group is killed at once.

Test support only. Used in-process by the Windows local-mode test:

    relevo = Relevo(prefijo_wine, {"mariadbd": ["/ruta/al/envoltorio"], ...})
    entorno["BV_RELEVO"] = relevo.direccion
    ...
    relevo.corridas()   # what ran: program, Linux arguments, status, killed or not
    relevo.vivas()      # real programs still running

The wire format is described in suplente.cpp.
"""
import json
import os
import re
import signal
import socket
import struct
import subprocess
import threading
import time

# Variables that Windows (or Wine) sets for a Windows program and that mean nothing, or the
# wrong thing, to a Linux one: the relay's own values stay.
_DE_WINDOWS = {
    "PATH", "PATHEXT", "TEMP", "TMP", "SYSTEMROOT", "WINDIR", "COMSPEC", "SYSTEMDRIVE", "USERPROFILE",
    "APPDATA", "LOCALAPPDATA", "PROGRAMDATA", "ALLUSERSPROFILE", "PUBLIC", "HOMEDRIVE", "HOMEPATH", "HOME",
    "PROGRAMFILES", "PROGRAMFILES(X86)", "PROGRAMW6432", "COMMONPROGRAMFILES", "COMMONPROGRAMFILES(X86)",
    "COMMONPROGRAMW6432", "OS", "COMPUTERNAME", "USERNAME", "USERDOMAIN", "LOGONSERVER", "SESSIONNAME",
    "NUMBER_OF_PROCESSORS", "DRIVERDATA", "PWD", "OLDPWD", "SHLVL", "_",
}

# A Windows absolute path inside an argument ("--datadir=C:\\x", "\\\\?\\C:\\x", "C:/x"): it
# runs to the end of the argument.
_RUTA = re.compile(r"(?:\\\\\?\\)?\b([A-Za-z]):[\\/]")


def ruta_linux(prefijo, ruta):
    """The Linux path of a Windows path in the Wine prefix (drives through dosdevices).
    Folders are matched without regard to case, as Windows matches them, where the exact
    name does not exist."""
    if ruta.startswith("\\\\?\\"):
        ruta = ruta[4:]
    m = re.match(r"([A-Za-z]):[\\/]?(.*)$", ruta, re.S)
    if not m:
        return ruta
    unidad = os.path.realpath(os.path.join(prefijo, "dosdevices", m.group(1).lower() + ":"))
    actual = unidad
    for parte in [p for p in re.split(r"[\\/]+", m.group(2)) if p]:
        candidato = os.path.join(actual, parte)
        if not os.path.lexists(candidato) and os.path.isdir(actual):
            iguales = [n for n in os.listdir(actual) if n.lower() == parte.lower()]
            if iguales:
                candidato = os.path.join(actual, iguales[0])
        actual = candidato
    return actual


class Relevo:
    def __init__(self, prefijo, programas, registro=None):
        """prefijo: the Wine prefix whose drives the paths name. programas: stand-in name
        (the file name without ".exe", in lower case) -> the Linux command to run, to which
        the stand-in's arguments are appended. registro: a folder that receives each run's
        arguments and output streams, for a failure's reader (N-program.txt)."""
        self.prefijo = prefijo
        self.programas = programas
        self.registro = registro
        if registro:
            os.makedirs(registro, exist_ok=True)
        self._mu = threading.Lock()  # guards _corridas
        self._corridas = []
        self._escucha = socket.socket()
        self._escucha.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self._escucha.bind(("127.0.0.1", 0))
        self._escucha.listen(64)
        self.direccion = "127.0.0.1:%d" % self._escucha.getsockname()[1]
        threading.Thread(target=self._aceptar, daemon=True).start()

    # --- paths

    def linux(self, ruta):
        """The Linux path of a Windows path in the prefix (see ruta_linux)."""
        return ruta_linux(self.prefijo, ruta)

    def traducir(self, texto, carpeta=None):
        """An argument with any Windows path in it turned Linux: an absolute one from where
        it starts to the argument's end, or a whole argument that is a relative path with
        backslashes naming something in carpeta (as "local\\router.php" does for PHP)."""
        m = _RUTA.search(texto)
        if m:
            return texto[:m.start()] + self.linux(texto[m.start():])
        if carpeta and "\\" in texto:
            relativa = texto.replace("\\", "/")
            if os.path.exists(os.path.join(carpeta, relativa)):
                return relativa
        return texto

    # --- what ran

    def corridas(self):
        with self._mu:
            return [dict(c) for c in self._corridas]

    def vivas(self):
        return [c for c in self.corridas() if c["estado"] is None]

    # --- the connections

    def _aceptar(self):
        while True:
            try:
                conexion, _ = self._escucha.accept()
            except OSError:
                return
            threading.Thread(target=self._atender, args=(conexion,), daemon=True).start()

    def _atender(self, conexion):
        envio = threading.Lock()  # one frame at a time on the connection

        def enviar(tipo, datos=b""):
            with envio:
                conexion.sendall(tipo + struct.pack(">I", len(datos)) + datos)

        def recibir():
            cabecera = _leer(conexion, 5)
            if cabecera is None:
                return None, None
            (largo,) = struct.unpack(">I", cabecera[1:])
            datos = _leer(conexion, largo)
            return (cabecera[:1], datos) if datos is not None else (None, None)

        tipo, datos = recibir()
        if tipo != b"H":
            conexion.close()
            return
        h = json.loads(datos.decode("utf-8"))
        nombre = re.split(r"[\\/]", h["programa"])[-1]
        if nombre.lower().endswith(".exe"):
            nombre = nombre[:-4]
        carpeta = self.linux(h["carpeta"]) if h["carpeta"] else None
        corrida = {"programa": nombre.lower(), "args": [self.traducir(a, carpeta) for a in h["args"]],
                   "carpeta": carpeta,
                   "linea": h["linea"], "estado": None, "matada": False, "pid": None, "inicio": time.time()}
        orden = self.programas.get(corrida["programa"])
        if orden is None:
            enviar(b"R", f"relevo: no sé qué programa de Linux es {nombre}\n".encode())
            enviar(b"X", struct.pack(">I", 127))
            conexion.close()
            return
        entorno = dict(os.environ)
        for entrada in h["entorno"]:
            clave, _, valor = entrada.partition("=")
            if clave.upper() in _DE_WINDOWS or clave.upper().startswith(("WINE", "PROCESSOR_")):
                continue
            entorno[clave] = self.traducir(valor)
        try:
            proceso = subprocess.Popen(orden + corrida["args"], cwd=corrida["carpeta"], env=entorno,
                                       stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                       start_new_session=True)
        except OSError as e:
            enviar(b"R", f"relevo: {e}\n".encode())
            enviar(b"X", struct.pack(">I", 127))
            conexion.close()
            return
        corrida["pid"] = proceso.pid
        with self._mu:
            self._corridas.append(corrida)
            numero = len(self._corridas)
        copia = None
        if self.registro:
            copia = open(os.path.join(self.registro, f"{numero:03d}-{corrida['programa']}.txt"), "ab", buffering=0)
            copia.write(("%r\n" % (corrida["args"],)).encode())

        def matar():
            try:
                os.killpg(proceso.pid, signal.SIGKILL)
            except OSError:
                pass

        def entrada():
            # The stand-in's input, until its end; the connection's end is the stand-in's.
            while True:
                tipo, datos = recibir()
                if tipo is None:
                    if proceso.poll() is None:
                        with self._mu:
                            corrida["matada"] = True
                    matar()
                    conexion.close()
                    return
                try:
                    if tipo == b"E":
                        proceso.stdin.write(datos)
                        proceso.stdin.flush()
                    elif tipo == b"e":
                        proceso.stdin.close()
                except (OSError, ValueError):
                    pass

        def salida(flujo, tipo):
            while True:
                trozo = flujo.read1(65536)
                if not trozo:
                    return
                if copia:
                    copia.write(trozo)
                try:
                    enviar(tipo, trozo)
                except OSError:
                    pass

        threading.Thread(target=entrada, daemon=True).start()
        bombas = [threading.Thread(target=salida, args=(proceso.stdout, b"O"), daemon=True),
                  threading.Thread(target=salida, args=(proceso.stderr, b"R"), daemon=True)]
        for b in bombas:
            b.start()
        estado = proceso.wait()
        # Whatever the program left behind in its group ends with it, as its streams do.
        matar()
        for b in bombas:
            b.join(timeout=5)
        estado = estado if estado >= 0 else 128 - estado
        if copia:
            copia.write(b"\n[estado %d]\n" % estado)
            copia.close()
        with self._mu:
            corrida["estado"] = estado
            corrida["fin"] = time.time()
        try:
            # The stand-in ends with it, and its end closes the connection (see entrada).
            enviar(b"X", struct.pack(">I", estado))
        except OSError:
            pass

    def cerrar(self):
        self._escucha.close()
        for c in self.vivas():
            try:
                os.killpg(c["pid"], signal.SIGKILL)
            except OSError:
                pass


def _leer(conexion, n):
    partes = []
    while n > 0:
        try:
            trozo = conexion.recv(n)
        except OSError:
            return None
        if not trozo:
            return None
        partes.append(trozo)
        n -= len(trozo)
    return b"".join(partes)
