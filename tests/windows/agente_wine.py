"""The Windows print agent end to end under Wine, driven from Linux as a user and a POS would.

    /usr/bin/python3 agente_wine.py archivo WINE-EJECUTAR PREFIJO brevanto-impresion.exe VERSION
    /usr/bin/python3 agente_wine.py cups    WINE-EJECUTAR PREFIJO brevanto-impresion.exe VERSION CUPS

archivo: started from a download folder, the program installs itself into
%LOCALAPPDATA%\\Brevanto, writes its Startup shortcut and hands over to the installed copy;
a second start exits; the status page answers on 127.0.0.1; a connection code pasted through
the page connects it to a loopback print queue, whose tickets come out of the file printer
byte for byte; agente.log records the start.
cups: the same agent with the spooler back-end prints on Wine printers backed by the private
CUPS scheduler that the test fixture started, byte for byte.

Each run uses its own Wine prefix and stops only that prefix's processes at the end.
"""
import base64
import glob
import html.parser
import http.server
import json
import os
import shutil
import socket
import subprocess
import sys
import threading
import time
import urllib.error
import urllib.parse
import urllib.request

LIMITE = 120  # seconds; Wine on a busy two-core machine is slow to start


class Cola:
    """A POS print queue on 127.0.0.1: hands out the queued jobs, records every request."""

    def __init__(self, token):
        self.token = token
        self.trabajos = []
        self.peticiones = []
        self.mu = threading.Lock()
        cola = self

        class Manejador(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def responder(self, estado, cuerpo=b""):
                self.send_response(estado)
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(cuerpo)))
                self.end_headers()
                self.wfile.write(cuerpo)

            def atender(self, cuerpo):
                url = urllib.parse.urlsplit(self.path)
                consulta = dict(urllib.parse.parse_qsl(url.query))
                campos = dict(urllib.parse.parse_qsl(cuerpo.decode("utf-8", "replace")))
                with cola.mu:
                    cola.peticiones.append((consulta.get("action"), consulta, campos))
                    if url.path != "/Tpv" or consulta.get("token") != cola.token:
                        return self.responder(401)
                    if consulta.get("action") == "print-next":
                        if not cola.trabajos:
                            return self.responder(204)
                        return self.responder(200, json.dumps(cola.trabajos.pop(0)).encode())
                return self.responder(200, b'{"ok":true}')

            def do_GET(self):
                self.atender(b"")

            def do_POST(self):
                self.atender(self.rfile.read(int(self.headers.get("Content-Length", "0"))))

        self.servidor = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Manejador)
        threading.Thread(target=self.servidor.serve_forever, daemon=True).start()
        self.url = f"http://127.0.0.1:{self.servidor.server_address[1]}"

    def encolar(self, ident, impresora, datos):
        with self.mu:
            self.trabajos.append({"id": ident, "destino": "Barra", "impresora": impresora, "ancho": 80,
                                  "escpos": base64.b64encode(datos).decode()})

    def de(self, accion):
        with self.mu:
            return [(c, f) for a, c, f in self.peticiones if a == accion]

    def codigo(self):
        datos = json.dumps({"url": self.url, "token": self.token}).encode()
        return "BV1:" + base64.urlsafe_b64encode(datos).decode().rstrip("=")


def esperar(pred, que, limite=LIMITE):
    fin = time.monotonic() + limite
    while time.monotonic() < fin:
        valor = pred()
        if valor:
            return valor
        time.sleep(0.2)
    raise AssertionError(f"no ha pasado en {limite} s: {que}")


def puerto_libre():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def pedir(puerto, ruta="/", datos=None):
    """(status, body) from the status server, as a browser on this computer asks."""
    peticion = urllib.request.Request(f"http://127.0.0.1:{puerto}{ruta}", data=datos)

    class SinRedirigir(urllib.request.HTTPRedirectHandler):
        def redirect_request(self, *args):
            return None

    try:
        r = urllib.request.build_opener(SinRedirigir).open(peticion, timeout=10)
        return r.status, r.read().decode("utf-8", "replace")
    except urllib.error.HTTPError as e:
        return e.code, e.read().decode("utf-8", "replace")
    except OSError:
        return None, ""


class CampoCsrf(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.valor = None

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == "input" and a.get("name") == "csrf":
            self.valor = a.get("value")


class Wine:
    def __init__(self, ejecutar, prefijo, entorno):
        self.ejecutar, self.prefijo = ejecutar, prefijo
        self.entorno = dict(os.environ, **entorno)
        for v in ("BV_NO_INSTALAR", "BV_CONFIG", "BV_IMPRESORA_ARCHIVO", "BV_MODO", "HTTP_PROXY", "http_proxy"):
            if v not in entorno:
                self.entorno.pop(v, None)
        self.procesos = []

    def lanzar(self, programa, *args, **entorno):
        p = subprocess.Popen([self.ejecutar, self.prefijo, programa, *args], env=dict(self.entorno, **entorno),
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self.procesos.append(p)
        return p

    def ruta(self, ventanas):
        """Linux path of a C:\\ path inside the prefix."""
        assert ventanas[:3].upper() == "C:\\"
        return os.path.join(self.prefijo, "drive_c", *ventanas[3:].split("\\"))

    def local_appdata(self):
        """%LOCALAPPDATA% of the prefix's user (the folder exists once the prefix does)."""
        def buscar():
            carpetas = [c for c in glob.glob(os.path.join(self.prefijo, "drive_c/users/*/AppData/Local"))
                        if os.sep + "Public" + os.sep not in c]
            return carpetas[0] if carpetas else None

        return esperar(buscar, "la carpeta de usuario de Wine")

    def accesos_de_inicio(self):
        """The shortcuts in the user's Startup folder (Wine spells it "StartUp")."""
        return [a for a in glob.glob(os.path.join(self.prefijo, "drive_c/users/*/AppData/Roaming/Microsoft/Windows/"
                                                                "Start Menu/Programs/*/*.lnk"))
                if os.path.basename(os.path.dirname(a)).lower() == "startup"]

    def parar(self):
        servidor = shutil.which("wineserver") or "/usr/lib/wine/wineserver"
        subprocess.run([servidor, "-k"], env=dict(os.environ, WINEPREFIX=self.prefijo), check=False)
        for p in self.procesos:
            try:
                p.wait(timeout=30)
            except subprocess.TimeoutExpired:
                p.kill()


def conectar_por_la_pagina(puerto, codigo):
    estado, pagina = pedir(puerto)
    assert estado == 200, (estado, pagina)
    lector = CampoCsrf()
    lector.feed(pagina)
    assert lector.valor, "la página no trae el campo csrf"
    datos = urllib.parse.urlencode({"csrf": lector.valor, "codigo": codigo}).encode()
    estado, cuerpo = pedir(puerto, "/codigo", datos)
    assert estado == 303, (estado, cuerpo)


TODOS_LOS_BYTES = bytes(range(256))
TICKET_2 = b"\x1b@Ticket 2\n\x1dV\x00"


def caso_archivo(wine, exe, version):
    puerto = puerto_libre()
    cola = Cola(base64.b16encode(os.urandom(16)).decode().lower())
    entorno = {"BV_PUERTO": str(puerto), "BV_IMPRESORA_ARCHIVO": "C:\\tickets.bin"}
    wine.entorno.update(entorno)

    # A fresh Windows user: no earlier installation, tickets or log.
    wine.lanzar("cmd", "/c", "exit").wait(timeout=LIMITE * 2)
    datos = os.path.join(wine.local_appdata(), "Brevanto")
    shutil.rmtree(datos, ignore_errors=True)
    for viejo in [wine.ruta("C:\\tickets.bin")] + wine.accesos_de_inicio():
        if os.path.exists(viejo):
            os.remove(viejo)
    descargas = wine.ruta("C:\\descargas")
    os.makedirs(descargas, exist_ok=True)
    shutil.copyfile(exe, os.path.join(descargas, "brevanto-impresion.exe"))

    # Started by the user from the download: installs, launches the installed copy, ends.
    primero = wine.lanzar("C:\\descargas\\brevanto-impresion.exe")
    salida, _ = primero.communicate(timeout=LIMITE)
    assert primero.returncode == 0, (primero.returncode, salida)
    instalado = os.path.join(datos, "brevanto-impresion.exe")
    with open(instalado, "rb") as a, open(exe, "rb") as b:
        assert a.read() == b.read(), "el ejecutable instalado no es el mismo"
    inicio = [a for a in wine.accesos_de_inicio() if os.path.basename(a) == "Brevanto impresión.lnk"]
    assert inicio, "no hay acceso en la carpeta de inicio"
    if shutil.which("lnkinfo"):
        info = subprocess.run(["lnkinfo", inicio[0]], capture_output=True, text=True, check=True).stdout
        assert "--segundo-plano" in info and "brevanto-impresion.exe" in info, info

    # The installed copy serves the status page on loopback.
    esperar(lambda: pedir(puerto)[0] == 200, "la página de estado de la copia instalada")
    estado, pagina = pedir(puerto)
    assert version in pagina, "la página no muestra la versión"

    # A second copy of the same mode finds the port taken and ends at once.
    segundo = wine.lanzar("C:\\descargas\\brevanto-impresion.exe", "--segundo-plano")
    segundo.communicate(timeout=LIMITE)
    assert segundo.returncode == 0, segundo.returncode
    assert pedir(puerto)[0] == 200, "la primera copia ha dejado de contestar"

    # The connection code pasted through the page; then the queue's tickets print.
    cola.encolar(1, "", TODOS_LOS_BYTES)
    cola.encolar(2, "", TICKET_2)
    conectar_por_la_pagina(puerto, cola.codigo())
    config = os.path.join(datos, "config.json")
    esperar(lambda: os.path.exists(config), "config.json en %LOCALAPPDATA%\\Brevanto")
    with open(config, encoding="utf-8") as f:
        assert json.load(f) == {"url": cola.url, "token": cola.token}
    esperar(lambda: len(cola.de("print-done")) == 2, "los dos tickets impresos")
    with open(wine.ruta("C:\\tickets.bin"), "rb") as f:
        assert f.read() == TODOS_LOS_BYTES + TICKET_2, "la impresora de archivo no tiene los bytes de los tickets"
    informe = cola.de("print-impresoras")
    assert informe and informe[0][1]["predeterminada"] == "Archivo", informe
    assert all(c["v"] == version for _, c, _ in cola.peticiones), "peticiones sin la versión"

    with open(os.path.join(datos, "agente.log"), encoding="utf-8") as f:
        registro = f.read()
    assert f"programa de impresión {version} en marcha" in registro, registro
    print(f"instalado, acceso de inicio, segunda copia rechazada, código por la página, "
          f"2 tickets por la impresora de archivo, agente.log en {datos}")


def caso_cups(wine, exe, version, cups):
    puerto = puerto_libre()
    cola = Cola(base64.b16encode(os.urandom(16)).decode().lower())
    config = wine.ruta("C:\\agente\\config.json")
    os.makedirs(os.path.dirname(config), exist_ok=True)
    with open(config, "w", encoding="utf-8") as f:
        json.dump({"url": cola.url, "token": cola.token}, f)
    cola.encolar(1, "estrecha", TODOS_LOS_BYTES)
    cola.encolar(2, "", TICKET_2)  # no printer named: the default one
    agente = wine.lanzar(exe, "--segundo-plano", BV_PUERTO=str(puerto), BV_NO_INSTALAR="1",
                         BV_CONFIG="C:\\agente\\config.json", BV_CUPS_PARA_WINE=cups)
    try:
        esperar(lambda: len(cola.de("print-done")) == 2 or agente.poll() is not None, "los dos tickets impresos")
        assert agente.poll() is None, agente.communicate()[0]
        _, campos = cola.de("print-impresoras")[0]
        nombres = [i["nombre"] for i in json.loads(campos["impresoras"])]
        assert sorted(nombres) == ["ancha", "doble", "estrecha"], nombres
        assert campos["predeterminada"] == "ancha", campos

        def llegado(impresora, datos):
            for archivo in glob.glob(os.path.join(cups, "salida", impresora, "*.bin")):
                with open(archivo, "rb") as f:
                    if f.read() == datos:
                        return True
            return False

        esperar(lambda: llegado("estrecha", TODOS_LOS_BYTES), "el ticket en la cola CUPS estrecha, byte a byte")
        esperar(lambda: llegado("ancha", TICKET_2), "el ticket en la predeterminada (ancha), byte a byte")
    finally:
        if agente.poll() is None:
            wine.parar()
    print("2 tickets por el spooler de Wine hasta el CUPS privado, byte a byte")


def main():
    caso, ejecutar, prefijo, exe, version = sys.argv[1:6]
    # The installed copy asks the download area for updates: a closed port on loopback, never
    # the real one.
    wine = Wine(ejecutar, prefijo, {"BV_PAQUETES": "http://127.0.0.1:9/"})
    try:
        if caso == "archivo":
            caso_archivo(wine, exe, version)
        else:
            caso_cups(wine, exe, version, sys.argv[6])
    finally:
        wine.parar()


if __name__ == "__main__":
    main()
