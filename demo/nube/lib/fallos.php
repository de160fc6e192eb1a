<?php
// Fault switches, so that clients can be tested against a misbehaving cloud.
// They live in "fallos.json" in the data folder and are set through
// /_demo/fallos while the server runs:
//   lento    seconds to wait before answering
//   error    "json" (a JSON "error"), "json-vacio" ({}), "html" (an HTML error page)
//   codigo   status for "error" (default 500)
//   cortar   true: downloads and transfer archives stop half-way; a backup upload
//            loses its connection before the answer ends
//   sha256   "malo", "mayusculas" or "con-nombre": a wrong digest file
//   redirigir true: the download area answers 302 with the address of a mirror
//   limite   bytes per second the package is sent at (a slow line)
//   rutas    path prefixes the switches apply to (default: all)
//   veces    how many requests they apply to before they switch off (0: no limit)
//   traslado the "exportar" archive is one a client must refuse or survive: "padre" (an
//            entry climbing out with "../"), "punto" ("./" first), "absoluta" (an absolute
//            name), "enlace" (a symlink and a folder entry besides the usual files),
//            "sin-bd" (no bd.sql), "json" or "vacio" (a gzip type over a JSON or empty body)
//   grande   true: "entrar" and "registrar" answer with more than 64 KiB of JSON
//   firma    "mala" (the package's signature is another text's) or "ninguna" (none published)
//   alterar  true: the update list and the programs come with their last byte changed
declare(strict_types=1);

require_once __DIR__ . '/almacen.php';

const FALLOS_VALIDOS = ['lento', 'error', 'codigo', 'cortar', 'sha256', 'redirigir', 'limite', 'rutas', 'veces',
    'traslado', 'grande', 'firma', 'alterar'];
const TRASLADOS_MALOS = ['', 'padre', 'punto', 'absoluta', 'enlace', 'sin-bd', 'json', 'vacio'];

function archivoFallos(): string
{
    return carpetaDatos() . '/fallos.json';
}

/** Validates and stores a set of switches; returns an error text or "". */
function ponerFallos(mixed $fallos): string
{
    if (!is_array($fallos) || ($fallos !== [] && array_is_list($fallos))) {
        return 'los fallos van en un objeto JSON';
    }
    foreach ($fallos as $clave => $valor) {
        if (!in_array($clave, FALLOS_VALIDOS, true)) {
            return "fallo desconocido: $clave";
        }
    }
    $tipos = [
        'lento' => is_int($fallos['lento'] ?? 0) || is_float($fallos['lento'] ?? 0),
        'error' => in_array($fallos['error'] ?? '', ['', 'json', 'json-vacio', 'html'], true),
        'codigo' => is_int($fallos['codigo'] ?? 500) && ($fallos['codigo'] ?? 500) >= 200 && ($fallos['codigo'] ?? 500) <= 599,
        'cortar' => is_bool($fallos['cortar'] ?? false),
        'sha256' => in_array($fallos['sha256'] ?? '', ['', 'malo', 'mayusculas', 'con-nombre'], true),
        'redirigir' => is_bool($fallos['redirigir'] ?? false),
        'limite' => is_int($fallos['limite'] ?? 1) && ($fallos['limite'] ?? 1) > 0,
        'rutas' => is_array($fallos['rutas'] ?? []) && array_is_list($fallos['rutas'] ?? []),
        'veces' => is_int($fallos['veces'] ?? 0) && ($fallos['veces'] ?? 0) >= 0,
        'traslado' => in_array($fallos['traslado'] ?? '', TRASLADOS_MALOS, true),
        'grande' => is_bool($fallos['grande'] ?? false),
        'firma' => in_array($fallos['firma'] ?? '', ['', 'mala', 'ninguna'], true),
        'alterar' => is_bool($fallos['alterar'] ?? false),
    ];
    foreach ($tipos as $clave => $bien) {
        if (!$bien) {
            return "valor no válido para $clave";
        }
    }
    file_put_contents(archivoFallos(), json_encode($fallos ?: new stdClass()), LOCK_EX);
    return '';
}

function leerFallos(): array
{
    $datos = json_decode((string) @file_get_contents(archivoFallos()), true);
    return is_array($datos) ? $datos : [];
}

/**
 * The switches that apply to this request. Taking them counts one use of
 * "veces"; the file is locked so that parallel requests count once each.
 */
function fallosDe(string $ruta): array
{
    $f = @fopen(archivoFallos(), 'c+');
    if ($f === false) {
        return [];
    }
    flock($f, LOCK_EX);
    $fallos = json_decode((string) stream_get_contents($f), true);
    $fallos = is_array($fallos) ? $fallos : [];
    $rutas = $fallos['rutas'] ?? [];
    $aplica = $fallos !== [] && ($rutas === [] || array_filter($rutas, fn ($p) => str_starts_with($ruta, (string) $p)) !== []);
    if ($aplica && ($fallos['veces'] ?? 0) > 0) {
        $fallos['veces']--;
        $resto = $fallos['veces'] === 0 ? new stdClass() : $fallos;
        ftruncate($f, 0);
        rewind($f);
        fwrite($f, json_encode($resto));
    }
    fclose($f);
    return $aplica ? $fallos : [];
}

/**
 * After a "lento" wait: whether the client is gone. PHP's built-in server never reports a
 * closed connection to the script, so the kernel is asked instead: the connection from the
 * client's port is in CLOSE_WAIT (the client closed its side) or no longer listed. Linux.
 */
function clienteSeFue(array $fallos): bool
{
    if (($fallos['lento'] ?? 0) <= 0) {
        return false;
    }
    $local = sprintf(':%04X', (int) ($_SERVER['SERVER_PORT'] ?? 0));
    $remoto = sprintf(':%04X', (int) ($_SERVER['REMOTE_PORT'] ?? 0));
    foreach (['/proc/net/tcp', '/proc/net/tcp6'] as $tabla) {
        foreach (@file($tabla, FILE_IGNORE_NEW_LINES) ?: [] as $linea) {
            $c = preg_split('/\s+/', trim($linea));
            if (count($c) > 3 && str_ends_with($c[1], $local) && str_ends_with($c[2], $remoto)) {
                return $c[3] === '08';
            }
        }
    }
    return true;
}

/** Applies "lento" and "error"; true when the request was answered here. */
function aplicarFallos(array $fallos): bool
{
    if (($fallos['lento'] ?? 0) > 0) {
        usleep((int) ($fallos['lento'] * 1e6));
    }
    $error = $fallos['error'] ?? '';
    if ($error === '') {
        return false;
    }
    http_response_code($fallos['codigo'] ?? 500);
    if ($error === 'html') {
        header('Content-Type: text/html; charset=utf-8');
        echo "<!doctype html><html><head><title>502 Bad Gateway</title></head><body><h1>Bad Gateway</h1>"
            . "<p>El servidor intermedio no ha podido contactar con la nube (demostración).</p></body></html>\n";
    } else {
        header('Content-Type: application/json');
        echo $error === 'json' ? json_encode(['ok' => false, 'error' => 'La nube tiene un problema (fallo simulado)'], JSON_UNESCAPED_UNICODE) : '{}';
    }
    return true;
}
