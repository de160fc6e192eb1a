<?php
// Takes over the settings of an "ajustes.json" brought from the cloud.
// Argument: the file's path (one argument, which may hold spaces).
declare(strict_types=1);

require_once dirname(__DIR__) . '/lib/ajustes.php';

script(function () use ($argv): void {
    $ruta = $argv[1] ?? '';
    if ($ruta === '' || count($argv) > 2) {
        throw new Fallo('uso: php local/traslado.php RUTA/ajustes.json');
    }
    $texto = @file_get_contents($ruta);
    if ($texto === false) {
        throw new Fallo("no se puede leer $ruta");
    }
    $doc = json_decode($texto, true);
    if (!is_array($doc) || ($doc !== [] && array_is_list($doc))) {
        throw new Fallo('ajustes.json no válido: no es un objeto JSON');
    }
    $tomado = tomarAjustes($doc);
    echo $tomado === [] ? "no había ajustes que tomar\n" : 'ajustes tomados: ' . implode(', ', $tomado) . "\n";
});
