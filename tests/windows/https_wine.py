"""Starts TLS servers on loopback for https_test.cpp and runs it under Wine.

    /usr/bin/python3 https_wine.py WINE-EJECUTAR PREFIJO PRUEBAS.exe CARPETA

CARPETA receives a test certificate authority, a server certificate for "localhost" signed
by it, and a second authority with its own "localhost" certificate (openssl's command line
makes them). One server presents each certificate.

The keys are RSA: Wine's crypt32 refuses a valid ECDSA signature whose r or s is shorter
than 32 bytes (about one P-256 signature in 128), and the test failed one run in twenty.
"""
import http.server
import os
import ssl
import subprocess
import sys
import threading


def openssl(*args):
    subprocess.run(["openssl", *args], check=True, capture_output=True)


def autoridad(carpeta, nombre):
    clave, ca = os.path.join(carpeta, nombre + "-ca.key"), os.path.join(carpeta, nombre + "-ca.pem")
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
            "-subj", f"/CN=Autoridad de prueba {nombre}", "-keyout", clave, "-out", ca,
            "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    servidor_clave, peticion = os.path.join(carpeta, nombre + ".key"), os.path.join(carpeta, nombre + ".csr")
    servidor = os.path.join(carpeta, nombre + ".pem")
    openssl("req", "-new", "-newkey", "rsa:2048", "-nodes",
            "-subj", "/CN=localhost", "-keyout", servidor_clave, "-out", peticion)
    extensiones = os.path.join(carpeta, nombre + ".ext")
    with open(extensiones, "w") as f:
        f.write("subjectAltName=DNS:localhost\nextendedKeyUsage=serverAuth\nbasicConstraints=CA:FALSE\n")
    openssl("x509", "-req", "-in", peticion, "-CA", ca, "-CAkey", clave, "-CAcreateserial", "-days", "2",
            "-extfile", extensiones, "-out", servidor)
    return ca, servidor, servidor_clave


class Hola(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        cuerpo = b"hola por TLS"
        self.send_response(200)
        self.send_header("Content-Length", str(len(cuerpo)))
        self.end_headers()
        self.wfile.write(cuerpo)


def servir(certificado, clave):
    s = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Hola)
    contexto = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    contexto.load_cert_chain(certificado, clave)
    s.socket = contexto.wrap_socket(s.socket, server_side=True)
    threading.Thread(target=s.serve_forever, daemon=True).start()
    return s.server_address[1]


def main():
    ejecutar, prefijo, pruebas, carpeta = sys.argv[1:5]
    os.makedirs(carpeta, exist_ok=True)
    ca, cert, clave = autoridad(carpeta, "nuestra")
    _, cert_ajeno, clave_ajena = autoridad(carpeta, "ajena")
    bueno, ajeno = servir(cert, clave), servir(cert_ajeno, clave_ajena)
    entorno = dict(os.environ,
                   BV_PRUEBA_CA="Z:" + ca,  # Wine shows the Unix file system as drive Z:
                   BV_PRUEBA_HTTPS_BUENO=f"https://localhost:{bueno}",
                   BV_PRUEBA_HTTPS_OTRO_NOMBRE=f"https://otro.localhost:{bueno}",
                   BV_PRUEBA_HTTPS_AJENO=f"https://localhost:{ajeno}")
    r = subprocess.run([ejecutar, prefijo, pruebas, "--gtest_filter=HttpsConCa.*"], env=entorno)
    sys.exit(r.returncode)


if __name__ == "__main__":
    main()
