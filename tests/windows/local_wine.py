"""Local mode on Windows, whole: "Brevanto TPV.exe" under Wine, from an empty Windows user
whose name has a space, accents and an apostrophe, to a sale's printed ticket, a backup in
the cloud and an orderly stop at sign-out.

    /usr/bin/python3 local_wine.py WINE-EJECUTAR PREFIJO "Brevanto TPV.exe" SUPLENTE.exe \
        FIN-DE-SESION.exe VERSION CARPETA

The POS package is the demo package with its programs replaced by SUPLENTE.exe under each
program's Windows name (mariadb\\bin\\mariadbd.exe, php\\php.exe, ...): each hands its run to
the relay (relevo.py), which runs Debian's real server or tool on Linux. The demo cloud
serves the package and the account requests behind a TLS front on "localhost", so the
download and every cloud request go through Schannel with a test authority.

The Windows user's name is BV_USUARIO_WINDOWS (default below); the prefix is made afresh
for it on every run.
"""
import base64
import glob
import hashlib
import html.parser
import http.cookiejar
import json
import os
import re
import shutil
import signal
import socket
import sqlite3
import select
import ssl
import subprocess
import sys
import tarfile
import threading
import time
import urllib.error
import urllib.parse
import urllib.request
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import agente_wine  # noqa: E402
from agente_wine import puerto_libre  # noqa: E402
from https_wine import autoridad  # noqa: E402
from relevo import Relevo  # noqa: E402

RAIZ = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
USUARIO = os.environ.get("BV_USUARIO_WINDOWS") or "Begoña Núñez O'Brien"
LIMITE = int(os.environ.get("BV_LOCAL_WINE_LIMITE", "240"))  # seconds; Wine on a busy two-core machine is slow


def paso(texto):
    print(time.strftime("%H:%M:%S"), texto, flush=True)


# Checks run at every turn of a wait: each raises AssertionError when something has gone
# wrong that no waiting mends (a crash).
VIGILANCIAS = []


def esperar(pred, que, limite=LIMITE):
    fin = time.monotonic() + limite
    while time.monotonic() < fin:
        for vigilar in VIGILANCIAS:
            vigilar()
        valor = pred()
        if valor:
            return valor
        time.sleep(0.25)
    raise AssertionError(f"no ha pasado en {limite} s: {que}")


def windows(ruta):
    """A Linux path as Wine's Z: drive names it."""
    return "Z:" + ruta.replace("/", "\\")


# --- the package, the cloud and its TLS front

def paquete_windows(carpeta, suplente):
    """The demo package with Windows programs: each of its Linux programs becomes the
    stand-in under the Windows name; everything else (application, php.ini, the server's
    SQL scripts) stays as it is."""
    construido = os.path.join(carpeta, "linux")
    subprocess.run([os.path.join(RAIZ, "demo/paquete/construir"), "--salida", construido], check=True,
                   stdout=subprocess.DEVNULL)
    programas = {"php/php", "php/php-cgi", "mariadb/bin/mariadbd", "mariadb/bin/mariadb", "mariadb/bin/mariadb-admin",
                 "mariadb/bin/mariadb-dump"}
    destino = os.path.join(carpeta, "paquetes", "brevanto-local-windows.zip")
    os.makedirs(os.path.dirname(destino), exist_ok=True)
    with open(suplente, "rb") as f:
        exe = f.read()
    with zipfile.ZipFile(os.path.join(construido, "brevanto-local-linux.zip")) as z, \
            zipfile.ZipFile(destino, "w", zipfile.ZIP_DEFLATED) as w:
        for i in z.infolist():
            if i.filename in programas:
                w.writestr(i.filename + ".exe", exe)
            else:
                w.writestr(i, z.read(i))
    return os.path.dirname(destino)


class Respuesta:
    """The cloud's answer on its way to the client. PHP's built-in server ends an answer
    without a length by closing the connection; a real server in front of PHP (nginx, say)
    sends such an answer chunked, and Schannel under Wine takes the end of a TLS connection
    for a failure, so the answer is chunked here as that server would."""

    def __init__(self):
        self.cabeza = b""
        self.trozos = None  # None: the head is still coming; True/False: chunking or not

    def pasar(self, datos):
        if self.trozos is not None:
            return self._trozo(datos) if self.trozos else datos
        self.cabeza += datos
        fin = self.cabeza.find(b"\r\n\r\n")
        if fin < 0:
            return b""
        cabeza, resto = self.cabeza[:fin], self.cabeza[fin + 4:]
        lineas = cabeza.split(b"\r\n")
        codigo = int(lineas[0].split()[1])
        nombres = {l.split(b":", 1)[0].strip().lower() for l in lineas[1:]}
        self.trozos = (codigo >= 200 and codigo not in (204, 304) and b"content-length" not in nombres
                       and b"transfer-encoding" not in nombres)
        if self.trozos:
            cabeza += b"\r\nTransfer-Encoding: chunked"
        return cabeza + b"\r\n\r\n" + (self._trozo(resto) if self.trozos else resto)

    def final(self):
        return b"0\r\n\r\n" if self.trozos else b""

    @staticmethod
    def _trozo(datos):
        return b"%x\r\n%s\r\n" % (len(datos), datos) if datos else b""


def frente_tls(cert, clave, puerto_destino):
    """HTTPS on 127.0.0.1 in front of the demo cloud, one request per connection (the cloud
    closes after each answer, and says so)."""
    contexto = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    contexto.load_cert_chain(cert, clave)
    escucha = socket.socket()
    escucha.bind(("127.0.0.1", 0))
    escucha.listen(32)

    def atender(cliente):
        # One thread per connection does everything on its TLS socket: OpenSSL's connection
        # state is not to be read and written from two threads at once.
        try:
            cliente.settimeout(30)
            seguro = contexto.wrap_socket(cliente, server_side=True)
            nube = socket.create_connection(("127.0.0.1", puerto_destino))
        except (OSError, ssl.SSLError):
            cliente.close()
            return
        respuesta = Respuesta()
        abiertos = {seguro, nube}
        try:
            while nube in abiertos:
                listos = [seguro] if seguro in abiertos and seguro.pending() else \
                    select.select(list(abiertos), [], [], 120)[0]
                if not listos:
                    break
                for s in listos:
                    datos = s.recv(65536)
                    if s is seguro:
                        if datos:
                            nube.sendall(datos)
                        else:
                            abiertos.discard(seguro)
                            nube.shutdown(socket.SHUT_WR)
                    elif datos:
                        seguro.sendall(respuesta.pasar(datos))
                    else:
                        abiertos.discard(nube)
            seguro.sendall(respuesta.final())
            # The TLS side ends with its close_notify, without waiting for the client's.
            seguro.setblocking(False)
            try:
                seguro.unwrap()
            except ssl.SSLWantReadError:
                pass
        except (OSError, ssl.SSLError, ValueError):
            pass
        for s in (seguro, nube):
            s.close()

    def aceptar():
        while True:
            c, _ = escucha.accept()
            threading.Thread(target=atender, args=(c,), daemon=True).start()

    threading.Thread(target=aceptar, daemon=True).start()
    return escucha.getsockname()[1]


# --- Wine

class Wine(agente_wine.Wine):
    """The agent test's Wine, for this test's user and with nothing to reach a display or a
    proxy."""

    def __init__(self, ejecutar, prefijo, entorno):
        super().__init__(ejecutar, prefijo, entorno)
        self.entorno.update(USER=USUARIO, LOGNAME=USUARIO)
        for v in ("HTTPS_PROXY", "https_proxy", "DISPLAY", "WAYLAND_DISPLAY"):
            self.entorno.pop(v, None)

    def lanzar(self, programa, *args, salida=None):
        """Starts a Windows program; salida: a file for its output and for whatever it starts
        (Wine's crash report included), else a pipe."""
        entorno = dict(self.entorno, BV_WINE_SALIDA=salida) if salida else self.entorno
        p = subprocess.Popen([self.ejecutar, self.prefijo, programa, *args], env=entorno,
                             stdout=subprocess.DEVNULL if salida else subprocess.PIPE, stderr=subprocess.STDOUT)
        self.procesos.append(p)
        return p

    def correr(self, programa, *args, limite=LIMITE):
        p = self.lanzar(programa, *args)
        salida, _ = p.communicate(timeout=limite)
        return p.returncode, salida.decode("utf-8", "replace")

    def servidor(self):
        return shutil.which("wineserver") or "/usr/lib/wine/wineserver"

    def esperar_fin(self, limite):
        """True once every Windows process of the prefix has ended (the wineserver with them)."""
        try:
            subprocess.run([self.servidor(), "-w"], env=dict(os.environ, WINEPREFIX=self.prefijo), timeout=limite)
            return True
        except subprocess.TimeoutExpired:
            return False

    def procesos_windows(self):
        """Command lines of the prefix's Windows processes (Wine's own services left out)."""
        vistos = []
        for pid in os.listdir("/proc"):
            if not pid.isdigit():
                continue
            try:
                with open(f"/proc/{pid}/environ", "rb") as f:
                    if f"WINEPREFIX={self.prefijo}".encode() not in f.read().split(b"\0"):
                        continue
                with open(f"/proc/{pid}/cmdline", "rb") as f:
                    linea = f.read().replace(b"\0", b" ").decode("utf-8", "replace").strip()
            except OSError:
                continue
            if linea and not re.search(r"wineserver|services\.exe|winedevice|plugplay|explorer\.exe|svchost|"
                                       r"rpcss|conhost|wine-ejecutar|/bin/sh", linea, re.I):
                vistos.append(linea)
        return vistos


# --- HTTP as a browser on this computer

class Navegador:
    def __init__(self):
        self.galletas = http.cookiejar.CookieJar()

        class SinRedirigir(urllib.request.HTTPRedirectHandler):
            def redirect_request(self, *args):
                return None

        self.abridor = urllib.request.build_opener(urllib.request.HTTPCookieProcessor(self.galletas), SinRedirigir)

    def pedir(self, url, campos=None, limite=60):
        datos = urllib.parse.urlencode(campos).encode() if campos is not None else None
        try:
            r = self.abridor.open(urllib.request.Request(url, data=datos), timeout=limite)
            return r.status, r.headers, r.read().decode("utf-8", "replace")
        except urllib.error.HTTPError as e:
            return e.code, e.headers, e.read().decode("utf-8", "replace")
        except OSError:
            return None, {}, ""


class Campos(html.parser.HTMLParser):
    """The input fields of a page's forms, by form id (or action)."""

    def __init__(self):
        super().__init__()
        self.formularios = {}
        self.actual = None

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == "form":
            self.actual = self.formularios.setdefault(a.get("id") or a.get("action"), {})
        elif tag in ("input", "select") and self.actual is not None and a.get("name"):
            self.actual[a["name"]] = a.get("value") or ""

    def handle_endtag(self, tag):
        if tag == "form":
            self.actual = None


def formularios(pagina):
    c = Campos()
    c.feed(pagina)
    return c.formularios


# --- the test

class Prueba:
    def __init__(self, args):
        (self.ejecutar, self.prefijo, self.programa, self.suplente, self.fin_sesion, self.version,
         self.carpeta, self.sale, self.siguiente) = args
        self.fallos = []

    def comprobar(self, cond, texto):
        if not cond:
            self.fallos.append(texto)
            paso("FALLO: " + texto)
        return cond

    def preparar(self):
        # What an interrupted earlier run left running in this prefix: its Windows programs,
        # and the real servers that hold the data folder's socket and ports.
        if os.path.isdir(self.prefijo):
            subprocess.run([shutil.which("wineserver") or "/usr/lib/wine/wineserver", "-k"],
                           env=dict(os.environ, WINEPREFIX=self.prefijo), check=False)
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open(f"/proc/{pid}/cmdline", "rb") as f:
                    if (self.prefijo + "/drive_c/").encode() in f.read():
                        os.kill(int(pid), signal.SIGKILL)
            except OSError:
                pass
        shutil.rmtree(self.carpeta, ignore_errors=True)
        shutil.rmtree(self.prefijo, ignore_errors=True)
        os.makedirs(self.carpeta)
        paquetes = self.paquetes = paquete_windows(self.carpeta, self.suplente)
        salida = subprocess.run(
            [os.path.join(RAIZ, "demo/nube/arrancar"), "--fondo", "--puerto", str(puerto_libre()),
             "--datos", os.path.join(self.carpeta, "nube"), "--paquetes", paquetes],
            check=True, capture_output=True, text=True).stdout
        self.nube = re.search(r"BV_NUBE=(\S+)", salida).group(1)
        ca, cert, clave = autoridad(self.carpeta, "nube")
        tls = frente_tls(cert, clave, int(self.nube.rsplit(":", 1)[1]))
        self.relevo = Relevo(self.prefijo, {
            "mariadbd": [os.path.join(RAIZ, "demo/paquete/linux/mariadbd")],
            "php": [os.path.join(RAIZ, "demo/paquete/linux/php")],
            # Its FastCGI requests name Windows paths: a front turns them Linux.
            "php-cgi": ["/usr/bin/python3", os.path.join(RAIZ, "tests/windows/fastcgi_wine.py"), self.prefijo,
                        os.path.join(RAIZ, "demo/paquete/linux/php-cgi")],
            "mariadb": ["/usr/bin/mariadb"], "mariadb-admin": ["/usr/bin/mariadb-admin"],
            "mariadb-dump": ["/usr/bin/mariadb-dump"],
        }, registro=os.path.join(self.carpeta, "relevo"))
        self.puerto = puerto_libre()
        self.wine = Wine(self.ejecutar, self.prefijo, {
            "BV_PUERTO": str(self.puerto),
            "BV_NUBE": f"https://localhost:{tls}",
            "BV_PAQUETES": f"https://localhost:{tls}/descargas/local/",
            "SSL_CERT_FILE": windows(ca),
            "BV_IMPRESORA_ARCHIVO": "C:\\tickets.bin",
            "BV_RELEVO": self.relevo.direccion,
            # The program's own updates: asked for every second, installed after two quiet
            # ones, and a minute for the new version to come up.
            "BV_ACTUALIZACION_PERIODO": "1000",
            "BV_ACTUALIZACION_CALMA": "2000",
            "BV_ACTUALIZACION_LIMITE": "60000",
        })
        # The prefix, made for this user; the null graphics driver, without which no program
        # finds the session window (see sesion-wine).
        estado, salida = self.wine.correr("reg", "add", "HKCU\\Software\\Wine\\Drivers", "/v", "Graphics",
                                          "/d", "null", "/f")
        assert estado == 0, salida
        # A crash prints its backtrace and ends the program, instead of waiting on a dialog
        # that nobody sees.
        estado, salida = self.wine.correr("reg", "add", "HKCU\\Software\\Wine\\WineDbg", "/v", "ShowCrashDialog",
                                          "/t", "REG_DWORD", "/d", "0", "/f")
        assert estado == 0, salida
        # The backtrace goes to a file: Wine's debugger would write it to nobody's console.
        with open(os.path.join(self.prefijo, "drive_c", "fallo.bat"), "w") as f:
            f.write("@winedbg.exe --auto %1 %2 > C:\\fallo.txt 2>&1\r\n")
        estado, salida = self.wine.correr(
            "reg", "add", "HKLM\\Software\\Microsoft\\Windows NT\\CurrentVersion\\AeDebug", "/v", "Debugger",
            "/d", "C:\\windows\\system32\\cmd.exe /c C:\\fallo.bat %ld %ld", "/f")
        assert estado == 0, salida
        self.wine.esperar_fin(60)
        usuarios = os.path.join(self.prefijo, "drive_c", "users")
        self.casa = os.path.join(usuarios, USUARIO)
        assert os.path.isdir(self.casa), f"Wine no ha hecho la carpeta de {USUARIO!r}: {os.listdir(usuarios)}"
        self.datos = os.path.join(self.casa, "AppData", "Local", "Brevanto")
        self.raiz = os.path.join(self.datos, "local")
        self.tickets = os.path.join(self.prefijo, "drive_c", "tickets.bin")

    def registro(self):
        try:
            with open(os.path.join(self.datos, "agente.log"), encoding="utf-8", errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def estado(self):
        n = Navegador()
        codigo, _, cuerpo = n.pedir(f"http://127.0.0.1:{self.puerto}/estado.json", limite=10)
        return json.loads(cuerpo) if codigo == 200 else None

    def piezas_listas(self):
        # A start that failed does not get ready by waiting.
        fallo = re.search(r"no ha podido arrancar: .*", self.registro())
        assert not fallo, fallo.group(0)
        e = self.estado()
        if not e or not e.get("listo"):
            return None
        piezas = {p["nombre"]: p for p in e["piezas"]}
        return piezas if all(p["estado"] == "listo" for p in piezas.values()) else None

    def puerto_web(self):
        m = re.findall(r"TPV: Listo en http://localhost:(\d+)", self.registro())
        return int(m[-1]) if m else None

    def ajustes(self):
        with open(os.path.join(self.raiz, "local.json"), encoding="utf-8") as f:
            return json.load(f)

    def sql(self, sentencia):
        """A statement on the shop's database, through Debian's client, as root."""
        a = self.ajustes()
        opciones = os.path.join(self.carpeta, "root.cnf")
        with open(os.open(opciones, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600), "w") as f:
            f.write(f'[client]\npassword="{a["clave_root"]}"\n')
        r = subprocess.run(["mariadb", f"--defaults-file={opciones}", "-uroot", "-h127.0.0.1", f"-P{a['puerto_bd']}",
                            "-N", "-B", "-r", "-e", sentencia], capture_output=True, text=True, timeout=30)
        return r.stdout.strip() if r.returncode == 0 else None

    # --- the steps

    def primer_arranque(self):
        paso(f"primer arranque, usuario de Windows {USUARIO!r}")
        descargas = os.path.join(self.casa, "Downloads")
        os.makedirs(descargas, exist_ok=True)
        shutil.copyfile(self.programa, os.path.join(descargas, "Brevanto TPV.exe"))
        inicio = time.monotonic()
        self.salida_programa = os.path.join(self.carpeta, "programa.txt")

        def sin_fallo_de_wine():
            try:
                with open(self.salida_programa, encoding="utf-8", errors="replace") as f:
                    texto = f.read()
            except OSError:
                return
            fallo = re.search(r"wine: Unhandled .*", texto)
            if fallo:
                time.sleep(5)  # the backtrace follows
                with open(self.salida_programa, encoding="utf-8", errors="replace") as f:
                    texto = f.read()
                raise AssertionError("el programa ha fallado: " + texto[fallo.start():][:6000])

        VIGILANCIAS.append(sin_fallo_de_wine)
        self.wine.lanzar(f"C:\\users\\{USUARIO}\\Downloads\\Brevanto TPV.exe", salida=self.salida_programa)
        esperar(lambda: Navegador().pedir(f"http://127.0.0.1:{self.puerto}/", limite=5)[0] == 200,
                "la página de estado")
        piezas = esperar(self.piezas_listas, "las piezas del TPV en «Listo»")
        self.web = self.puerto_web()
        paso(f"listo en {time.monotonic() - inicio:.0f} s: " + "; ".join(f"{n}: {p['texto']}" for n, p in piezas.items()))
        self.comprobar(self.web is not None, "sin «TPV: Listo en» en agente.log")
        with open(os.path.join(self.datos, "Brevanto TPV.exe"), "rb") as a, open(self.programa, "rb") as b:
            self.comprobar(a.read() == b.read(), "el programa instalado no es el descargado")
        self.comprobar(os.path.isdir(os.path.join(self.raiz, "datos", "mariadb", "mysql")), "sin carpeta de datos")
        creada = [c for c in self.relevo.corridas() if c["programa"] == "mariadbd" and "--bootstrap" in c["args"]]
        self.comprobar(creada and creada[0]["estado"] == 0, f"creación de la base de datos: {creada}")
        # Each path reached the real program whole: the user's folder, spaces and accents in it.
        datadir = [a for c in creada for a in c["args"] if a.startswith("--datadir=")]
        self.comprobar(datadir and datadir[0].startswith("--datadir=" + self.raiz), f"datadir {datadir}")

    def alta(self):
        paso("alta desde la página de bienvenida")
        b = Navegador()
        base = f"http://localhost:{self.web}"
        codigo, _, pagina = b.pedir(base + "/")
        self.comprobar(codigo == 200 and "Tu TPV en este ordenador" in pagina, f"bienvenida: {codigo}")
        campos = formularios(pagina).get("registrar", {})
        assert campos.get("csrf"), "la bienvenida no trae el formulario de alta"
        campos.update({"nombre": "Bar de Begoña", "email": "begona@ejemplo.es", "password": "clave-de-begona",
                       "tipo": "restaurante", "acepto": "1"})
        campos.pop("traer", None)
        codigo, cabeceras, _ = b.pedir(base + "/bienvenida", campos, limite=180)
        destino = cabeceras.get("Location", "") if cabeceras else ""
        self.comprobar(codigo == 303 and "/Tpv?entrar=" in destino, f"alta: {codigo} {destino}")
        codigo, cabeceras, _ = b.pedir(urllib.parse.urljoin(base, destino))
        codigo, _, ventas = b.pedir(base + "/Tpv")
        self.comprobar(codigo == 200 and "Cobrar e imprimir" in ventas, f"pantalla de ventas: {codigo}")
        config = os.path.join(self.raiz, "datos", "app", "config.php")
        self.comprobar(os.path.exists(config), "sin config.php")
        with open(config, encoding="utf-8") as f:
            texto = f.read()
        a = self.ajustes()
        self.comprobar(f"define('FS_DB_PORT', {a['puerto_bd']});" in texto, "config.php sin el puerto de la base de datos")
        # The computer's identifier the cloud keeps comes from this Windows' MachineGuid.
        with open(os.path.join(self.prefijo, "system.reg"), encoding="utf-8", errors="replace") as f:
            guid = re.search(r'"MachineGuid"="([^"]+)"', f.read()).group(1)
        equipo = hashlib.sha256(("brevanto-tpv-equipo:" + guid).encode()).hexdigest()
        with sqlite3.connect(os.path.join(self.carpeta, "nube", "nube.sqlite")) as bd:
            equipos = [f[0] for f in bd.execute("SELECT equipo FROM equipos")]
        self.comprobar(equipos == [equipo], f"el equipo en la nube {equipos} no es el de MachineGuid {guid}")
        self.navegador, self.ventas = b, ventas

    def venta(self):
        paso("una venta y su ticket")
        b, base = self.navegador, f"http://localhost:{self.web}"
        campos = formularios(self.ventas).get("/Tpv", {})
        cantidad = next(k for k in campos if k.startswith("cantidad["))
        campos[cantidad] = "2"
        codigo, cabeceras, _ = b.pedir(base + "/Tpv", campos)
        hecho = re.search(r"hecho=(\d+)", cabeceras.get("Location", "") if cabeceras else "")
        self.comprobar(codigo in (302, 303) and hecho, f"venta: {codigo}")
        esperar(lambda: os.path.exists(self.tickets) and os.path.getsize(self.tickets) > 0,
                "el ticket en la impresora de archivo (la impresión se enlaza en el minuto siguiente)")
        esperado = self.sql("SELECT TO_BASE64(escpos) FROM fs_local.cola_impresion ORDER BY id")
        esperado = base64.b64decode(esperado.replace("\n", "")) if esperado else None
        esperar(lambda: open(self.tickets, "rb").read() == esperado, "el ticket byte a byte", 20)
        self.ticket = esperado
        self.comprobar(re.search(r"^\S+ \S+ Ticket 1 \(.*\): impreso en Archivo$", self.registro(), re.M) is not None,
                       "agente.log no cuenta el ticket")

    def copia(self):
        paso("la primera copia en la nube")
        carpeta = os.path.join(self.carpeta, "nube", "copias")
        archivos = esperar(lambda: glob.glob(os.path.join(carpeta, "*", "*")), "la copia subida a la nube")
        with tarfile.open(archivos[0], "r:gz") as tar:
            nombres = tar.getnames()
            volcado = next((n for n in nombres if n.endswith(".sql")), None)
            self.comprobar(volcado is not None, f"la copia no lleva el volcado: {nombres}")
            if volcado:
                texto = tar.extractfile(volcado).read().decode("utf-8", "replace")
                self.comprobar("cola_impresion" in texto, "el volcado no tiene las tablas de la tienda")
        paso(f"copia: {os.path.basename(archivos[0])}, {len(nombres)} miembros")

    def caidas(self):
        paso("un servidor de base de datos y un proceso de PHP muertos vuelven solos")

        def servidores(programa, marca):
            return [c for c in self.relevo.vivas() if c["programa"] == programa and marca(c["args"])]

        bd = servidores("mariadbd", lambda a: "--bootstrap" not in a)
        self.comprobar(len(bd) == 1, f"servidores de base de datos vivos: {bd}")
        os.kill(bd[0]["pid"], signal.SIGKILL)
        esperar(lambda: [c for c in servidores("mariadbd", lambda a: "--bootstrap" not in a) if c["pid"] != bd[0]["pid"]],
                "un servidor de base de datos nuevo")
        esperar(lambda: self.sql("SELECT COUNT(*) FROM fs_local.cola_impresion") == "1", "la base de datos de nuevo")
        # php-cgi, whose children are the workers: killed, it takes them with it, and the
        # program starts it again.
        php = servidores("php-cgi", lambda a: "-b" in a)
        self.comprobar(php, "sin procesos de PHP vivos")
        os.kill(php[0]["pid"], signal.SIGKILL)
        puerto = php[0]["args"][php[0]["args"].index("-b") + 1]
        esperar(lambda: [c for c in servidores("php-cgi", lambda a: puerto in a) if c["pid"] != php[0]["pid"]],
                f"un proceso de PHP nuevo en {puerto}")
        # Its children were every base worker: until the new one listens, the till answers
        # that it is restarting.
        esperar(lambda: self.navegador.pedir(f"http://localhost:{self.web}/Tpv")[0] == 200, "el TPV de nuevo")
        # Every request gets an answer again, whichever worker it meets.
        for _ in range(6):
            codigo, _, _ = self.navegador.pedir(f"http://localhost:{self.web}/Tpv")
            self.comprobar(codigo == 200, f"el TPV tras las caídas: {codigo}")

    def fin_de_sesion(self):
        paso("Windows cierra la sesión")
        a = self.ajustes()
        inicio = time.monotonic()
        estado, salida = self.wine.correr(self.fin_sesion, "60")
        self.comprobar(estado == 0, f"fin de sesión: {estado} {salida}")
        self.comprobar(self.wine.esperar_fin(60), "quedan procesos de Windows: " + "; ".join(self.wine.procesos_windows()))
        paso(f"parado en {time.monotonic() - inicio:.1f} s")
        corridas = self.relevo.corridas()
        self.comprobar(not self.relevo.vivas(), f"programas reales vivos: {self.relevo.vivas()}")
        apagado = [c for c in corridas if c["programa"] == "mariadb-admin" and "shutdown" in c["args"]]
        self.comprobar(apagado and apagado[-1]["estado"] == 0, f"mariadb-admin shutdown: {apagado}")
        # The workers were ended by the program's tree kill, and their real PHP with them.
        trabajadores = [c for c in corridas if c["programa"] == "php-cgi" and "-b" in c["args"]]
        self.comprobar(trabajadores and all(c["matada"] or c["estado"] == 137 for c in trabajadores),
                       f"procesos de PHP que no acabaron con su suplente: {[c for c in trabajadores if not c['matada']]}")
        ultimo = [c for c in corridas if c["programa"] == "mariadbd"][-1]
        self.comprobar(ultimo["estado"] == 0 and not ultimo["matada"], f"el servidor no se cerró solo: {ultimo}")
        registro = self.registro()
        self.comprobar("Windows cierra la sesión: se para el TPV" in registro, "agente.log sin el fin de sesión")
        self.claves = (a["clave_root"], a["clave_bd"])

    def accesos(self):
        paso("accesos directos")
        instalado = f"C:\\users\\{USUARIO}\\AppData\\Local\\Brevanto\\Brevanto TPV.exe"
        carpeta = os.path.join(self.casa, "AppData", "Roaming", "Microsoft", "Windows", "Start Menu", "Programs")
        inicio = [a for a in glob.glob(os.path.join(carpeta, "*", "*.lnk"))
                  if os.path.basename(os.path.dirname(a)).lower() == "startup"]
        escritorio = glob.glob(os.path.join(self.casa, "Desktop", "*.lnk"))
        self.comprobar(len(inicio) == 1, f"accesos de inicio: {inicio}")
        self.comprobar(len(escritorio) == 1, f"accesos del escritorio: {escritorio}")
        for acceso in inicio + escritorio:
            info = subprocess.run(["lnkinfo", acceso], capture_output=True, text=True).stdout
            self.comprobar(instalado.lower() in info.lower(), f"{os.path.basename(acceso)} no apunta a {instalado}:\n{info}")
        self.comprobar(inicio and "--segundo-plano" in subprocess.run(["lnkinfo", inicio[0]], capture_output=True,
                                                                      text=True).stdout, "inicio sin --segundo-plano")

    def segundo_arranque(self):
        paso("el arranque siguiente, desde el programa instalado, como al entrar en Windows")
        inicio = time.monotonic()
        self.wine.lanzar(f"C:\\users\\{USUARIO}\\AppData\\Local\\Brevanto\\Brevanto TPV.exe", "--segundo-plano",
                         salida=self.salida_programa)
        esperar(self.piezas_listas, "las piezas en «Listo» otra vez", 120)
        segundos = time.monotonic() - inicio
        paso(f"listo otra vez en {segundos:.1f} s")
        self.comprobar(segundos < 60, f"el segundo arranque ha tardado {segundos:.0f} s")
        a = self.ajustes()
        self.comprobar((a["clave_root"], a["clave_bd"]) == self.claves, "las claves han cambiado")
        self.comprobar(self.sql("SELECT COUNT(*) FROM fs_local.cola_impresion") == "1", "la venta no está")
        creaciones = [c for c in self.relevo.corridas() if c["programa"] == "mariadbd" and "--bootstrap" in c["args"]]
        self.comprobar(len(creaciones) == 1, "la base de datos se ha creado otra vez")
        codigo, _, _ = self.navegador.pedir(f"http://localhost:{self.puerto_web()}/Tpv")
        self.comprobar(codigo == 200, f"el TPV tras el arranque: {codigo}")

    def actualizacion(self):
        paso("el programa se actualiza solo: una versión que no arranca se deshace, la siguiente se queda")
        instalado = os.path.join(self.datos, "Brevanto TPV.exe")
        with open(instalado, "rb") as f:
            original = f.read()

        def publicar(archivo, version):
            subprocess.run([os.path.join(RAIZ, "demo/nube/publicar"), "--programa", "brevanto-tpv", "--sistema",
                            "windows", "--version", version, archivo],
                           env=dict(os.environ, NUBE_PAQUETES=self.paquetes), check=True, capture_output=True)

        def actualizacion_en(estado):
            e = self.estado()
            return e if e and e.get("version") == self.version and \
                e.get("actualizacion", {}).get("estado") == estado else None

        publicar(self.sale, "2099.1.1")
        e = esperar(lambda: actualizacion_en("fallida"), "la versión anterior otra vez, con el fallo dicho", 180)
        self.comprobar("se ha cerrado al arrancar (estado 3)" in e["actualizacion"]["texto"], e["actualizacion"]["texto"])
        with open(instalado, "rb") as f:
            self.comprobar(f.read() == original, "el programa instalado no es el de antes")
        esperar(self.piezas_listas, "las piezas en «Listo» tras volver atrás", 120)

        publicar(self.siguiente, "2099.3.3")
        esperar(lambda: (lambda e: e and e.get("version") == "2099.3.3" and e.get("listo"))(self.estado()),
                "la versión nueva en marcha", 180)
        esperar(lambda: "Actualizado de " + self.version + " a 2099.3.3" in self.registro(), "el vigilante conforme", 90)
        with open(instalado, "rb") as f, open(self.siguiente, "rb") as g:
            self.comprobar(f.read() == g.read(), "el programa instalado no es la versión nueva")
        with open(instalado + ".anterior", "rb") as f:
            self.comprobar(f.read() == original, "la versión anterior no se ha guardado")
        codigo, _, _ = self.navegador.pedir(f"http://localhost:{self.puerto_web()}/Tpv")
        self.comprobar(codigo == 200, f"el TPV tras la actualización: {codigo}")

    def cerrar(self):
        try:
            self.wine.parar()
        finally:
            self.relevo.cerrar()
            pid = os.path.join(self.carpeta, "nube", "servidor.pid")
            if os.path.exists(pid):
                try:
                    os.killpg(int(open(pid).read()), signal.SIGTERM)
                except OSError:
                    pass


def main():
    p = Prueba(sys.argv[1:10])
    try:
        p.preparar()
        p.primer_arranque()
        p.alta()
        p.venta()
        p.copia()
        p.caidas()
        p.fin_de_sesion()
        p.accesos()
        p.segundo_arranque()
        p.actualizacion()
    except AssertionError as e:
        p.fallos.append(str(e))
        print("FALLO:", e)
    finally:
        if p.fallos:
            print("--- agente.log\n" + (p.registro() if hasattr(p, "datos") else "")[-6000:])
            try:
                with open(os.path.join(p.carpeta, "programa.txt"), encoding="utf-8", errors="replace") as f:
                    print("--- salida del programa\n" + f.read()[-4000:])
            except OSError:
                pass
        # By hand, to look at a failure while everything still runs.
        if p.fallos and os.environ.get("BV_LOCAL_WINE_QUEDARSE"):
            paso("todo sigue en marcha; termina con Ctrl+C")
            try:
                time.sleep(3600)
            except KeyboardInterrupt:
                pass
        p.cerrar()
    if p.fallos:
        sys.exit(1)
    print("ok")


if __name__ == "__main__":
    main()
