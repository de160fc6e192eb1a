#!/usr/bin/env python3
# A one-purpose HTTPS server for the certificate tests: answers every POST with a small
# cloud reply. servidor_tls.py PORT CERT KEY
import http.server
import ssl
import sys


class Manejador(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        self.rfile.read(int(self.headers.get("Content-Length", "0")))
        cuerpo = b'{"token":"tls","cuenta":{"nombre":"Bar TLS"}}'
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(cuerpo)))
        self.end_headers()
        self.wfile.write(cuerpo)

    def log_message(self, *args):
        pass


servidor = http.server.HTTPServer(("127.0.0.1", int(sys.argv[1])), Manejador)
contexto = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
contexto.load_cert_chain(sys.argv[2], sys.argv[3])
servidor.socket = contexto.wrap_socket(servidor.socket, server_side=True)
servidor.serve_forever()
