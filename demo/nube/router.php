<?php
// The demo cloud service, run with PHP's built-in server (see "arrancar").
// Every request passes through here; the Host header is not checked, so the
// program's requests naming the cloud's usual host are served too.
declare(strict_types=1);

require_once __DIR__ . '/lib/almacen.php';
require_once __DIR__ . '/lib/fallos.php';
require_once __DIR__ . '/lib/local.php';
require_once __DIR__ . '/lib/descargas.php';
require_once __DIR__ . '/lib/verifactu.php';
require_once __DIR__ . '/lib/paginas.php';

$ruta = rawurldecode((string) parse_url($_SERVER['REQUEST_URI'] ?? '/', PHP_URL_PATH));
anotarPeticion($ruta);

if (str_starts_with($ruta, '/_demo/')) {
    atenderDemo($ruta);
    return;
}
$fallos = fallosDe($ruta);
if (aplicarFallos($fallos)) {
    return;
}
$descarga = descargaDe($ruta);
if ($descarga !== null && redirigirDescarga($ruta, $fallos)) {
    return;
}
if ($descarga !== null) {
    servirDescarga($descarga, $fallos);
    return;
}
match ($ruta) {
    '/local.php' => atenderLocal($fallos),
    '/verifactu.php' => atenderVerifactu(),
    '/acceso.php' => paginaAcceso(),
    '/legal.php' => paginaLegal(),
    '/', '/index.php' => paginaInicio(),
    default => (function () {
        http_response_code(404);
        header('Content-Type: text/plain; charset=utf-8');
        echo "No encontrado\n";
    })(),
};

/**
 * One line per request, so that tests can check what a client sent (Host,
 * transfer coding, content type). Bodies, query values and tokens stay out.
 */
function anotarPeticion(string $ruta): void
{
    $linea = json_encode([
        'metodo' => $_SERVER['REQUEST_METHOD'] ?? '',
        'ruta' => $ruta,
        'accion' => is_string($_GET['accion'] ?? $_POST['accion'] ?? null) ? ($_GET['accion'] ?? $_POST['accion']) : null,
        'host' => $_SERVER['HTTP_HOST'] ?? '',
        'content_type' => $_SERVER['CONTENT_TYPE'] ?? '',
        'content_length' => $_SERVER['CONTENT_LENGTH'] ?? '',
        'transfer_encoding' => $_SERVER['HTTP_TRANSFER_ENCODING'] ?? '',
        'con_token' => isset($_SERVER['HTTP_X_BREVANTO_TOKEN']),
    ], JSON_UNESCAPED_UNICODE | JSON_UNESCAPED_SLASHES);
    file_put_contents(carpetaDatos() . '/peticiones.log', $linea . "\n", FILE_APPEND | LOCK_EX);
}

function atenderDemo(string $ruta): void
{
    $metodo = $_SERVER['REQUEST_METHOD'] ?? 'GET';
    if ($ruta === '/_demo/fallos') {
        if ($metodo === 'DELETE') {
            ponerFallos([]);
        } elseif ($metodo === 'POST' || $metodo === 'PUT') {
            $error = ponerFallos(json_decode((string) file_get_contents('php://input'), true));
            if ($error !== '') {
                json(400, ['error' => $error]);
                return;
            }
        }
        json(200, leerFallos() ?: new stdClass());
        return;
    }
    if ($ruta === '/_demo/muestra' && $metodo === 'POST') {
        // Puts one account back to the sample bar: its uploaded backups are forgotten.
        $datos = json_decode((string) file_get_contents('php://input'), true);
        $cuenta = cuentaPorEmail(is_array($datos) ? (string) ($datos['email'] ?? '') : '');
        if ($cuenta === null) {
            json(404, ['error' => 'no hay cuenta con ese correo']);
            return;
        }
        foreach (nubeBd()->query('SELECT archivo FROM copias WHERE cuenta = ' . (int) $cuenta['id']) as $fila) {
            @unlink($fila['archivo']);
        }
        nubeBd()->prepare('DELETE FROM copias WHERE cuenta = ?')->execute([$cuenta['id']]);
        nubeBd()->prepare('UPDATE cuentas SET muestra = 1 WHERE id = ?')->execute([$cuenta['id']]);
        json(200, ['ok' => true]);
        return;
    }
    if ($ruta === '/_demo/peticiones') {
        $archivo = carpetaDatos() . '/peticiones.log';
        if ($metodo === 'DELETE') {
            file_put_contents($archivo, '', LOCK_EX);
        }
        $lineas = array_slice(file($archivo, FILE_IGNORE_NEW_LINES | FILE_SKIP_EMPTY_LINES) ?: [], -100);
        // The request that asks is left out of its own answer.
        array_pop($lineas);
        json(200, array_map(fn ($l) => json_decode($l, true), $lineas));
        return;
    }
    json(404, ['error' => 'no encontrado']);
}
