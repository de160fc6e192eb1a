#!/usr/bin/env python3
# Serves one large transfer archive, made while it is sent: "bd.sql" and a file of MEGAS
# MiB of seeded random bytes (incompressible) under MyFiles, gzip-compressed, the length not
# declared. Writes the big file's SHA-256 to RESUMEN before it listens.
# With MEGAS 0 it sends the start of a 10 MiB entry that climbs out of the archive (1 MiB of
# it, more than any reader looks ahead) and then stalls for a minute, never ending the answer.
#   servidor_traslado.py PORT MEGAS RESUMEN
import gzip
import hashlib
import http.server
import random
import sys
import tarfile
import time

MEGAS = int(sys.argv[2])
MIB = 1 << 20


def trozos():
    azar = random.Random(7)
    for _ in range(MEGAS):
        yield azar.randbytes(MIB)


class Lector:
    """The random bytes as a file object, for tarfile."""

    def __init__(self):
        self.gen = trozos()
        self.resto = b""

    def read(self, n=-1):
        while len(self.resto) < n or n < 0:
            siguiente = next(self.gen, None)
            if siguiente is None:
                break
            self.resto += siguiente
        if n < 0:
            n = len(self.resto)
        dato, self.resto = self.resto[:n], self.resto[n:]
        return dato


class Manejador(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        self.rfile.read(int(self.headers.get("Content-Length", "0")))
        self.send_response(200)
        self.send_header("Content-Type", "application/gzip")
        self.end_headers()
        if MEGAS == 0:
            gz = gzip.GzipFile(fileobj=self.wfile, mode="wb", compresslevel=1)
            info = tarfile.TarInfo("../fuera.txt")
            info.size = 10 * MIB
            gz.write(info.tobuf(tarfile.USTAR_FORMAT) + random.Random(3).randbytes(MIB))
            # Push what was written through the compressor and onto the wire.
            gz.flush()
            self.wfile.flush()
            time.sleep(60)
            return
        with gzip.GzipFile(fileobj=self.wfile, mode="wb", compresslevel=1) as gz:
            with tarfile.open(fileobj=gz, mode="w|", format=tarfile.PAX_FORMAT) as tar:
                sql = b"SELECT 1;\n"
                info = tarfile.TarInfo("bd.sql")
                info.size = len(sql)
                tar.addfile(info, _Fijo(sql))
                info = tarfile.TarInfo("MyFiles/grande.bin")
                info.size = MEGAS * MIB
                tar.addfile(info, Lector())

    def log_message(self, *args):
        pass


class _Fijo:
    def __init__(self, datos):
        self.datos = datos

    def read(self, n=-1):
        dato, self.datos = (self.datos, b"") if n < 0 else (self.datos[:n], self.datos[n:])
        return dato


resumen = hashlib.sha256()
for t in trozos():
    resumen.update(t)
with open(sys.argv[3], "w") as f:
    f.write(resumen.hexdigest())
http.server.HTTPServer(("127.0.0.1", int(sys.argv[1])), Manejador).serve_forever()
