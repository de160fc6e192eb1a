#!/usr/bin/python3
"""Draws the program's icon and writes it as a Windows .ico with every size Windows asks for.

    tools/dibujar_icono.py src/resources/brevanto.ico

The picture: a till ticket (white, with a torn zigzag edge and printed lines) on a rounded
square in the brand's blue. Sizes below 256 px are 32-bit BMP entries, 256 px is PNG, as
Windows Explorer expects. Only the standard library; the output is the same on every run.
"""
import struct
import sys
import zlib

TAMANOS = [16, 20, 24, 32, 40, 48, 64, 96, 128, 256]
MUESTRAS = 4  # per axis, per pixel: edges come out smooth at every size

AZUL_ARRIBA = (0x1E, 0x88, 0xE5)
AZUL_ABAJO = (0x0D, 0x47, 0xA1)
BLANCO = (0xFF, 0xFF, 0xFF)
TINTA = (0x37, 0x47, 0x4F)


def en_cuadrado(x, y):
    """The rounded square background, in units where the icon spans 0..1."""
    m, r = 0.03, 0.2
    if not (m <= x <= 1 - m and m <= y <= 1 - m):
        return False
    cx = min(max(x, m + r), 1 - m - r)
    cy = min(max(y, m + r), 1 - m - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def en_ticket(x, y):
    izq, der, arriba, abajo = 0.27, 0.73, 0.16, 0.80
    if not (izq <= x <= der and arriba <= y):
        return False
    # Torn bottom edge: a zigzag of five teeth.
    dientes = 5
    paso = (der - izq) / dientes
    fase = ((x - izq) / paso) % 1.0
    return y <= abajo + 0.05 * (1 - abs(2 * fase - 1))


def en_lineas(x, y, tamano):
    """Printed lines on the ticket; below 32 px only the total line stays legible."""
    filas = [(0.27, 0.62), (0.37, 0.55), (0.47, 0.62), (0.62, 0.66)] if tamano >= 32 else [(0.40, 0.66), (0.62, 0.66)]
    grosor = 0.045 if tamano >= 32 else 0.08
    for arriba, fin in filas:
        if arriba <= y <= arriba + grosor and 0.34 <= x <= fin:
            return True
    return False


def color(x, y, tamano):
    if en_ticket(x, y):
        return TINTA if en_lineas(x, y, tamano) else BLANCO
    if en_cuadrado(x, y):
        t = y
        return tuple(round(a + (b - a) * t) for a, b in zip(AZUL_ARRIBA, AZUL_ABAJO))
    return None


def pintar(tamano):
    """Rows of (r, g, b, a) pixels, top row first, averaged over MUESTRAS² samples."""
    filas = []
    for py in range(tamano):
        fila = []
        for px in range(tamano):
            suma = [0, 0, 0]
            cubiertas = 0
            for sy in range(MUESTRAS):
                for sx in range(MUESTRAS):
                    c = color((px + (sx + 0.5) / MUESTRAS) / tamano, (py + (sy + 0.5) / MUESTRAS) / tamano, tamano)
                    if c is not None:
                        cubiertas += 1
                        for i in range(3):
                            suma[i] += c[i]
            if cubiertas == 0:
                fila.append((0, 0, 0, 0))
            else:
                fila.append(tuple(round(v / cubiertas) for v in suma) + (round(255 * cubiertas / MUESTRAS**2),))
        filas.append(fila)
    return filas


def png(filas):
    tamano = len(filas)
    crudo = b"".join(b"\x00" + bytes(v for p in fila for v in p) for fila in filas)

    def trozo(tipo, datos):
        return struct.pack(">I", len(datos)) + tipo + datos + struct.pack(">I", zlib.crc32(tipo + datos))

    return (b"\x89PNG\r\n\x1a\n" + trozo(b"IHDR", struct.pack(">IIBBBBB", tamano, tamano, 8, 6, 0, 0, 0))
            + trozo(b"IDAT", zlib.compress(crudo, 9)) + trozo(b"IEND", b""))


def bmp(filas):
    tamano = len(filas)
    color_ = b"".join(bytes((b, g, r, a)) for fila in reversed(filas) for (r, g, b, a) in fila)
    bytes_mascara = ((tamano + 31) // 32) * 4
    mascara = b""
    for fila in reversed(filas):
        bits = bytearray(bytes_mascara)
        for x, p in enumerate(fila):
            if p[3] == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mascara += bytes(bits)
    cabecera = struct.pack("<IiiHHIIiiII", 40, tamano, 2 * tamano, 1, 32, 0, len(color_) + len(mascara), 0, 0, 0, 0)
    return cabecera + color_ + mascara


def main():
    imagenes = [(t, png(pintar(t)) if t >= 256 else bmp(pintar(t))) for t in TAMANOS]
    salida = struct.pack("<HHH", 0, 1, len(imagenes))
    desplazamiento = 6 + 16 * len(imagenes)
    for t, datos in imagenes:
        salida += struct.pack("<BBBBHHII", t % 256, t % 256, 0, 0, 1, 32, len(datos), desplazamiento)
        desplazamiento += len(datos)
    salida += b"".join(d for _, d in imagenes)
    with open(sys.argv[1], "wb") as f:
        f.write(salida)


if __name__ == "__main__":
    main()
