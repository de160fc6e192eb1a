<?php
// The download area: the packages that demo/paquete/construir made (one per
// platform, named as the program asks for them), and their SHA-256 digests.
declare(strict_types=1);

const PAQUETES = ['brevanto-local-windows.zip', 'brevanto-local-linux.zip'];

/** Where "redirigir" sends the download area: the same files, another path. */
const ESPEJO = '/descargas/espejo/local/';

/**
 * The package a download path asks for (in the download area or its mirror),
 * and whether it asks for its digest; null when the path is not a download.
 * @return array{0:string,1:bool}|null
 */
function descargaDe(string $ruta): ?array
{
    foreach (['/descargas/local/', ESPEJO] as $carpeta) {
        foreach (PAQUETES as $nombre) {
            if ($ruta === "$carpeta$nombre") {
                return [$nombre, false];
            }
            if ($ruta === "$carpeta$nombre.sha256") {
                return [$nombre, true];
            }
        }
    }
    return null;
}

/** With "redirigir", a request to the download area goes to the mirror, query and all. */
function redirigirDescarga(string $ruta, array $fallos): bool
{
    if (empty($fallos['redirigir']) || !str_starts_with($ruta, '/descargas/local/')) {
        return false;
    }
    $consulta = (string) parse_url($_SERVER['REQUEST_URI'] ?? '', PHP_URL_QUERY);
    http_response_code(302);
    header('Location: ' . ESPEJO . substr($ruta, strlen('/descargas/local/')) . ($consulta === '' ? '' : "?$consulta"));
    header('Content-Type: text/plain; charset=utf-8');
    echo "Se ha movido\n";
    return true;
}

function rutaPaquete(string $nombre): string
{
    $carpeta = getenv('NUBE_PAQUETES') ?: dirname(__DIR__, 2) . '/paquete/salida';
    return rtrim($carpeta, '/') . '/' . $nombre;
}

function noHayPaquete(): void
{
    http_response_code(404);
    header('Content-Type: text/plain; charset=utf-8');
    echo "No hay paquete: constrúyelo con demo/paquete/construir\n";
}

/**
 * The package's SHA-256, worked out once per version of the file (as a real
 * download area publishes it beside the package), so that asking for it costs
 * nothing however large the package is.
 */
function digestDe(string $ruta): string
{
    clearstatcache(true, $ruta);
    $clave = filesize($ruta) . ':' . filemtime($ruta) . ':' . fileinode($ruta);
    $cache = carpetaDatos() . '/digest-' . basename($ruta) . '.json';
    $guardado = json_decode((string) @file_get_contents($cache), true);
    if (is_array($guardado) && ($guardado['clave'] ?? '') === $clave) {
        return (string) $guardado['digest'];
    }
    $digest = hash_file('sha256', $ruta);
    file_put_contents($cache, json_encode(['clave' => $clave, 'digest' => $digest]), LOCK_EX);
    return $digest;
}

function servirDigest(string $nombre, array $fallos): void
{
    $ruta = rutaPaquete($nombre);
    if (!is_file($ruta)) {
        noHayPaquete();
        return;
    }
    $digest = digestDe($ruta);
    $digest = match ($fallos['sha256'] ?? '') {
        'malo' => hash('sha256', $digest),
        'mayusculas' => strtoupper($digest),
        'con-nombre' => "$digest  $nombre",
        default => $digest,
    };
    header('Content-Type: text/plain; charset=utf-8');
    header('Cache-Control: no-store');
    echo $digest, "\n";
}

/**
 * The whole package, or with "cortar" half of it under the full length; with
 * "limite" no faster than that many bytes per second.
 */
function servirPaquete(string $nombre, array $fallos): void
{
    $ruta = rutaPaquete($nombre);
    if (!is_file($ruta)) {
        noHayPaquete();
        return;
    }
    $tamano = filesize($ruta);
    $enviar = empty($fallos['cortar']) ? $tamano : intdiv($tamano, 2);
    header('Content-Type: application/zip');
    header('Content-Length: ' . $tamano);
    $limite = (int) ($fallos['limite'] ?? 0);
    $inicio = microtime(true);
    $enviados = 0;
    $f = fopen($ruta, 'rb');
    while ($enviar > 0 && !feof($f)) {
        $trozo = fread($f, min($limite > 0 ? max(1024, intdiv($limite, 10)) : 65536, $enviar));
        echo $trozo;
        $enviar -= strlen($trozo);
        $enviados += strlen($trozo);
        flush();
        if ($limite > 0) {
            $espera = $enviados / $limite - (microtime(true) - $inicio);
            if ($espera > 0) {
                usleep((int) ($espera * 1e6));
            }
        }
    }
    fclose($f);
    // Closing short of Content-Length is what a broken connection looks like.
    exit;
}
