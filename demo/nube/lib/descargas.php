<?php
// The download area: the packages that demo/paquete/construir made (one per
// platform, named as the program asks for them), their SHA-256 digests and the
// signatures of those (".firma", base64), and the program updates that
// demo/nube/publicar put there with their signed list "actualizaciones.json".
declare(strict_types=1);

require_once __DIR__ . '/firmas.php';

const PAQUETES = ['brevanto-local-windows.zip', 'brevanto-local-linux.zip'];

/** Where "redirigir" sends the download area: the same files, another path. */
const ESPEJO = '/descargas/espejo/local/';

/** The names "publicar" gives to program files. */
const PROGRAMA_PUBLICADO = '/^brevanto-(tpv|impresion)-[0-9][0-9.]*-(linux|windows)(\.exe)?$/';

/**
 * What a download path asks for (in the download area or its mirror): a
 * package, its digest ("sha256") or signature ("firma"), the update list
 * ("lista") or a published program ("programa"); null when it is no download.
 * @return array{0:string,1:string}|null
 */
function descargaDe(string $ruta): ?array
{
    foreach (['/descargas/local/', ESPEJO] as $carpeta) {
        if (!str_starts_with($ruta, $carpeta)) {
            continue;
        }
        $nombre = substr($ruta, strlen($carpeta));
        foreach (PAQUETES as $paquete) {
            if ($nombre === $paquete) {
                return [$paquete, 'paquete'];
            }
            if ($nombre === "$paquete.sha256") {
                return [$paquete, 'sha256'];
            }
            if ($nombre === "$paquete.firma") {
                return [$paquete, 'firma'];
            }
        }
        if ($nombre === 'actualizaciones.json') {
            return [$nombre, 'lista'];
        }
        if (preg_match(PROGRAMA_PUBLICADO, $nombre)) {
            return [$nombre, 'programa'];
        }
    }
    return null;
}

function servirDescarga(array $descarga, array $fallos): void
{
    [$nombre, $que] = $descarga;
    match ($que) {
        'paquete' => servirPaquete($nombre, $fallos),
        'sha256' => servirDigest($nombre, $fallos),
        'firma' => servirFirma($nombre, $fallos),
        'lista' => servirArchivo($nombre, 'application/json', $fallos),
        'programa' => servirArchivo($nombre, 'application/octet-stream', $fallos),
    };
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
 * The package's signature: over its digest line, with the demo key. With
 * "firma": "mala" it is another text's, with "ninguna" there is none (404).
 */
function servirFirma(string $nombre, array $fallos): void
{
    $ruta = rutaPaquete($nombre);
    if (!is_file($ruta) || ($fallos['firma'] ?? '') === 'ninguna') {
        noHayPaquete();
        return;
    }
    $linea = lineaFirmadaDePaquete(digestDe($ruta), $nombre);
    if (($fallos['firma'] ?? '') === 'mala') {
        $linea .= ' ';
    }
    header('Content-Type: text/plain; charset=utf-8');
    header('Cache-Control: no-store');
    echo base64_encode(firmar($linea)), "\n";
}

/**
 * A file of the download area as it is, or with "cortar" half of it, or with
 * "alterar" changed (a download area tampered with): a program's last byte,
 * the update list's serial.
 */
function servirArchivo(string $nombre, string $tipo, array $fallos): void
{
    $ruta = rutaPaquete($nombre);
    if (!is_file($ruta)) {
        http_response_code(404);
        header('Content-Type: text/plain; charset=utf-8');
        echo "No hay $nombre: publícalo con demo/nube/publicar\n";
        return;
    }
    $datos = (string) file_get_contents($ruta);
    if (!empty($fallos['alterar']) && $nombre === 'actualizaciones.json') {
        // What a tamperer wants of the list: a serial above any genuine one, so that its
        // list wins; the signature stays the publisher's.
        $sobre = json_decode($datos, true);
        $sobre['manifiesto'] = base64_encode(str_replace('"serie":', '"serie":9', base64_decode($sobre['manifiesto'])));
        $datos = json_encode($sobre);
    } elseif (!empty($fallos['alterar']) && $datos !== '') {
        $datos[strlen($datos) - 1] = chr(ord($datos[strlen($datos) - 1]) ^ 1);
    }
    header("Content-Type: $tipo");
    header('Cache-Control: no-store');
    header('Content-Length: ' . strlen($datos));
    echo empty($fallos['cortar']) ? $datos : substr($datos, 0, intdiv(strlen($datos), 2));
    exit;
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
