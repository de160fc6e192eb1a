<?php
// The print queue "/Tpv" that print agents poll: hands out queued tickets,
// takes their outcome and the list of the agent's printers.
declare(strict_types=1);

require_once __DIR__ . '/base.php';

function responderJson(int $estado, mixed $datos): void
{
    http_response_code($estado);
    header('Content-Type: application/json; charset=utf-8');
    echo json_encode($datos, JSON_UNESCAPED_UNICODE | JSON_UNESCAPED_SLASHES);
}

/**
 * The agent's version and last contact, shown on the sales screen. Kept out
 * of the database, which an agent polling every two seconds would otherwise
 * change all day, so that the cloud backup of an idle shop never sees a
 * change; MyFiles/Cache is left out of backups.
 */
function anotarAgente(string $version): void
{
    $carpeta = raiz() . '/MyFiles/Cache';
    if (!is_dir($carpeta)) {
        @mkdir($carpeta, 0755, true);
    }
    @file_put_contents("$carpeta/agente.json", json_encode(['version' => $version, 'visto' => date('Y-m-d H:i:s')]), LOCK_EX);
}

/** @return array{version:string,visto:string}|null */
function agente(): ?array
{
    $datos = json_decode((string) @file_get_contents(raiz() . '/MyFiles/Cache/agente.json'), true);
    return is_array($datos) && is_string($datos['version'] ?? null) && is_string($datos['visto'] ?? null) ? $datos : null;
}

function tokenCola(): string
{
    return ajuste('tpv_token') ?? '';
}

function atenderCola(string $accion): void
{
    $token = tokenCola();
    $dado = $_GET['token'] ?? '';
    if ($token === '' || !is_string($dado) || !hash_equals($token, $dado)) {
        responderJson(401, ['error' => 'token no válido']);
        return;
    }
    anotarAgente(substr((string) ($_GET['v'] ?? ''), 0, 40));

    $metodo = $_SERVER['REQUEST_METHOD'] ?? 'GET';
    $esperado = $accion === 'print-next' ? 'GET' : 'POST';
    if (!in_array($accion, ['print-next', 'print-done', 'print-error', 'print-impresoras'], true)) {
        responderJson(400, ['error' => 'acción desconocida']);
        return;
    }
    if ($metodo !== $esperado) {
        header("Allow: $esperado");
        responderJson(405, ['error' => "usa $esperado"]);
        return;
    }
    match ($accion) {
        'print-next' => siguienteTrabajo(),
        'print-done' => cerrarTrabajo('hecho', null),
        'print-error' => cerrarTrabajo('error', substr((string) ($_POST['error'] ?? ''), 0, 1000)),
        'print-impresoras' => guardarImpresoras(),
    };
}

/** Hands out the oldest waiting job once; it is then marked as sent. */
function siguienteTrabajo(): void
{
    $bd = bd();
    $bd->beginTransaction();
    $fila = $bd->query("SELECT id, destino, impresora, ancho, escpos FROM cola_impresion
        WHERE estado = 'pendiente' ORDER BY id LIMIT 1 FOR UPDATE")->fetch();
    if ($fila === false) {
        $bd->commit();
        http_response_code(204);
        return;
    }
    $bd->prepare("UPDATE cola_impresion SET estado = 'enviado', actualizado = NOW() WHERE id = ?")
        ->execute([$fila['id']]);
    $bd->commit();
    responderJson(200, [
        'id' => (int) $fila['id'],
        'destino' => $fila['destino'],
        'impresora' => $fila['impresora'],
        'ancho' => (int) $fila['ancho'],
        'escpos' => base64_encode($fila['escpos']),
    ]);
}

function cerrarTrabajo(string $estado, ?string $error): void
{
    $id = $_GET['id'] ?? '';
    if (!is_string($id) || !preg_match('/^[0-9]{1,18}$/', $id)) {
        responderJson(400, ['error' => 'falta el número del trabajo']);
        return;
    }
    $st = bd()->prepare('UPDATE cola_impresion SET estado = ?, error = ?, actualizado = NOW() WHERE id = ?');
    $st->execute([$estado, $error, (int) $id]);
    $existe = bd()->prepare('SELECT COUNT(*) FROM cola_impresion WHERE id = ?');
    $existe->execute([(int) $id]);
    if ((int) $existe->fetchColumn() === 0) {
        responderJson(404, ['error' => 'no existe el trabajo']);
        return;
    }
    responderJson(200, ['ok' => true]);
}

/** The agent reports its whole list each time: it replaces the previous one. */
function guardarImpresoras(): void
{
    $lista = json_decode((string) ($_POST['impresoras'] ?? ''), true);
    if ($lista === null && trim((string) ($_POST['impresoras'] ?? '')) !== 'null') {
        responderJson(400, ['error' => 'la lista de impresoras no es JSON']);
        return;
    }
    $lista ??= [];
    if (!is_array($lista) || !array_is_list($lista)) {
        responderJson(400, ['error' => 'la lista de impresoras debe ser un array']);
        return;
    }
    $predeterminada = (string) ($_POST['predeterminada'] ?? '');
    $filas = [];
    foreach ($lista as $imp) {
        if (!is_array($imp) || !is_string($imp['nombre'] ?? null) || $imp['nombre'] === ''
            || !is_int($imp['ancho'] ?? 0)) {
            responderJson(400, ['error' => 'impresora no válida en la lista']);
            return;
        }
        $filas[$imp['nombre']] = (int) ($imp['ancho'] ?? 0);
    }
    $bd = bd();
    $bd->beginTransaction();
    // The same list comes every few minutes: leave the table alone then, so
    // that an unchanged shop keeps an unchanged database.
    $actual = [];
    foreach ($bd->query('SELECT nombre, ancho, predeterminada FROM impresoras FOR UPDATE') as $fila) {
        $actual[(string) $fila['nombre']] = [(int) $fila['ancho'], (int) $fila['predeterminada']];
    }
    $nueva = [];
    foreach ($filas as $nombre => $ancho) {
        $nueva[(string) $nombre] = [$ancho, (string) $nombre === $predeterminada ? 1 : 0];
    }
    ksort($actual);
    ksort($nueva);
    if ($actual === $nueva) {
        $bd->commit();
        responderJson(200, ['ok' => true, 'impresoras' => count($filas)]);
        return;
    }
    $bd->exec('DELETE FROM impresoras');
    $st = $bd->prepare('INSERT INTO impresoras (nombre, ancho, predeterminada, visto) VALUES (?, ?, ?, NOW())');
    foreach ($filas as $nombre => $ancho) {
        $st->execute([(string) $nombre, $ancho, (string) $nombre === $predeterminada ? 1 : 0]);
    }
    $bd->commit();
    responderJson(200, ['ok' => true, 'impresoras' => count($filas)]);
}
