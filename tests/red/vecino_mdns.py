#!/usr/bin/env python3
# Another host on the shop's network, for the tests that make one in a network namespace:
#   vecino_mdns.py escuchar INTERFAZ           prints every multicast DNS answer heard on the
#                                              IPv4 group, one line each: "name type ttl data"
#   vecino_mdns.py reclamar INTERFAZ NOMBRE A  answers for NOMBRE with address A, as a second
#                                              responder that already holds the name would
#   vecino_mdns.py preguntar INTERFAZ NOMBRE   asks the group for NOMBRE's address as phones
#                                              do (from port 5353, answer to the group) and
#                                              prints it; exits 1 after three seconds without
# Written from RFC 6762 with nothing but the standard library, so that the POS's responder is
# checked against code that is not its own. Runs until killed; prints "listo" once it listens.
import socket
import struct
import sys

GRUPO = "224.0.0.251"
PUERTO = 5353


def nombre(datos, pos):
    etiquetas = []
    saltos = 0
    fin = None
    while True:
        n = datos[pos]
        if n & 0xC0 == 0xC0:
            if fin is None:
                fin = pos + 2
            pos = ((n & 0x3F) << 8) | datos[pos + 1]
            saltos += 1
            if saltos > 20:
                raise ValueError("bucle")
            continue
        if n == 0:
            return ".".join(etiquetas), (fin if fin is not None else pos + 1)
        etiquetas.append(datos[pos + 1:pos + 1 + n].decode("utf-8", "replace"))
        pos += 1 + n


def leer(datos):
    _, banderas, np, nr, na, nad = struct.unpack("!HHHHHH", datos[:12])
    pos = 12
    preguntas, registros = [], []
    for _ in range(np):
        n, pos = nombre(datos, pos)
        tipo, _clase = struct.unpack("!HH", datos[pos:pos + 4])
        pos += 4
        preguntas.append((n, tipo))
    for _ in range(nr + na + nad):
        n, pos = nombre(datos, pos)
        tipo, _clase, ttl, largo = struct.unpack("!HHIH", datos[pos:pos + 10])
        pos += 10
        rd = datos[pos:pos + largo]
        if tipo == 1:
            valor = socket.inet_ntoa(rd)
        elif tipo == 28:
            valor = socket.inet_ntop(socket.AF_INET6, rd)
        elif tipo == 33:
            valor = str(struct.unpack("!H", rd[4:6])[0]) + " " + nombre(datos, pos + 6)[0]
        elif tipo == 12:
            valor = nombre(datos, pos)[0]
        else:
            valor = rd.hex()
        pos += largo
        registros.append((n, tipo, ttl, valor))
    return banderas, preguntas, registros


def codificar(n):
    r = b""
    for e in n.split("."):
        r += bytes([len(e)]) + e.encode()
    return r + b"\0"


def main():
    modo, interfaz = sys.argv[1], sys.argv[2]
    direccion = socket.inet_ntoa(
        __import__("fcntl").ioctl(socket.socket(), 0x8915, struct.pack("256s", interfaz.encode()[:15]))[20:24])
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("0.0.0.0", PUERTO))
    s.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP, socket.inet_aton(GRUPO) + socket.inet_aton(direccion))
    s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton(direccion))
    s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_TTL, 255)
    if modo == "preguntar":
        buscado = sys.argv[3]
        s.settimeout(3)
        pregunta = struct.pack("!HHHHHH", 0, 0, 1, 0, 0, 0) + codificar(buscado) + struct.pack("!HH", 1, 1)
        s.sendto(pregunta, (GRUPO, PUERTO))
        try:
            while True:
                datos, _ = s.recvfrom(9000)
                banderas, _, registros = leer(datos)
                for n, tipo, ttl, valor in registros:
                    if banderas & 0x8000 and tipo == 1 and ttl > 0 and n.lower() == buscado.lower():
                        print(valor)
                        return 0
        except socket.timeout:
            return 1
    print("listo", flush=True)
    while True:
        datos, origen = s.recvfrom(9000)
        try:
            banderas, preguntas, registros = leer(datos)
        except (ValueError, IndexError, struct.error):
            continue
        if modo == "escuchar":
            if banderas & 0x8000:
                for r in registros:
                    print(*r, flush=True)
            continue
        propio, a = sys.argv[3], sys.argv[4]
        if banderas & 0x8000 or not any(p[0].lower() == propio.lower() and p[1] in (1, 255) for p in preguntas):
            continue
        # Held already: defend it at once, to the group (RFC 6762 §8.1).
        respuesta = struct.pack("!HHHHHH", 0, 0x8400, 0, 1, 0, 0)
        respuesta += codificar(propio) + struct.pack("!HHIH", 1, 0x8001, 120, 4) + socket.inet_aton(a)
        s.sendto(respuesta, (GRUPO, PUERTO))
        print("defendido", origen[0], flush=True)


if __name__ == "__main__":
    sys.exit(main())
