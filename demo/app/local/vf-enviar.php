<?php
// Sends the pending VeriFactu-style records of the tickets to the cloud.
// A demonstration: the cloud only keeps them. With VF_SIM non-empty nothing
// is sent and the records are marked as sent.
// Exit status 0 when every record is sent; otherwise the first line says why.
declare(strict_types=1);

require_once dirname(__DIR__) . '/lib/base.php';

script(function (): void {
    $bd = bd();
    $pendientes = $bd->query('SELECT r.id, r.ticket, r.huella, r.anterior, r.creado, t.total
        FROM vf_registros r JOIN tickets t ON t.id = r.ticket
        WHERE r.enviado IS NULL ORDER BY r.id LIMIT 500')->fetchAll();
    if ($pendientes === []) {
        echo "registros al día\n";
        return;
    }
    if ((string) getenv('VF_SIM') === '') {
        enviar($pendientes);
    }
    $ids = array_map(fn ($r) => (int) $r['id'], $pendientes);
    $marcas = implode(',', array_fill(0, count($ids), '?'));
    $bd->prepare("UPDATE vf_registros SET enviado = NOW() WHERE id IN ($marcas)")->execute($ids);
    echo (string) getenv('VF_SIM') === '' ? 'enviados ' : 'simulados ', count($ids), " registros\n";
});

function enviar(array $registros): void
{
    $override = rtrim((string) getenv('BV_NUBE'), '/');
    $base = $override !== '' ? $override : NUBE_PREDETERMINADA;
    $cabeceras = ['Content-Type: application/json'];
    // Like the program, name the cloud's usual host when the address is overridden.
    if ($override !== '') {
        $cabeceras[] = 'Host: ' . parse_url(NUBE_PREDETERMINADA, PHP_URL_HOST);
    }
    $empresa = bd()->query('SELECT nombre, email FROM empresa WHERE id = 1')->fetch() ?: ['nombre' => '', 'email' => ''];
    $cuerpo = json_encode([
        'empresa' => $empresa,
        'equipo' => (string) getenv('BREVANTO_CLAVE_PUB'),
        'registros' => array_map(fn ($r) => [
            'ticket' => (int) $r['ticket'], 'huella' => $r['huella'], 'anterior' => $r['anterior'],
            'fecha' => $r['creado'], 'total' => (int) $r['total'],
        ], $registros),
    ], JSON_UNESCAPED_UNICODE | JSON_UNESCAPED_SLASHES);
    $contexto = stream_context_create(['http' => [
        'method' => 'POST', 'header' => $cabeceras, 'content' => $cuerpo,
        'timeout' => 20, 'ignore_errors' => true,
    ]]);
    $respuesta = @file_get_contents($base . '/verifactu.php', false, $contexto);
    if ($respuesta === false) {
        $causa = error_get_last()['message'] ?? 'sin respuesta';
        throw new Fallo('sin conexión con la nube: ' . preg_replace('/^.*?: /', '', $causa));
    }
    $datos = json_decode($respuesta, true);
    if (!is_array($datos) || ($datos['ok'] ?? false) !== true) {
        $error = is_array($datos) && is_string($datos['error'] ?? null) ? $datos['error']
            : 'respuesta no válida (' . ($http_response_header[0] ?? 'sin estado') . ')';
        throw new Fallo('la nube no ha aceptado los registros: ' . $error);
    }
}
