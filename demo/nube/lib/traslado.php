<?php
// What "exportar" hands over: the account's newest backup when it has one,
// else a sample business. The certificate's password is sealed to the key
// of the computer that asks, so only that computer can open it.
declare(strict_types=1);

require_once __DIR__ . '/almacen.php';
require_once __DIR__ . '/tar.php';
// The cloud keeps businesses in the POS's own schema; the sample is stored
// at its first version, so that a transfer exercises the upgrade on deploy.
require_once dirname(__DIR__, 2) . '/app/lib/esquema.php';

/** @return array<string,string> archive name => content, in archive order */
function entradasTraslado(array $cuenta, string $clave, string $clavePublica): array
{
    $copia = ultimaCopia($cuenta);
    if ($copia !== null) {
        $entradas = leerTarGz($copia['archivo']);
    } else {
        $entradas = muestra($cuenta, $clave);
    }
    $ajustes = json_decode($entradas['ajustes.json'] ?? '{}', true);
    $ajustes = is_array($ajustes) ? $ajustes : [];
    unset($ajustes['verifactu']);
    if ($cuenta['clave_certificado'] !== null && isset($entradas['Privado/verifactu.p12'])) {
        $ajustes['verifactu'] = [
            'certificado' => 'Privado/verifactu.p12',
            'clave_sellada' => base64_encode(sodium_crypto_box_seal($cuenta['clave_certificado'], $clavePublica)),
        ];
    }
    $entradas['ajustes.json'] = json_encode($ajustes ?: new stdClass(), JSON_PRETTY_PRINT | JSON_UNESCAPED_UNICODE | JSON_UNESCAPED_SLASHES);
    // bd.sql and ajustes.json first, like a backup.
    return ['bd.sql' => $entradas['bd.sql'] ?? '', 'ajustes.json' => $entradas['ajustes.json']] + $entradas;
}

function sqlTexto(string $texto): string
{
    return "'" . strtr($texto, ["\\" => "\\\\", "'" => "\\'", "\0" => "\\0", "\n" => "\\n", "\r" => "\\r", "\x1a" => "\\Z"]) . "'";
}

function muestra(array $cuenta, string $clave): array
{
    $sql = ["-- Bar de muestra de la nube de demostración de Brevanto TPV", 'SET FOREIGN_KEY_CHECKS=0;'];
    foreach (pasosEsquema()[1] as $sentencia) {
        $sql[] = preg_replace('/\s+/', ' ', $sentencia) . ';';
    }
    $sql[] = 'INSERT INTO esquema (id, version) VALUES (1, 1);';
    $sql[] = sprintf('INSERT INTO empresa VALUES (1, %s, %s, %s, %s);', sqlTexto($cuenta['nombre']),
        sqlTexto($cuenta['tipo']), sqlTexto($cuenta['email']), sqlTexto('ESP'));
    // The admin signs in with the account's password, as after an installation.
    $sql[] = sprintf('INSERT INTO usuarios VALUES (%s, %s, %s, 1), (%s, %s, %s, 0);',
        sqlTexto('admin'), sqlTexto($cuenta['email']), sqlTexto(password_hash($clave, PASSWORD_DEFAULT)),
        sqlTexto('camarero'), sqlTexto(''), sqlTexto(password_hash(bin2hex(random_bytes(16)), PASSWORD_DEFAULT)));
    $productos = [['Café solo', 120], ['Café con leche', 150], ['Caña', 220], ['Tostada con tomate', 250],
        ['Tortilla (pincho)', 280], ['Ración de calamares', 950]];
    foreach ($productos as $i => [$nombre, $precio]) {
        $sql[] = sprintf('INSERT INTO productos (id, nombre, precio, activo) VALUES (%d, %s, %d, 1);', $i + 1, sqlTexto($nombre), $precio);
    }
    $sql[] = "INSERT INTO tickets VALUES (1, '2026-09-28 09:12:00', 'camarero', 370), (2, '2026-09-28 13:40:00', 'admin', 1170);";
    $sql[] = "INSERT INTO ticket_lineas (ticket, producto, cantidad, precio) VALUES (1, 'Café con leche', 1, 150),"
        . " (1, 'Caña', 1, 220), (2, 'Caña', 1, 220), (2, 'Ración de calamares', 1, 950);";
    $sql[] = 'SET FOREIGN_KEY_CHECKS=1;';

    $certificado = @file_get_contents(carpetaDatos() . '/verifactu-muestra.p12');
    $entradas = [
        'bd.sql' => implode("\n", $sql) . "\n",
        'ajustes.json' => json_encode([
            'formato' => 1,
            'empresa' => ['nombre' => $cuenta['nombre'], 'tipo' => $cuenta['tipo'], 'email' => $cuenta['email'], 'codpais' => 'ESP'],
            'ajustes' => ['nif' => 'B00000000', 'pie_ticket' => '¡Gracias por su visita!'],
        ], JSON_UNESCAPED_UNICODE),
        'MyFiles/logo.svg' => '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 64 64" width="64" height="64">'
            . '<circle cx="32" cy="32" r="30" fill="#0ea5e9"/><text x="32" y="41" font-family="sans-serif" font-size="22"'
            . ' text-anchor="middle" fill="#fff">LP</text></svg>' . "\n",
        'MyFiles/Documentos/2025/carta.txt' => "Carta de Bar La Plaza (demostración)\n",
    ];
    if ($certificado !== false) {
        $entradas['Privado/verifactu.p12'] = $certificado;
    }
    return $entradas;
}
