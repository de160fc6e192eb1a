<?php
// "/local.php": the account endpoint that Brevanto TPV's local mode uses.
declare(strict_types=1);

require_once __DIR__ . '/almacen.php';
require_once __DIR__ . '/traslado.php';

const TIPOS = ['restaurante', 'peluqueria', 'comercio'];

function json(int $estado, array|stdClass $datos): void
{
    http_response_code($estado);
    header('Content-Type: application/json; charset=utf-8');
    echo json_encode($datos, JSON_UNESCAPED_UNICODE | JSON_UNESCAPED_SLASHES), "\n";
}

function campo(string $nombre): string
{
    $valor = $_POST[$nombre] ?? '';
    return is_string($valor) ? $valor : '';
}

function atenderLocal(array $fallos): void
{
    if (($_SERVER['REQUEST_METHOD'] ?? 'GET') !== 'POST') {
        header('Allow: POST');
        json(405, ['error' => 'usa POST']);
        return;
    }
    $accion = (string) ($_GET['accion'] ?? campo('accion'));
    match ($accion) {
        'entrar', 'registrar' => cuentaEquipo($accion, $fallos),
        'exportar' => exportar(!empty($fallos['cortar']), (string) ($fallos['traslado'] ?? '')),
        'subir' => subir(!empty($fallos['cortar'])),
        default => json(400, ['error' => 'acción desconocida']),
    };
}

function equipoValido(string $equipo): bool
{
    return (bool) preg_match('/^[0-9a-f]{64}$/', $equipo);
}

/** "entrar" and "registrar": link a computer to an account and give it a token. */
function cuentaEquipo(string $accion, array $fallos = []): void
{
    // A client that gave up waiting must not find its account changed later.
    if (clienteSeFue($fallos)) {
        return;
    }
    if (!empty($fallos['grande'])) {
        json(200, ['token' => str_repeat('0', 64), 'relleno' => str_repeat('x', 70000)]);
        return;
    }
    $email = trim(campo('email'));
    $clave = campo('password');
    $equipo = campo('equipo');
    if (!equipoValido($equipo)) {
        json(400, ['error' => 'falta el identificador de este ordenador']);
        return;
    }
    if ($accion === 'entrar') {
        $cuenta = comprobarCuenta($email, $clave);
        if ($cuenta === null) {
            json(401, ['error' => 'El correo o la contraseña no son correctos']);
            return;
        }
    } else {
        $nombre = trim(campo('nombre'));
        $tipo = campo('tipo');
        $error = match (true) {
            campo('acepto') !== '1' => 'Para crear la cuenta tienes que aceptar las condiciones',
            $nombre === '' || strlen($nombre) > 100 => 'Falta el nombre del negocio',
            !in_array($tipo, TIPOS, true) => 'Elige el tipo de negocio',
            !filter_var($email, FILTER_VALIDATE_EMAIL) || strlen($email) > 50 => 'El correo no es válido',
            strlen($clave) < 8 => 'La contraseña necesita al menos 8 caracteres',
            cuentaPorEmail($email) !== null => 'Ya hay una cuenta con ese correo: entra con ella',
            default => '',
        };
        if ($error !== '') {
            json(422, ['error' => $error]);
            return;
        }
        $cuenta = crearCuenta($nombre, $tipo, $email, $clave);
    }
    $token = tokenEquipo($cuenta, $equipo, substr(campo('nombre_equipo'), 0, 100));
    json(200, ['token' => $token, 'cuenta' => cuentaPublica($cuenta)]);
}

/** "exportar": the account's data as a gzip tar archive, streamed. */
function exportar(bool $cortar, string $malo = ''): void
{
    $cuenta = comprobarCuenta(trim(campo('email')), campo('password'));
    $publica = base64_decode(campo('clave_vf_pub'), true);
    $error = match (true) {
        $cuenta === null => [401, 'El correo o la contraseña no son correctos'],
        !equipoValido(campo('equipo')) => [400, 'falta el identificador de este ordenador'],
        $publica === false || strlen($publica) !== 32 => [400, 'falta la clave pública de este ordenador'],
        !tieneDatos($cuenta) => [409, 'Esta cuenta todavía no tiene datos en la nube'],
        default => null,
    };
    if ($error !== null) {
        json($error[0], ['error' => $error[1]]);
        return;
    }
    try {
        $entradas = entradasTraslado($cuenta, campo('password'), $publica);
    } catch (RuntimeException $e) {
        json(500, ['error' => 'La copia guardada de esta cuenta está dañada: ' . $e->getMessage()]);
        return;
    }
    header('Content-Type: application/gzip');
    header('Content-Disposition: attachment; filename="traslado.tar.gz"');
    if ($malo === 'json') {
        echo json_encode(['error' => 'La nube tiene un problema (fallo simulado)'], JSON_UNESCAPED_UNICODE);
        return;
    }
    if ($malo === 'vacio') {
        return;
    }
    $especiales = [];
    match ($malo) {
        'padre' => $entradas['MyFiles/../../fuera.txt'] = "fuera\n",
        'absoluta' => $entradas['/tmp/brevanto-traslado-absoluto.txt'] = "fuera\n",
        'punto' => $entradas = ['./' => null] + $entradas,
        'enlace' => $especiales = [['MyFiles/enlace', '2', '/etc/passwd'], ['MyFiles/vacia/', '5', '']],
        'sin-bd' => $entradas = array_diff_key($entradas, ['bd.sql' => true]),
        default => null,
    };
    $salida = new TarGzSalida($cortar ? max(1, intdiv(count($entradas), 2)) : 0);
    foreach ($entradas as $nombre => $contenido) {
        if ($contenido === null) {
            $salida->agregarEspecial((string) $nombre, '5', '');
        } else {
            $salida->agregar((string) $nombre, $contenido);
        }
    }
    foreach ($especiales as [$nombre, $tipo, $destino]) {
        $salida->agregarEspecial($nombre, $tipo, $destino);
    }
    $salida->terminar();
}

/**
 * "subir": stores a backup archive sent in the body (chunked or not). With the
 * "cortar" switch the connection drops before the answer is complete and the
 * archive is not kept: the client must take it as not received. (PHP's server
 * reads the whole body before the script runs, so this is as early as it can
 * cut.)
 */
function subir(bool $cortar = false): void
{
    $token = $_SERVER['HTTP_X_BREVANTO_TOKEN'] ?? '';
    $cuenta = cuentaPorToken(is_string($token) ? $token : '');
    if ($cuenta === null) {
        json(401, ['ok' => false, 'error' => 'Este ordenador ya no está vinculado a la cuenta: vuelve a entrar en la bienvenida']);
        return;
    }
    $carpeta = carpetaDatos() . '/copias/' . $cuenta['slug'];
    if (!is_dir($carpeta)) {
        mkdir($carpeta, 0700, true);
    }
    $fecha = date('c');
    $archivo = $carpeta . '/' . date('Ymd-His') . '-' . bin2hex(random_bytes(3)) . '.tar.gz';
    $entrada = fopen('php://input', 'rb');
    if ($cortar) {
        while (!feof($entrada) && fread($entrada, 65536) !== false) {
        }
        http_response_code(200);
        header('Content-Type: application/json');
        header('Content-Length: 100');
        echo '{"ok":';
        flush();
        exit;
    }
    $salida = fopen($archivo, 'wb');
    $bytes = stream_copy_to_stream($entrada, $salida);
    fclose($salida);
    try {
        $contenido = leerTarGz($archivo);
        if (!isset($contenido['bd.sql'])) {
            throw new RuntimeException('falta bd.sql');
        }
    } catch (RuntimeException $e) {
        unlink($archivo);
        json(400, ['ok' => false, 'error' => 'La copia no es válida: ' . $e->getMessage()]);
        return;
    }
    nubeBd()->prepare('INSERT INTO copias (cuenta, fecha, archivo, bytes) VALUES (?, ?, ?, ?)')
        ->execute([$cuenta['id'], $fecha, $archivo, $bytes]);
    json(200, ['ok' => true, 'fecha' => $fecha]);
}
