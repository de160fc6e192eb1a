#!/usr/bin/env python3
"""Reads a backup archive back with Python's own tarfile module, an independent reader,
and prints what it holds as JSON: the gzip header's time, then every member in order with
its header fields, its PAX records and a SHA-256 of its content, and the content hash
recomputed the way the program defines it (name, a zero byte, content, for each entry)."""
import hashlib
import json
import sys
import tarfile

ruta = sys.argv[1]
with open(ruta, "rb") as f:
    cabecera = f.read(10)
salida = {"gzip_mtime": int.from_bytes(cabecera[4:8], "little"), "miembros": []}
total = hashlib.sha256()
with tarfile.open(ruta, "r:gz") as tar:
    for m in tar:
        datos = tar.extractfile(m).read() if m.isreg() else b""
        total.update(m.name.encode("utf-8") + b"\0" + datos)
        salida["miembros"].append({
            "nombre": m.name,
            "tipo": m.type.decode("ascii"),
            "modo": m.mode,
            "uid": m.uid,
            "gid": m.gid,
            "uname": m.uname,
            "gname": m.gname,
            "tam": m.size,
            "mtime": m.mtime,
            "pax": sorted(m.pax_headers.keys()),
            "sha256": hashlib.sha256(datos).hexdigest(),
        })
salida["hash"] = total.hexdigest()
json.dump(salida, sys.stdout, ensure_ascii=False)
