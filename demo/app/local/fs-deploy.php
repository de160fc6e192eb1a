<?php
// Deployment after an update or a transfer: brings the schema up to date and
// regenerates Dinamic. Running it again changes nothing.
declare(strict_types=1);

require_once dirname(__DIR__) . '/lib/instalacion.php';

script(function (): void {
    $aplicadas = actualizarEsquema(bd());
    asegurarTokenCola();
    prepararCarpetasUsuario();
    prepararDinamic();
    echo $aplicadas === [] ? "el esquema ya estaba al día\n"
        : 'esquema actualizado a la versión ' . max($aplicadas) . "\n";
});
