<?php
// The download area: the package that demo/paquete/construir made, and its
// SHA-256 digest.
declare(strict_types=1);

const PAQUETE = 'brevanto-local-windows.zip';

function rutaPaquete(): string
{
    $carpeta = getenv('NUBE_PAQUETES') ?: dirname(__DIR__, 2) . '/paquete/salida';
    return rtrim($carpeta, '/') . '/' . PAQUETE;
}

function noHayPaquete(): void
{
    http_response_code(404);
    header('Content-Type: text/plain; charset=utf-8');
    echo "No hay paquete: constrúyelo con demo/paquete/construir\n";
}

function servirDigest(array $fallos): void
{
    $ruta = rutaPaquete();
    if (!is_file($ruta)) {
        noHayPaquete();
        return;
    }
    $digest = hash_file('sha256', $ruta);
    $digest = match ($fallos['sha256'] ?? '') {
        'malo' => hash('sha256', $digest),
        'mayusculas' => strtoupper($digest),
        'con-nombre' => "$digest  " . PAQUETE,
        default => $digest,
    };
    header('Content-Type: text/plain; charset=utf-8');
    header('Cache-Control: no-store');
    echo $digest, "\n";
}

/** The whole package, or with "cortar" half of it under the full length. */
function servirPaquete(array $fallos): void
{
    $ruta = rutaPaquete();
    if (!is_file($ruta)) {
        noHayPaquete();
        return;
    }
    $tamano = filesize($ruta);
    $enviar = empty($fallos['cortar']) ? $tamano : intdiv($tamano, 2);
    header('Content-Type: application/zip');
    header('Content-Length: ' . $tamano);
    $f = fopen($ruta, 'rb');
    while ($enviar > 0 && !feof($f)) {
        $trozo = fread($f, min(65536, $enviar));
        echo $trozo;
        $enviar -= strlen($trozo);
        flush();
    }
    fclose($f);
    // Closing short of Content-Length is what a broken connection looks like.
    exit;
}
