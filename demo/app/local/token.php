<?php
// Prints the token of the local print queue.
declare(strict_types=1);

require_once dirname(__DIR__) . '/lib/base.php';

script(function (): void {
    $token = ajuste('tpv_token') ?? '';
    if (strlen($token) !== 32) {
        throw new Fallo('la cola de impresión todavía no tiene token');
    }
    echo $token, "\n";
});
