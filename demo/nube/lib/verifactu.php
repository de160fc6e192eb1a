<?php
// "/verifactu.php": takes the VeriFactu-style records that the demo POS's
// "local/vf-enviar.php" sends. A simulation: they are only kept.
declare(strict_types=1);

require_once __DIR__ . '/almacen.php';
require_once __DIR__ . '/local.php';

function atenderVerifactu(): void
{
    if (($_SERVER['REQUEST_METHOD'] ?? 'GET') !== 'POST') {
        json(405, ['ok' => false, 'error' => 'usa POST']);
        return;
    }
    $datos = json_decode((string) file_get_contents('php://input'), true);
    $registros = $datos['registros'] ?? null;
    if (!is_array($datos) || !is_array($registros) || !array_is_list($registros)) {
        json(400, ['ok' => false, 'error' => 'envío no válido']);
        return;
    }
    $email = (string) ($datos['empresa']['email'] ?? '');
    $cuenta = cuentaPorEmail($email);
    if ($cuenta === null) {
        json(404, ['ok' => false, 'error' => "no hay ninguna cuenta con el correo $email"]);
        return;
    }
    $st = nubeBd()->prepare('INSERT INTO vf_registros (cuenta, ticket, huella, anterior, fecha, total, recibido)
        VALUES (?, ?, ?, ?, ?, ?, ?)');
    foreach ($registros as $r) {
        if (!is_array($r) || !preg_match('/^[0-9a-f]{64}$/', (string) ($r['huella'] ?? ''))) {
            json(400, ['ok' => false, 'error' => 'registro sin huella']);
            return;
        }
        $st->execute([$cuenta['id'], (int) ($r['ticket'] ?? 0), $r['huella'], (string) ($r['anterior'] ?? ''),
            (string) ($r['fecha'] ?? ''), (int) ($r['total'] ?? 0), date('c')]);
    }
    json(200, ['ok' => true, 'recibidos' => count($registros)]);
}
